// ChangeGridClass in a graph: level set to fog volume and back, the copies
// for grids already of the class asked for, and the inputs it refuses.
#include <gtest/gtest.h>
#include <openvdb/tools/LevelSetSphere.h>

#include "support/grid_file.h"
#include "support/level_set_checks.h"
#include "support/sample_grids.h"

namespace tessarine::testing {
namespace {

// The conversion node warns at level 4, and logs its stamps, its timing and the notice of an empty
// input at level 8.
constexpr int kWarning = 4;
constexpr int kInfo = 8;

// Wires a sphere into the conversion node. Two defaults matter to the tests: the sphere comes out
// as a fog volume unless ConvertToFogvolume is switched off, and SDFtoFOG is on. The file-based
// tests replace the sphere with a reader to feed in classes and value types that the sphere node
// is not asked for here.
class ChangeGridClassTest : public GridFileTest {
 protected:
  ChangeGridClassTest() {
    Add("sphere", "VDB_Platonic");
    Set("sphere", "Radius", 1.0);
    Set("sphere", "BandWidth", 3.0);
    Add("change", "VDB_ChangeGridClass");
    Wire("change", "inVDBGrid", "sphere.outVDBGrid");
  }

  // Evaluates the node and returns null if it hands on no grid or one of another value type.
  openvdb::FloatGrid::Ptr Changed() {
    Evaluate({"change.outVDBGrid"});
    return openvdb::gridPtrCast<openvdb::FloatGrid>(Grid("change.outVDBGrid"));
  }
  openvdb::FloatGrid::Ptr Sphere() { return openvdb::gridPtrCast<openvdb::FloatGrid>(Grid("sphere.outVDBGrid")); }

  // A float level set sphere of radius 1 at voxel size 0.1, with a band of
  // 8 voxels on each side, with that class and name.
  static openvdb::GridBase::Ptr SphereWithClass(openvdb::GridClass gridClass, const std::string& name) {
    // The band of 8 voxels reaches 0.8 on either side of the surface. It has to contain the
    // distance 0.5, because the conversion back to a level set looks for the 0.5 isosurface.
    auto grid = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(1.0f, openvdb::Vec3f(0.0f), 0.1f, 8.0f);
    // Changes the label only. The values stay signed distances whatever class the grid claims to
    // have.
    grid->setGridClass(gridClass);
    grid->setName(name);
    return grid;
  }
};

TEST_F(ChangeGridClassTest, LevelSetBecomesAFogVolumeOfTheSameName) {
  Set("sphere", "ConvertToFogvolume", false);
  const auto fog = Changed();
  ASSERT_TRUE(fog);
  const auto input = Sphere();
  EXPECT_NE(fog, input);
  EXPECT_EQ(fog->getGridClass(), openvdb::GRID_FOG_VOLUME);
  EXPECT_EQ(fog->getName(), "PlatonicSphere");
  // The result carries a stamp of its own, not that of the sphere.
  EXPECT_NE(Record("change.outVDBGrid")->stamp, Record("sphere.outVDBGrid")->stamp);
  // Inside the interior band the density is 1, outside the sphere 0 and
  // inactive; across the band it falls off linearly.
  EXPECT_EQ(ValueAt(*fog, {0, 0, 0}), 1.0f);
  // The point lies 0.2 outside the surface, still within the sphere's band of 0.3. It was active
  // in the level set and must have been switched off by the conversion.
  EXPECT_EQ(ValueAt(*fog, {1.2, 0, 0}), 0.0f);
  EXPECT_FALSE(fog->tree().isValueOn(fog->transform().worldToIndexCellCentered(openvdb::Vec3d(1.2, 0, 0))));
  // Density is depth divided by the band width of 3 * 0.1 = 0.3. At 0.9 the depth is 0.1, which
  // gives 1/3, and at 0.8 it is 0.2, which gives 2/3.
  EXPECT_NEAR(ValueAt(*fog, {0.9, 0, 0}), 1.0f / 3.0f, 0.01f);
  EXPECT_NEAR(ValueAt(*fog, {0.8, 0, 0}), 2.0f / 3.0f, 0.01f);
  // The input is left as it was.
  EXPECT_EQ(input->getGridClass(), openvdb::GRID_LEVEL_SET);
  // A negative centre shows that the distances survive too, not just the class label: the node
  // must convert a copy.
  EXPECT_LT(ValueAt(*input, {0, 0, 0}), 0.0f);
}

TEST_F(ChangeGridClassTest, FogVolumeBecomesTheNarrowestLevelSetOnTheInputsTransform) {
  // The sphere already comes out as a fog volume by default, so only the direction has to be set.
  Set("change", "SDFtoFOG", false);
  const auto levelSet = Changed();
  ASSERT_TRUE(levelSet);
  const auto input = Sphere();
  EXPECT_EQ(levelSet->getGridClass(), openvdb::GRID_LEVEL_SET);
  EXPECT_EQ(levelSet->getName(), "PlatonicSphere");
  // The same transform object, not a copy.
  EXPECT_EQ(std::addressof(levelSet->transform()), std::addressof(input->transform()));
  // The background is the half-width of the band in world units, here a hair over one voxel of
  // 0.1.
  EXPECT_NEAR(levelSet->background(), 1.000001f * 0.1f, 1e-7f);
  // The fog's density is 0.5 a band's half (1.5 voxels) inside the sphere.
  ExpectSphereDistance(*levelSet, openvdb::Vec3d(0.0), 0.85);
  const auto log = TakeLog();
  EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][CHANGEGRIDCLASS]: Stamped at="), 1) << LogText(log);
  EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][CHANGEGRIDCLASS]: Done in="), 1) << LogText(log);
}

