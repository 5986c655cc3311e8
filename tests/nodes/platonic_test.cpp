// Platonic: a sphere level set or fog volume from clamped parameters.
#include <cfloat>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "support/graph_fixture.h"

namespace tessarine::testing {
namespace {

// Each test sets the ports of a single sphere node, evaluates it through Sphere() or Evaluate, and
// looks at the grid, its stamp and the log. The node clamps its parameters first and compares the
// clamped values with those of its last attempt. A refused sphere leaves the previous grid and
// stamp in place, so tests of refusal make a good sphere first and compare with it afterwards.
class PlatonicTest : public GraphTest {
 protected:
  PlatonicTest() { Add("sphere", "VDB_Platonic"); }

  openvdb::FloatGrid::Ptr Sphere() {
    Evaluate({"sphere.outVDBGrid"});
    return openvdb::gridPtrCast<openvdb::FloatGrid>(Grid("sphere.outVDBGrid"));
  }
};

TEST_F(PlatonicTest, InitLogsItsHelpLine) {
  // The fixture's constructor has already added a sphere node, whose help line would otherwise be
  // counted with the new one.
  GraphTest::TakeLog();
  Add("another", "VDB_Platonic");
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].severity, 8);
  EXPECT_EQ(log[0].text,
            "[VDB][PLATONIC]: This node simply creates a signle sphere volume eqither sdf of gof for demonstration "
            "purposes. Note, bandwith is in voxels on this example.");
}

TEST_F(PlatonicTest, DefaultsGiveAFogVolumeNamedPlatonicSphere) {
  // A radius left unset gives a grid without a surface, so a test that needs a sphere has to set
  // one.
  Set("sphere", "Radius", 1.0);
  const auto grid = Sphere();
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->getGridClass(), openvdb::GRID_FOG_VOLUME);
  EXPECT_EQ(grid->getName(), "PlatonicSphere");
  EXPECT_FLOAT_EQ(static_cast<float>(grid->voxelSize().x()), 0.1f);
  // Inside the sphere the fog is 1; outside it is 0.
  EXPECT_FLOAT_EQ(grid->tree().getValue(openvdb::Coord(0, 0, 0)), 1.0f);
  // Voxel 20 is at 2.0 on the x axis, twice the radius.
  EXPECT_FLOAT_EQ(grid->tree().getValue(openvdb::Coord(20, 0, 0)), 0.0f);
}

TEST_F(PlatonicTest, LevelSetAroundTheCenterWithTheGivenBand) {
  Set("sphere", "ConvertToFogvolume", false);
  Set("sphere", "Radius", 1.0);
  Set("sphere", "Center", {1.0, 2.0, 3.0});
  Set("sphere", "BandWidth", 2.0);
  const auto grid = Sphere();
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->getGridClass(), openvdb::GRID_LEVEL_SET);
  EXPECT_FLOAT_EQ(grid->background(), 0.2f);  // 2 voxels of 0.1
  const openvdb::CoordBBox box = grid->evalActiveVoxelBoundingBox();
  // The active voxels lie evenly around the sphere, so the middle of their box is its centre. The
  // tolerance of 0.06 is a little over half a voxel.
  const openvdb::Vec3d center = grid->indexToWorld((box.min().asVec3d() + box.max().asVec3d()) * 0.5);
  EXPECT_NEAR(center.x(), 1.0, 0.06);
  EXPECT_NEAR(center.y(), 2.0, 0.06);
  EXPECT_NEAR(center.z(), 3.0, 0.06);
  // A voxel on the surface holds a distance near 0.
  EXPECT_NEAR(grid->tree().getValue(openvdb::Coord(20, 20, 30)), 0.0f, 0.05f);
}

