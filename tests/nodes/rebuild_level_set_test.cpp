// RebuildLevelSet in a graph: fog volumes and level sets rebuilt around an
// isosurface with band widths in voxels or in world units.
#include <cmath>

#include <gtest/gtest.h>

#include "support/grid_file.h"
#include "support/level_set_checks.h"
#include "support/sample_grids.h"

namespace tessarine::testing {
namespace {

// Runs a small graph, a sphere source feeding the level set rebuild, and checks the grid that
// comes out together with the log lines of the evaluation. The fixture wires both nodes; a test
// changes ports with Set, evaluates through Rebuilt or Evaluate, then reads the grid and the log.
// TakeLog empties the log, so calling it just before an evaluation limits later counts to that
// evaluation. Pointer comparisons with an earlier result tell a kept grid from a newly built one.
constexpr int kWarning = 4;
constexpr int kInfo = 8;

class RebuildLevelSetTest : public GridFileTest {
 protected:
  // Voxel size and fog conversion stay at the node's defaults, 0.1 and true, so the rebuild gets a
  // fog volume unless a test turns the conversion off.
  RebuildLevelSetTest() {
    Add("sphere", "VDB_Platonic");
    Set("sphere", "Radius", 1.0);
    Set("sphere", "BandWidth", 3.0);
    Add("rebuild", "VDB_RebuildLevelSet");
    Wire("rebuild", "inVDBGrid", "sphere.outVDBGrid");
  }

  // The cast gives null for a grid that is not a float grid as well as for no grid, so callers
  // assert the result before using it.
  openvdb::FloatGrid::Ptr Rebuilt() {
    Evaluate({"rebuild.outVDBGrid"});
    return openvdb::gridPtrCast<openvdb::FloatGrid>(Grid("rebuild.outVDBGrid"));
  }
  // Reads what the last evaluation left without starting one, so call it after Rebuilt.
  openvdb::FloatGrid::Ptr Sphere() { return openvdb::gridPtrCast<openvdb::FloatGrid>(Grid("sphere.outVDBGrid")); }
};

// The sphere's band is 3 voxels of 0.1, or 0.3 deep; half of it is 0.15, which puts the expected
// radius at 1.0 - 0.15 = 0.85.
TEST_F(RebuildLevelSetTest, DefaultsRebuildAFogVolumeAroundHalfDensity) {
  const auto levelSet = Rebuilt();
  ASSERT_TRUE(levelSet);
  const auto input = Sphere();
  EXPECT_EQ(levelSet->getGridClass(), openvdb::GRID_LEVEL_SET);
  EXPECT_EQ(levelSet->getName(), "PlatonicSphere");
  EXPECT_EQ(levelSet->transform(), input->transform());
  // Equal but separate transforms: moving the result must not move the input.
  EXPECT_NE(std::addressof(levelSet->transform()), std::addressof(input->transform()));
  // 1.5 voxels of 0.1 on each side of the surface.
  EXPECT_NEAR(levelSet->background(), 0.15f, 1e-6f);
  float lowest = 0.0f;
  for (auto value = levelSet->cbeginValueOn(); value; ++value) lowest = std::min(lowest, *value);
  EXPECT_NEAR(lowest, -0.15f, 0.01f);
  // The density is 0.5 half the interior band (1.5 voxels) inside the sphere.
  ExpectSphereDistance(*levelSet, openvdb::Vec3d(0.0), 0.85);
  EXPECT_EQ(input->getGridClass(), openvdb::GRID_FOG_VOLUME);
  const auto log = TakeLog();
  EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][REBUILDLS]: Stamped at="), 1) << LogText(log);
  EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][REBUILDLS]: Done in="), 1) << LogText(log);
}

TEST_F(RebuildLevelSetTest, WidthsInVoxelsOrWorldUnitsWithTheNarrowestBandAsFloor) {
  Set("sphere", "ConvertToFogvolume", false);
  Set("rebuild", "IsoValue", 0.0);
  // The floor lies just above one voxel: 0.5 voxels would be 0.05, so that side is raised to about
  // 0.1, while 2.5 voxels stay 0.25.
  const float narrowest = 1.000001f * 0.1f;
  const struct {
    bool inVoxels;
    double exterior, interior;
    float exteriorBand, interiorBand;  // world units
  } cases[] = {
      {true, 1.5, 1.5, 0.15f, 0.15f},
      {false, 0.3, 0.2, 0.3f, 0.2f},
      {true, 0.0, -1.0, narrowest, narrowest},
      {true, 0.5, 2.5, narrowest, 0.25f},
      {false, 0.05, -0.3, narrowest, narrowest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.inVoxels ? "voxels " : "world ") << c.exterior << ", " << c.interior);
    Set("rebuild", "WidthInVoxels", c.inVoxels);
    Set("rebuild", "ExteriorWidth", c.exterior);
    Set("rebuild", "InteriorWidth", c.interior);
    const auto levelSet = Rebuilt();
    ASSERT_TRUE(levelSet);
    EXPECT_NEAR(levelSet->background(), c.exteriorBand, 1e-6f);
    float lowest = 0.0f;
    for (auto value = levelSet->cbeginValueOn(); value; ++value) lowest = std::min(lowest, *value);
    // Samples rarely fall exactly on the band's inner edge, so the deepest one may stop up to a
    // voxel short: for 0.2, between -0.2 and -0.1.
    EXPECT_GE(lowest, -c.interiorBand - 1e-6f);
    EXPECT_LE(lowest, -c.interiorBand + 0.1f);
    ExpectSphereDistance(*levelSet, openvdb::Vec3d(0.0), 1.0);
  }
}