TEST_F(ChangeGridClassTest, AGridAlreadyOfTheClassIsCopiedStampedAndWarnedAbout) {
  // Each case asks for the class the input already has, once for either direction.
  const struct {
    bool fogInput;
    bool sdfToFog;
    const char* warning;
  } cases[] = {{true, true, "[VDB][CHANGEGRIDCLASS]: Input grid  is already FOG_VOLUME class"},
               {false, false, "[VDB][CHANGEGRIDCLASS]: Input grid  is already LEVEL_SET class"}};
  Add("copy", "VDB_CopyGrid");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.warning);
    Set("sphere", "ConvertToFogvolume", c.fogInput);
    Set("change", "SDFtoFOG", c.sdfToFog);
    Wire("copy", "inVDBGrid", "change.outVDBGrid");
    TakeLog();
    Evaluate({"copy.outVDBGrid"});
    auto log = TakeLog();
    EXPECT_EQ(CountLines(log, kWarning, c.warning), 1) << LogText(log);
    EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][CHANGEGRIDCLASS]: Stamped at="), 1) << LogText(log);
    EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][CHANGEGRIDCLASS]: Done in="), 1) << LogText(log);
    const auto copy = Grid("change.outVDBGrid");
    ASSERT_TRUE(copy);
    // A separate object with the content of the input: nothing is converted, but the input itself
    // is not handed on either.
    EXPECT_NE(copy, Grid("sphere.outVDBGrid"));
    EXPECT_TRUE(SameGrid(*copy, *Grid("sphere.outVDBGrid")));

    // A new input makes a new copy with a new stamp, which the consumer takes up.
    const std::uint32_t stamp = Record("change.outVDBGrid")->stamp;
    // A larger sphere has another number of active voxels, so the equal counts below show that the
    // new data passed through both nodes.
    Set("sphere", "Radius", 1.5);
    Evaluate({"copy.outVDBGrid"});
    log = TakeLog();
    EXPECT_NE(Record("change.outVDBGrid")->stamp, stamp);
    EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][COPYGRID]: Stamped at="), 1) << LogText(log);
    EXPECT_EQ(Grid("copy.outVDBGrid")->activeVoxelCount(), Grid("sphere.outVDBGrid")->activeVoxelCount());
    // Puts wiring and radius back to where the round began, so the second case starts from the
    // same graph.
    graph().Unwire("copy", "inVDBGrid");
    Set("sphere", "Radius", 1.0);
  }
}

TEST_F(ChangeGridClassTest, UnknownAndStaggeredGridsAreConvertedEitherWay) {
  // Both grids go into one file, and the reader's GridName then picks the one to convert.
  WriteGrids({SphereWithClass(openvdb::GRID_UNKNOWN, "unknown"),
              SphereWithClass(openvdb::GRID_STAGGERED, "staggered")});
  AddReader("reader", "unknown");
  Wire("change", "inVDBGrid", "reader.outVDBGrid");
  for (const char* name : {"unknown", "staggered"}) {
    SCOPED_TRACE(name);
    Set("reader", "GridName", name);
    // Each grid is converted in both directions. Neither class counts as already being the one
    // asked for, so no warning may appear.
    Set("change", "SDFtoFOG", true);
    auto fog = Changed();
    ASSERT_TRUE(fog);
    EXPECT_EQ(fog->getGridClass(), openvdb::GRID_FOG_VOLUME);
    EXPECT_EQ(fog->getName(), name);
    EXPECT_EQ(ValueAt(*fog, {0, 0, 0}), 1.0f);

    Set("change", "SDFtoFOG", false);
    auto levelSet = Changed();
    ASSERT_TRUE(levelSet);
    EXPECT_EQ(levelSet->getGridClass(), openvdb::GRID_LEVEL_SET);
    EXPECT_EQ(levelSet->getName(), name);
    // The 0.5 isosurface of a distance field lies half a unit outside the sphere.
    EXPECT_NEAR(levelSet->background(), 1.000001f * 0.1f, 1e-7f);
    // The values are taken as densities just as they stand. The distance reaches 0.5 at radius 1.0
    // + 0.5 = 1.5.
    ExpectSphereDistance(*levelSet, openvdb::Vec3d(0.0), 1.5);
    EXPECT_EQ(CountLinesStartingWith(TakeLog(), kWarning, "[VDB][CHANGEGRIDCLASS]"), 0);
  }
}