TEST_F(PlatonicTest, ClampsItsParameters) {
  // A sphere smaller than a voxel leaves the level set without active voxels.
  const struct {
    // The cases share one node, so each sets all three values. The expected background is the band
    // times the clamped voxel size: 1.5 * 0.1 = 0.15, and 1.5 * 0.0001 = 0.00015 where the voxel
    // size was raised.
    const char* name;
    host::Json radius, voxelSize, bandWidth;
    float expectedVoxelSize;
    float expectedBackground;  // the band's half width in world units
    float expectedRadius;      // 0: no surface at all
  } cases[] = {
      {"unset radius", nullptr, 0.1, 1.5, 0.1f, 0.15f, 0.0f},
      {"negative radius", -2.0, 0.1, 1.5, 0.1f, 0.15f, 0.0f},
      {"zero voxel size", 0.001, 0.0, 1.5, 0.0001f, 0.00015f, 0.001f},
      {"negative voxel size", 0.001, -1.0, 1.5, 0.0001f, 0.00015f, 0.001f},
      {"band just above one voxel", 1.0, 0.1, 1.01, 0.1f, 0.101f, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Set("sphere", "ConvertToFogvolume", false);
    Set("sphere", "Radius", c.radius);
    Set("sphere", "voxelSize", c.voxelSize);
    Set("sphere", "BandWidth", c.bandWidth);
    const auto grid = Sphere();
    ASSERT_TRUE(grid);
    EXPECT_FLOAT_EQ(static_cast<float>(grid->voxelSize().x()), c.expectedVoxelSize);
    EXPECT_NEAR(grid->background(), c.expectedBackground, 1e-6f);
    if (c.expectedRadius == 0.0f) {
      EXPECT_EQ(grid->activeVoxelCount(), 0u);
    } else {
      // Just outside the surface on the x axis, one voxel in.
      const int surface = static_cast<int>(std::lround(c.expectedRadius / c.expectedVoxelSize));
      // The surface is at voxel 10 both for 1.0 / 0.1 and for 0.001 / 0.0001, rounded because the
      // float quotient may fall just short of 10. Voxel 9 is one voxel deep, which even the band
      // of 1.01 voxels still covers without cutting the distance off.
      EXPECT_NEAR(grid->tree().getValue(openvdb::Coord(surface - 1, 0, 0)), -c.expectedVoxelSize,
                  c.expectedVoxelSize * 0.01f);
    }
  }
}

// The clamp lets a band of exactly 1.0 through, and the sphere tool then throws a ValueError. The
// node logs it with severity 2, where its own refusals use 4, and keeps the earlier sphere.
TEST_F(PlatonicTest, BandOfOneVoxelOrLessIsRefusedByTheSphereTool) {
  Set("sphere", "Radius", 1.0);
  const auto first = Sphere();
  const std::uint32_t stamp = Record("sphere.outVDBGrid")->stamp;
  // The order matters: 1.0 must be tried before 0.5, because values that failed are remembered as
  // well and the second pass relies on that.
  for (double band : {1.0, 0.5}) {
    Set("sphere", "BandWidth", band);
    TakeLog();
    Evaluate({"sphere.outVDBGrid"});
    const auto log = TakeLog();
    // 0.5 clamps to 1.0, the value just tried: no change, no second attempt.
    const int expectedErrors = band == 1.0 ? 1 : 0;
    EXPECT_EQ(CountLines(log, 2, "[VDB][PLATONIC]: ValueError: half-width must be larger than one"), expectedErrors)
        << LogText(log);
    EXPECT_EQ(Grid("sphere.outVDBGrid"), first);
    EXPECT_EQ(Record("sphere.outVDBGrid")->stamp, stamp);
  }
}

TEST_F(PlatonicTest, ASphereThatCannotBePlacedIsRefusedAndKeepsThePreviousOne) {
  Set("sphere", "Radius", 1.0);
  const auto first = Sphere();
  ASSERT_TRUE(first);
  const std::uint32_t stamp = Record("sphere.outVDBGrid")->stamp;
  const double nan = std::nan(""), inf = HUGE_VAL;
  // Each case sets both centre and radius, so nothing of the previous one remains. At the default
  // voxel size -1e9 is -1e10 voxels, past the 32-bit coordinates of the grid, and a radius of 1e9
  // reaches equally far.
  const struct {
    const char* name;
    host::Json center;
    double radius;
  } cases[] = {
      {"a center that is not a number", {nan, 0.0, 0.0}, 1.0},
      {"an infinite center", {0.0, inf, 0.0}, 1.0},
      {"a center beyond the coordinate range", {0.0, 0.0, -1e9}, 1.0},
      {"a radius beyond the coordinate range", {0.0, 0.0, 0.0}, 1e9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Set("sphere", "Center", c.center);
    Set("sphere", "Radius", c.radius);
    TakeLog();
    Evaluate({"sphere.outVDBGrid"});
    const auto log = TakeLog();
    ASSERT_EQ(log.size(), 1u) << LogText(log);
    EXPECT_EQ(log[0].severity, 4);
    EXPECT_EQ(log[0].text,
              "[VDB][PLATONIC]: The sphere cannot be placed in the grid (a center that is not finite, or beyond the "
              "grid's coordinate range with its radius), kept the previous result");
    EXPECT_EQ(Grid("sphere.outVDBGrid"), first);
    // An unchanged stamp tells nodes downstream that there is nothing new to read.
    EXPECT_EQ(Record("sphere.outVDBGrid")->stamp, stamp);
  }
}

TEST_F(PlatonicTest, ASphereTooLargeForMemoryIsRefusedWithItsEstimate) {
  Set("sphere", "Radius", 1.0);
  const auto first = Sphere();
  // A voxel size of 0 is clamped to 0.0001: ten million voxels of radius.
  Set("sphere", "Radius", 1000.0);
  // Ten million voxels are still far inside the coordinate range of about 2.1e9, so this sphere
  // passes the placement check and is refused for its size.
  Set("sphere", "voxelSize", 0.0);
  TakeLog();
  Evaluate({"sphere.outVDBGrid"});
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 1u) << LogText(log);
  EXPECT_EQ(log[0].severity, 4);
  EXPECT_EQ(log[0].text.rfind("[VDB][PLATONIC]: Grid of about ", 0), 0u) << log[0].text;
  // The sizes in the message are left open, and just the fixed words around them are checked.
  EXPECT_NE(log[0].text.find("would exceed the memory limit of"), std::string::npos) << log[0].text;
  EXPECT_EQ(Grid("sphere.outVDBGrid"), first);
}

// Both negative radii are stored as the same clamped radius, so the second evaluation finds no
// difference. Comparing the raw ports would recompute here.
TEST_F(PlatonicTest, ValuesThatClampAlikeAreNoChange) {
  Set("sphere", "Radius", -2.0);
  Evaluate({"sphere.outVDBGrid"});
  Set("sphere", "Radius", -3.0);
  TakeLog();
  Evaluate({"sphere.outVDBGrid"});
  EXPECT_EQ(CountLines(TakeLog(), 8, "[VDB][PLATONIC]: Data is not changed, used prev result"), 1);
}

TEST_F(PlatonicTest, EachParameterTakesPartInTheChangeTest) {
  Set("sphere", "Radius", 1.0);
  // A first run stores the values that the changes below are compared with.
  Evaluate({"sphere.outVDBGrid"});
  // The changes add up on one node, and each value differs from the one in force.
  // ConvertToFogvolume is set to false because true is its default and would be no change.
  const struct {
    const char* port;
    host::Json value;
  } changes[] = {{"Center", {0.0, 0.0, 0.5}}, {"Radius", 1.5}, {"voxelSize", 0.2}, {"BandWidth", 3.0},
                 {"ConvertToFogvolume", false}};
  for (const auto& change : changes) {
    Set("sphere", change.port, change.value);
    TakeLog();
    Evaluate({"sphere.outVDBGrid"});
    EXPECT_EQ(CountLinesStartingWith(TakeLog(), 8, "[VDB][PLATONIC]: Stamped at="), 1) << change.port;
  }
}

}  // namespace
}  // namespace tessarine::testing