TEST_F(RebuildLevelSetTest, IsoValueMovesALevelSetsSurface) {
  Set("sphere", "ConvertToFogvolume", false);
  // 8 voxels give a band of 0.8, which holds the 0.5 isosurface; the fixture's 0.3 would not reach
  // it.
  Set("sphere", "BandWidth", 8.0);
  for (double iso : {0.0, 0.5, -0.3}) {
    SCOPED_TRACE(iso);
    Set("rebuild", "IsoValue", iso);
    const auto levelSet = Rebuilt();
    ASSERT_TRUE(levelSet);
    ExpectSphereDistance(*levelSet, openvdb::Vec3d(0.0), 1.0 + iso);
  }
}

TEST_F(RebuildLevelSetTest, OtherValueTypesAreRefusedAndThePreviousResultStays) {
  const auto previous = Rebuilt();
  ASSERT_TRUE(previous);
  openvdb::GridPtrVec grids;
  for (const char* valueType : {"double", "vec3s"}) {
    auto grid = MakeSampleGrid(valueType);
    // The name doubles as the key by which the reader picks the grid below.
    grid->setName(valueType);
    grids.push_back(grid);
  }
  WriteGrids(grids);
  AddReader("reader", "double");
  Wire("rebuild", "inVDBGrid", "reader.outVDBGrid");
  for (const char* valueType : {"double", "vec3s"}) {
    SCOPED_TRACE(valueType);
    Set("reader", "GridName", valueType);
    TakeLog();
    Evaluate({"rebuild.outVDBGrid"});
    const auto log = TakeLog();
    EXPECT_EQ(CountLines(log, kWarning, "[VDB][REBUILDLS]: Invalid grid data type! Float only allowed!"), 1)
        << LogText(log);
    // The same pointer, not just equal contents: the refused input left the output untouched.
    EXPECT_EQ(Grid("rebuild.outVDBGrid"), previous);
  }
}

TEST_F(RebuildLevelSetTest, AnExteriorTooWideForMemoryIsRefusedAndAWideInteriorFillsTheInside) {
  const auto previous = Rebuilt();
  ASSERT_TRUE(previous);
  Set("rebuild", "ExteriorWidth", 1e9);
  TakeLog();
  Evaluate({"rebuild.outVDBGrid"});
  const auto log = TakeLog();
  EXPECT_EQ(CountLinesStartingWith(log, kWarning, "[VDB][REBUILDLS]: Grid of about "), 1) << LogText(log);
  EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][REBUILDLS]: Stamped at="), 0) << LogText(log);
  EXPECT_EQ(Grid("rebuild.outVDBGrid"), previous);
  // The interior band ends where the inside does.
  Set("rebuild", "ExteriorWidth", 1.5);
  Set("rebuild", "InteriorWidth", 1e9);
  const auto filled = Rebuilt();
  ASSERT_TRUE(filled);
  EXPECT_NE(filled, previous);
  // The surface is at 0.85, so the centre is that deep. With the default band it would lie beyond
  // the active voxels.
  EXPECT_NEAR(ValueAt(*filled, {0, 0, 0}), -0.85f, 0.1f);
  EXPECT_TRUE(filled->tree().isValueOn(openvdb::Coord(0, 0, 0)));
}

TEST_F(RebuildLevelSetTest, UnchangedInputsKeepTheResult) {
  const auto first = Rebuilt();
  TakeLog();
  Evaluate({"rebuild.outVDBGrid"});
  auto log = TakeLog();
  EXPECT_EQ(CountLines(log, kInfo, "[VDB][REBUILDLS]: No changes on input, used prev result"), 1) << LogText(log);
  EXPECT_EQ(Grid("rebuild.outVDBGrid"), first);
  Set("rebuild", "InteriorWidth", 2.0);
  // A changed width alone must be enough to rebuild, though the input grid is the same.
  Evaluate({"rebuild.outVDBGrid"});
  log = TakeLog();
  EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][REBUILDLS]: Stamped at="), 1) << LogText(log);
}

TEST_F(RebuildLevelSetTest, NoInputHandsOnNothing) {
  graph().Unwire("rebuild", "inVDBGrid");
  TakeLog();
  Evaluate({"rebuild.outVDBGrid"});
  const auto log = TakeLog();
  EXPECT_EQ(CountLines(log, kInfo, "[VDB][REBUILDLS]: Empty levelset grid on input"), 1) << LogText(log);
  EXPECT_FALSE(Grid("rebuild.outVDBGrid"));
}

}  // namespace
}  // namespace tessarine::testing