TEST_F(ChangeGridClassTest, OtherValueTypesAreRefusedAndThePreviousResultStays) {
  // The float grid comes first to give the node a valid result that the refused grids could
  // wrongly replace.
  openvdb::GridPtrVec grids{SphereWithClass(openvdb::GRID_LEVEL_SET, "float")};
  for (const char* valueType : {"double", "vec3s", "int32"}) {
    auto grid = MakeSampleGrid(valueType);
    // The type name doubles as the grid name, so the loop below can select each grid by its type.
    grid->setName(valueType);
    grids.push_back(grid);
  }
  WriteGrids(grids);
  AddReader("reader", "float");
  Wire("change", "inVDBGrid", "reader.outVDBGrid");
  const auto previous = Changed();
  ASSERT_TRUE(previous);
  const std::uint32_t stamp = Record("change.outVDBGrid")->stamp;
  for (const char* valueType : {"double", "vec3s", "int32"}) {
    SCOPED_TRACE(valueType);
    Set("reader", "GridName", valueType);
    TakeLog();
    Evaluate({"change.outVDBGrid"});
    const auto log = TakeLog();
    EXPECT_EQ(CountLines(log, kWarning, "[VDB][CHANGEGRIDCLASS]: Invalid grid data type! Float only allowed!"), 1)
        << LogText(log);
    // Pointer and stamp both stay, so a refusal does not look like a new result to nodes
    // downstream.
    EXPECT_EQ(Grid("change.outVDBGrid"), previous);
    EXPECT_EQ(Record("change.outVDBGrid")->stamp, stamp);
  }
}

TEST_F(ChangeGridClassTest, UnchangedInputsKeepTheResultAndTheFlagAloneRecomputes) {
  // The default sphere is a fog volume and the flag asks for one, so this first result is a plain
  // copy.
  Evaluate({"change.outVDBGrid"});
  const auto first = Grid("change.outVDBGrid");
  TakeLog();
  Evaluate({"change.outVDBGrid"});
  auto log = TakeLog();
  EXPECT_EQ(CountLines(log, kInfo, "[VDB][CHANGEGRIDCLASS]: No changes on input, used prev result"), 1)
      << LogText(log);
  EXPECT_EQ(Grid("change.outVDBGrid"), first);
  // The input stamp stays as it was, so only the flag can cause the new computation.
  Set("change", "SDFtoFOG", false);
  Evaluate({"change.outVDBGrid"});
  log = TakeLog();
  EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][CHANGEGRIDCLASS]: Stamped at="), 1) << LogText(log);
  EXPECT_EQ(Grid("change.outVDBGrid")->getGridClass(), openvdb::GRID_LEVEL_SET);
}

// The flag is on by default, so getting a level set from the fog volume shows that a port without
// data is read as false and does not fall back to the default.
TEST_F(ChangeGridClassTest, AFlagPortWithoutDataReadsAsOff) {
  XSIHost::PortData noData;
  noData.type = XSI::siICENodeDataBool;
  noData.present = false;
  graph().SetData("change", "SDFtoFOG", noData);
  const auto levelSet = Changed();
  ASSERT_TRUE(levelSet);
  EXPECT_EQ(levelSet->getGridClass(), openvdb::GRID_LEVEL_SET);
}

TEST_F(ChangeGridClassTest, NoInputHandsOnNothing) {
  // Unwired before the first evaluation, so there is no earlier result that could be handed on.
  graph().Unwire("change", "inVDBGrid");
  TakeLog();
  Evaluate({"change.outVDBGrid"});
  const auto log = TakeLog();
  EXPECT_EQ(CountLines(log, kInfo, "[VDB][CHANGEGRIDCLASS]: Empty grid on input"), 1) << LogText(log);
  EXPECT_FALSE(Grid("change.outVDBGrid"));
}

}  // namespace
}  // namespace tessarine::testing
