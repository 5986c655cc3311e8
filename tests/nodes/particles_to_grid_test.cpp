// ParticlesToGrid: per-point spheres or velocity trails as a level set or a
// fog volume, recomputed only when the particles or a setting changed.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/graph_fixture.h"
#include "support/sample_grids.h"

namespace tessarine::testing {
namespace {

using PortValues = std::vector<std::pair<std::string, host::Json>>;

// Per-element data: one value per particle.
host::Json Elements(std::vector<host::Json> values) { return host::Json::object({{"elements", values}}); }
// Given alone to a port this is one value: a single particle as a position, or the same velocity
// for all particles. Wrapped in Elements it is the value of one particle. The numbers stay
// doubles, so a -0.0 keeps its sign.
host::Json Vec(double x, double y, double z) { return host::Json::array({x, y, z}); }

// An evaluation that goes through logs either this line or one beginning with kStamped, both at
// severity 8. Tests tell reuse from a new computation by which of the two appears.
constexpr const char* kUnchanged = "[VDB][PARTICLESTOGRID]: Data is not changed, used prev result";
constexpr const char* kStamped = "[VDB][PARTICLESTOGRID]: Stamped at=";

// One node is ready for tests that follow a single result through several settings. Ports keep
// their values between calls, so tests whose cases must start from the defaults add a node for
// each case and use the case's name as its id.
class ParticlesToGridTest : public GraphTest {
 protected:
  ParticlesToGridTest() { Add("particles", "VDB_ParticlesToGrid"); }

  void SetAll(const std::string& id, const PortValues& values) {
    for (const auto& [port, value] : values) Set(id, port, value);
  }
  openvdb::FloatGrid::Ptr Particles(const std::string& id = "particles") {
    Evaluate({id + ".outVDBGrid"});
    return openvdb::gridPtrCast<openvdb::FloatGrid>(Grid(id + ".outVDBGrid"));
  }
  // A level set of the given particles with the defaults for the rest.
  openvdb::FloatGrid::Ptr LevelSet(const PortValues& values) {
    // The node makes a fog volume by default. A level set keeps signed distances, which lets the
    // tests calculate exact values from radius and band. The ports set here stay set for later
    // calls in the same test.
    Set("particles", "ConvertToFogvolume", false);
    SetAll("particles", values);
    return Particles();
  }
};

// Takes voxel indices, not world units. Where the grid stores nothing, the tree answers with its
// background, so places far from any particle can be asked for too.
float ValueAt(const openvdb::FloatGrid& grid, int x, int y = 0, int z = 0) {
  return grid.tree().getValue(openvdb::Coord(x, y, z));
}

TEST_F(ParticlesToGridTest, SpheresSitAtTheirPositionsWithTheirRadii) {
  // Positions on voxel centres, 20 voxels apart so that the bands do not meet.
  const std::vector<openvdb::Coord> centres = {{0, 0, 0}, {20, 0, 0}, {0, -30, 10}};
  const struct {
    const char* name;
    // The same positions are used with one radius per particle and with a single radius that has
    // to reach all three. None of the radii is a whole number of voxels, so no voxel sampled on an
    // axis lies right on a surface.
    host::Json radii;
    std::vector<double> expected;
  } cases[] = {
      {"a radius per particle", Elements({0.34, 0.46, 0.25}), {0.34, 0.46, 0.25}},
      {"one radius for every particle", 0.37, {0.37, 0.37, 0.37}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto grid = LevelSet({{"PointPosition", Elements({Vec(0, 0, 0), Vec(2, 0, 0), Vec(0, -3, 1)})},
                                {"PointRadius", c.radii}});
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->getGridClass(), openvdb::GRID_LEVEL_SET);
    const float voxel = 0.1f;
    for (size_t p = 0; p < centres.size(); ++p) {
      SCOPED_TRACE("particle " + std::to_string(p));
      const openvdb::Coord centre = centres[p];
      const double radius = c.expected[p] / voxel;  // in voxels
      EXPECT_LT(grid->tree().getValue(centre), 0.0f);
      // On each axis the distance changes sign between the voxels inside and
      // just outside the radius, and holds the distance to the surface.
      const int inside = static_cast<int>(std::floor(radius));
      for (int axis = 0; axis < 3; ++axis) {
        for (int side : {-1, 1}) {
          // For radius 0.34, which is 3.4 voxels, the voxel 3 steps out must hold 0.1 * (3 - 3.4)
          // = -0.04 and the one 4 steps out 0.06. Both lie within the default band of 0.2, where
          // the true distance is stored.
          for (int k : {inside, inside + 1}) {
            openvdb::Coord at = centre;
            at[axis] += side * k;
            EXPECT_NEAR(grid->tree().getValue(at), voxel * (k - radius), 1e-5) << "axis " << axis << " k " << side * k;
          }
        }
      }
    }
  }
}

TEST_F(ParticlesToGridTest, RadiiAreClampedToTheirRange) {
  // The lower limit is 0.0001 world units, one voxel at the size of 1e-4 used here, and the upper
  // limit is 1e15, ten voxels at 1e14. A radius that is not connected ends at the lower limit,
  // just like zero or a negative one.
  const struct {
    const char* name;
    host::Json radius;
    double voxelSize;
    double expectedVoxels;  // the radius used, in voxels
  } cases[] = {
      {"in range", 3.5e-4, 1e-4, 3.5},
      {"zero", 0.0, 1e-4, 1.0},  // 0.0001 world units
      {"negative", -1.0, 1e-4, 1.0},
      {"not connected", nullptr, 1e-4, 1.0},
      {"above the largest", 2e15, 1e14, 10.0},  // 1e15 world units
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto grid =
        LevelSet({{"PointPosition", Vec(0, 0, 0)}, {"PointRadius", c.radius}, {"voxelSize", c.voxelSize}});
    ASSERT_TRUE(grid);
    const double voxel = grid->voxelSize().x();
    EXPECT_LT(ValueAt(*grid, 0), 0.0f);
    const int outside = static_cast<int>(std::ceil(c.expectedVoxels));
    // The samples start at the surface or just outside it and stay within the default band of two
    // voxels: a radius of 3.5 voxels is sampled at 4 and 5, which are 0.5 and 1.5 voxels out. The
    // tolerance scales with the voxel size, because that size differs by 18 orders of magnitude
    // between cases.
    for (int k : {outside, outside + 1})
      EXPECT_NEAR(ValueAt(*grid, k), voxel * (k - c.expectedVoxels), voxel * 1e-3) << "k " << k;
  }
}

TEST_F(ParticlesToGridTest, BandWidthCountsVoxelsOrWorldUnits) {
  const struct {
    const char* name;
    PortValues ports;
    double voxelSize;
    // The default width of 2 means two voxels, 0.2 at a voxel size of 0.1. Taken as world units
    // the same 2 spans 20 voxels, and 3 voxels of size 0.5 make 1.5.
    float expectedBackground;  // the half width in world units
    int bandVoxels;
  } cases[] = {
      {"defaults", {}, 0.1, 0.2f, 2},
      {"world units", {{"BandWidthInVoxels", false}}, 0.1, 2.0f, 20},
      {"voxels of another size", {{"voxelSize", 0.5}, {"BandWidth", 3.0}}, 0.5, 1.5f, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Add(c.name, "VDB_ParticlesToGrid");
    Set(c.name, "ConvertToFogvolume", false);
    SetAll(c.name, c.ports);
    Set(c.name, "PointPosition", Vec(0, 0, 0));
    // A radius of two and a half voxels keeps the outer edge of the band between two voxels, so
    // rounding cannot decide whether one is active.
    Set(c.name, "PointRadius", 2.5 * c.voxelSize);
    const auto grid = Particles(c.name);
    ASSERT_TRUE(grid);
    EXPECT_FLOAT_EQ(grid->background(), c.expectedBackground);
    // Active voxels reach the band's width beyond the radius of 2.5 voxels.
    const int last = static_cast<int>(std::floor(2.5 + c.bandVoxels));
    EXPECT_TRUE(grid->tree().isValueOn(openvdb::Coord(last, 0, 0)));
    EXPECT_FALSE(grid->tree().isValueOn(openvdb::Coord(last + 1, 0, 0)));
  }
}

TEST_F(ParticlesToGridTest, DefaultsGiveANamedFogVolume) {
  Set("particles", "PointPosition", Vec(0, 0, 0));
  Set("particles", "PointRadius", 0.3);
  Set("particles", "gridName", "dust");
  auto grid = Particles();
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->getGridClass(), openvdb::GRID_FOG_VOLUME);
  EXPECT_EQ(grid->getName(), "dust");
  // The centre lies 3 voxels inside the surface, deeper than the band of 2, so its density is the
  // full 1. Twenty voxels out there is nothing but the background of a fog volume, 0.
  EXPECT_FLOAT_EQ(ValueAt(*grid, 0), 1.0f);
  EXPECT_FLOAT_EQ(ValueAt(*grid, 20), 0.0f);
  Set("particles", "gridName", "");
  grid = Particles();
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->getName(), "");
}

TEST_F(ParticlesToGridTest, NoParticlesGiveOnlyTheBackground) {
  const struct {
    // The number of particles comes from the positions: radii without positions make no particles,
    // and an empty list acts like a port that is not connected.
    const char* name;
    PortValues ports;
  } cases[] = {
      {"an empty list", {{"PointPosition", Elements({})}}},
      {"positions not connected", {}},
      {"radii but no positions", {{"PointRadius", Elements({0.3, 0.4, 0.5})}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Add(c.name, "VDB_ParticlesToGrid");
    Set(c.name, "ConvertToFogvolume", false);
    SetAll(c.name, c.ports);
    const auto grid = Particles(c.name);
    ASSERT_TRUE(grid);
    // No particles is a valid input and gives a grid, not a refusal. It must hold neither active
    // voxels nor leaves, while the background still follows from the band: 2 voxels of 0.1.
    EXPECT_EQ(grid->activeVoxelCount(), 0u);
    EXPECT_EQ(grid->tree().leafCount(), 0u);
    EXPECT_FLOAT_EQ(grid->background(), 0.2f);
  }
}

TEST_F(ParticlesToGridTest, TrailsReachBackAlongTheVelocity) {
  // Radius 2 voxels, a velocity of 10 voxels along x.
  const auto sphere = LevelSet({{"PointPosition", Vec(0, 0, 0)}, {"PointRadius", 0.2}, {"PointVelocity", Vec(1, 0, 0)}});
  ASSERT_TRUE(sphere);
  // The velocity was set for the first grid already and made no trail there; this switch alone is
  // what draws one.
  Set("particles", "RasterizeVelocity", true);
  const auto trail = Particles();
  ASSERT_TRUE(trail);
  EXPECT_NE(trail, sphere);
  const openvdb::CoordBBox sphereBox = sphere->evalActiveVoxelBoundingBox();
  const openvdb::CoordBBox trailBox = trail->evalActiveVoxelBoundingBox();
  // The sphere reaches radius 2 plus band 2, so 4 voxels from the origin. The trail starts at the
  // particle and runs against its velocity for 10 voxels, which leaves the front and the sides of
  // the box as they were and moves just the lower x end.
  EXPECT_GE(sphereBox.min().x(), -5);
  EXPECT_LE(trailBox.min().x(), -10);
  EXPECT_GE(trailBox.min().x(), -13);  // the trail ends with the velocity
  EXPECT_EQ(trailBox.max().x(), sphereBox.max().x());
  EXPECT_EQ(trailBox.max().y(), sphereBox.max().y());
  EXPECT_EQ(trailBox.min().z(), sphereBox.min().z());
  // Six voxels back lies outside the sphere's surface but inside the trail, so the sign of the
  // distance there tells the two apart.
  EXPECT_GT(ValueAt(*sphere, -6), 0.0f);
  EXPECT_LT(ValueAt(*trail, -6), 0.0f);
}

// A trail of shrinking spheres must end: a hang here fails by the test's time-out.
TEST_F(ParticlesToGridTest, TrailsOfFastParticlesEnd) {
  for (double speed : {1.0, 10.0, 100.0}) {
    SCOPED_TRACE(speed);
    const auto trail = LevelSet({{"PointPosition", Vec(0, 0, 0)},
                                 {"PointRadius", 0.05},
                                 {"PointVelocity", Vec(speed, 0, 0)},
                                 {"RasterizeVelocity", true}});
    ASSERT_TRUE(trail);
    // At 0.1 per voxel the speeds give trails of 10, 100 and 1000 voxels. The box must reach that
    // far and may go past it by at most 3 voxels, whatever the speed.
    const int length = static_cast<int>(speed / 0.1);
    const openvdb::CoordBBox box = trail->evalActiveVoxelBoundingBox();
    EXPECT_LE(box.min().x(), -length);
    EXPECT_GE(box.min().x(), -length - 3);
  }
}

TEST_F(ParticlesToGridTest, TrailsThinnerThanTheTrailMinimumAreLeftOutWithAWarning) {
  // The rasteriser draws no trail whose radius is below 0.001 voxels. Without
  // a radius, 1e-4 world units at the default voxel size of 0.1 is just below.
  const host::Json positions = Elements({Vec(0, 0, 0), Vec(3, 0, 0), Vec(0, 3, 0)});
  // The radius is clamped to 0.0001 world units before it is measured in voxels: 0.0 and 0.00009
  // both become about 0.001 voxels and are left out, while 0.2 stays. At a voxel size of 0.05 the
  // same clamped radius is 0.002 voxels and is drawn. Without trails the minimum does not apply.
  const struct {
    const char* name;
    PortValues ports;
    int leftOut;
    std::vector<bool> drawn;  // per particle: a trail at its position
  } cases[] = {
      {"no radius", {{"PointRadius", nullptr}}, 3, {false, false, false}},
      {"one particle of a radius", {{"PointRadius", Elements({0.2, 0.0, 0.00009})}}, 2, {true, false, false}},
      {"no radius at a voxel size of 0.05 (0.002 voxels)", {{"PointRadius", nullptr}, {"voxelSize", 0.05}}, 0,
       {true, true, true}},
      {"no radius with spheres", {{"PointRadius", nullptr}, {"RasterizeVelocity", false}}, 0, {true, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Add(c.name, "VDB_ParticlesToGrid");
    Set(c.name, "ConvertToFogvolume", false);
    Set(c.name, "RasterizeVelocity", true);
    Set(c.name, "PointPosition", positions);
    Set(c.name, "PointVelocity", Vec(0.1, 0, 0));
    // The case's own ports come last because one case switches RasterizeVelocity off again.
    SetAll(c.name, c.ports);
    TakeLog();
    const auto grid = Particles(c.name);
    const auto log = TakeLog();
    const std::string warning = "[VDB][PARTICLESTOGRID]: Left out " + std::to_string(c.leftOut) +
                                " particles whose radius is below 0.001 voxels, the smallest a velocity trail takes "
                                "(give them a larger radius, or use smaller voxels)";
    EXPECT_EQ(CountLines(log, 4, warning), c.leftOut > 0 ? 1 : 0) << LogText(log);
    // Matching just the beginning also finds a warning with another number, which a count of the
    // full text would miss, above all where no warning is expected.
    EXPECT_EQ(CountLinesStartingWith(log, 4, "[VDB][PARTICLESTOGRID]: Left out "), c.leftOut > 0 ? 1 : 0)
        << LogText(log);
    // The particles drawn are a result like any other.
    EXPECT_EQ(CountLinesStartingWith(log, 8, kStamped), 1) << LogText(log);
    ASSERT_TRUE(grid);
    const double voxel = grid->voxelSize().x();
    const openvdb::Vec3d world[] = {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}};
    for (size_t p = 0; p < c.drawn.size(); ++p) {
      // A voxel beside the position: the one at it may lie inside the sphere.
      const openvdb::Coord at = openvdb::Coord::round(world[p] / voxel) + openvdb::Coord(0, 0, 1);
      EXPECT_EQ(grid->tree().isValueOn(at), c.drawn[p]) << "particle " << p;
    }
    // With every particle left out the grid must be empty, yet it is still stamped as a new
    // result.
    if (c.leftOut == 3) {
      EXPECT_EQ(grid->activeVoxelCount(), 0u);
    }
  }
}

TEST_F(ParticlesToGridTest, ABandWidthThatIsNotPositiveAndFiniteIsRefused) {
  const auto first = LevelSet({{"PointPosition", Elements({Vec(0, 0, 0)})}, {"PointRadius", 0.3}});
  ASSERT_TRUE(first);
  const std::uint32_t stamp = Record("particles.outVDBGrid")->stamp;
  // 1e-45 is above zero, but a float holds it merely as its smallest step, and multiplied by the
  // voxel size of 0.1 it rounds to zero. The half width in world units has to be positive, not
  // just the port value.
  for (double band : {0.0, -0.5, 1e-45, HUGE_VAL, std::nan("")}) {
    SCOPED_TRACE(band);
    Set("particles", "BandWidth", band);
    TakeLog();
    Evaluate({"particles.outVDBGrid"});
    const auto log = TakeLog();
    ASSERT_EQ(log.size(), 1u) << LogText(log);
    EXPECT_EQ(log[0].severity, 4);
    EXPECT_EQ(log[0].text, "[VDB][PARTICLESTOGRID]: BandWidth must be positive and finite, kept the previous result");
    EXPECT_EQ(Grid("particles.outVDBGrid"), first);
    // A refusal must leave the stamp as well as the grid, so that nodes further down see no
    // change.
    EXPECT_EQ(Record("particles.outVDBGrid")->stamp, stamp);
  }
}

TEST_F(ParticlesToGridTest, ParticlesThatCannotBePlacedAreLeftOutWithOneWarning) {
  // With trails, a particle at 1e15 never ended: its steps were lost in the
  // precision of its position.
  const double nan = std::nan(""), inf = HUGE_VAL;
  // One particle is good and five are not: two positions are not finite, two are too far out, and
  // the last has an infinite velocity at an ordinary position. At 0.1 per voxel the position 1e9
  // is index 1e10, beyond the 32 bit coordinates of the grid, which end near 2.1e9.
  const auto grid = LevelSet({{"RasterizeVelocity", true},
                              {"PointPosition", Elements({Vec(0, 0, 0), Vec(nan, 0, 0), Vec(0, -inf, 0),
                                                          Vec(1e9, 0, 0), Vec(1e15, 0, 0), Vec(20, 0, 0)})},
                              {"PointVelocity", Elements({Vec(1, 0, 0), Vec(1, 0, 0), Vec(1, 0, 0), Vec(1, 0, 0),
                                                          Vec(1, 0, 0), Vec(inf, 0, 0)})},
                              {"PointRadius", 0.3}});
  const auto log = TakeLog();
  EXPECT_EQ(CountLines(log, 4,
                       "[VDB][PARTICLESTOGRID]: Left out 5 particles that cannot be placed in the grid (not finite, "
                       "or beyond the grid's coordinate range with their radius or trail)"),
            1)
      << LogText(log);
  ASSERT_TRUE(grid);
  EXPECT_EQ(CountLinesStartingWith(log, 8, kStamped), 1) << LogText(log);
  // The one particle left sits at the origin with its trail.
  EXPECT_LT(ValueAt(*grid, 0), 0.0f);
  EXPECT_LT(ValueAt(*grid, -5), 0.0f);
  // Index 200 is where the particle at x = 20 would sit. Its position is fine, but its velocity is
  // not, so the whole particle has to be missing and not just its trail.
  EXPECT_GT(ValueAt(*grid, 200), 0.0f);
}

TEST_F(ParticlesToGridTest, AGridTooLargeForMemoryIsRefused) {
  const auto first = LevelSet({{"PointPosition", Elements({Vec(0, 0, 0)})}, {"PointRadius", 0.3}});
  ASSERT_TRUE(first);
  // The rows build on each other on one node. The second has to restore the voxel size and the
  // radius the first one changed, and the third restores the band but relies on RasterizeVelocity
  // still being on. Its trail of 1e8 world units is 1e9 voxels, within the coordinate range, so
  // the particle can be placed and the refusal comes from the size of the grid.
  const struct {
    const char* name;
    PortValues values;
  } cases[] = {
      {"a voxel size of 0 under a large radius", {{"voxelSize", 0.0}, {"PointRadius", 1000.0}}},
      {"a band of 1e8 voxels with trails",
       {{"voxelSize", 0.1}, {"PointRadius", 0.3}, {"BandWidth", 1e8}, {"RasterizeVelocity", true}}},
      {"a trail of 1e9 voxels", {{"BandWidth", 2.0}, {"PointVelocity", Elements({Vec(1e8, 0, 0)})}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetAll("particles", c.values);
    TakeLog();
    Evaluate({"particles.outVDBGrid"});
    const auto log = TakeLog();
    ASSERT_EQ(log.size(), 1u) << LogText(log);
    EXPECT_EQ(log[0].severity, 4);
    // The text goes on with an estimate that depends on the case, so just its beginning is
    // compared; rfind from position 0 gives 0 when the line starts with it.
    EXPECT_EQ(log[0].text.rfind("[VDB][PARTICLESTOGRID]: Grid of about ", 0), 0u) << log[0].text;
    EXPECT_EQ(Grid("particles.outVDBGrid"), first);
  }
}

TEST_F(ParticlesToGridTest, SecondEvaluationWithoutChangeKeepsGridAndStamp) {
  // Position, radius and velocity are all given per particle, so each of the three lists has to be
  // compared equal for the grid to be reused.
  SetAll("particles", {{"PointPosition", Elements({Vec(0, 0, 0), Vec(1, 0, 0)})},
                       {"PointRadius", Elements({0.2, 0.3})},
                       {"PointVelocity", Elements({Vec(0, 1, 0), Vec(0, 0, 1)})}});
  const auto first = Particles();
  ASSERT_TRUE(first);
  const std::uint32_t stamp = Record("particles.outVDBGrid")->stamp;
  TakeLog();
  Evaluate({"particles.outVDBGrid"});
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 1u) << LogText(log);
  EXPECT_EQ(CountLines(log, 8, kUnchanged), 1) << LogText(log);
  EXPECT_EQ(Grid("particles.outVDBGrid"), first);
  EXPECT_EQ(Record("particles.outVDBGrid")->stamp, stamp);
}

TEST_F(ParticlesToGridTest, PerPointDataIsComparedByItsBytes) {
  const struct {
    const char* name;
    // The second list names just the ports that change; the others keep what the first list set.
    PortValues first, second;
    bool changes;
  } cases[] = {
      {"a position of -0.0",
       {{"PointPosition", Elements({Vec(0, 0, 0), Vec(1, 0, 0)})}},
       {{"PointPosition", Elements({Vec(-0.0, 0, 0), Vec(1, 0, 0)})}},
       true},
      {"a velocity of -0.0",
       {{"PointPosition", Elements({Vec(0, 0, 0), Vec(1, 0, 0)})}, {"PointVelocity", Elements({Vec(0, 0, 0), Vec(0, 0, 0)})}},
       {{"PointVelocity", Elements({Vec(0, 0, 0), Vec(0, 0, -0.0)})}},
       true},
      {"a radius one float step larger",
       {{"PointPosition", Elements({Vec(0, 0, 0), Vec(1, 0, 0)})}, {"PointRadius", Elements({0.3, 0.3})}},
       {{"PointRadius", Elements({0.3, 0.30000004})}},
       true},
      {"one more particle in the same place",
       {{"PointPosition", Elements({Vec(0, 0, 0)})}},
       {{"PointPosition", Elements({Vec(0, 0, 0), Vec(0, 0, 0)})}},
       true},
      // Radii are compared after the clamp: 0.0 and -0.0 both become 0.0001.
      {"a radius of -0.0",
       {{"PointPosition", Elements({Vec(0, 0, 0), Vec(1, 0, 0)})}, {"PointRadius", Elements({0.0, 0.3})}},
       {{"PointRadius", Elements({-0.0, 0.3})}},
       false},
  };
  // The node compares floats by their bytes: -0.0 equals 0.0 as a number but has another sign bit,
  // so it counts as a change. Near 0.3 neighbouring floats are about 0.00000003 apart, which makes
  // 0.30000004 the next float after 0.3 and the smallest change there can be.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Add(c.name, "VDB_ParticlesToGrid");
    SetAll(c.name, c.first);
    ASSERT_TRUE(Particles(c.name));
    SetAll(c.name, c.second);
    TakeLog();
    Evaluate({std::string(c.name) + ".outVDBGrid"});
    const auto log = TakeLog();
    EXPECT_EQ(CountLinesStartingWith(log, 8, kStamped), c.changes ? 1 : 0) << LogText(log);
    EXPECT_EQ(CountLines(log, 8, kUnchanged), c.changes ? 0 : 1) << LogText(log);
  }
}

TEST_F(ParticlesToGridTest, AVelocityChangeWithoutTrailsRecomputesTheSameGrid) {
  const auto first = LevelSet({{"PointPosition", Vec(0, 0, 0)}, {"PointRadius", 0.3}, {"PointVelocity", Vec(0, 0, 0)}});
  ASSERT_TRUE(first);
  const std::uint32_t stamp = Record("particles.outVDBGrid")->stamp;
  Set("particles", "PointVelocity", Vec(1, 0, 0));
  const auto second = Particles();
  ASSERT_TRUE(second);
  // The velocity takes part in the change test even when no trails are drawn. The node computes
  // again and gives a new grid and stamp, but with the same values as before.
  EXPECT_NE(second, first);
  EXPECT_NE(Record("particles.outVDBGrid")->stamp, stamp);
  EXPECT_TRUE(SameGrid(*first, *second));
}

TEST_F(ParticlesToGridTest, EachSettingTakesPartInTheChangeTest) {
  Set("particles", "PointPosition", Vec(0, 0, 0));
  Set("particles", "PointRadius", 0.3);
  // A first result is needed: without it the first change below would be stamped whether or not
  // its port were compared.
  Particles();
  // The changes add up on one node, and each must alter what the node compares. The band does so
  // twice: with the voxel size at 0.2, three voxels make 0.6, and counting the same 3 in world
  // units makes 3.0. VelocitySpacing comes after trails are switched on.
  const PortValues changes = {{"voxelSize", 0.2},         {"gridName", "renamed"},  {"ConvertToFogvolume", false},
                              {"BandWidth", 3.0},         {"BandWidthInVoxels", false}, {"RasterizeVelocity", true},
                              {"VelocitySpacing", 1.0}};
  for (const auto& [port, value] : changes) {
    Set("particles", port, value);
    TakeLog();
    Evaluate({"particles.outVDBGrid"});
    EXPECT_EQ(CountLinesStartingWith(TakeLog(), 8, kStamped), 1) << port;
  }
}

TEST_F(ParticlesToGridTest, SettingsThatComeToTheSameValuesAreNoChange) {
  // The change test works on the values after clamping and conversion, not on the port values. A
  // spacing of 0.0 and one of -1.0 both end at the smallest allowed, as do the two voxel sizes,
  // and two voxels of 0.1 give the same half width as 0.2 in world units.
  const struct {
    const char* name;
    PortValues first, second;
  } cases[] = {
      {"spacings below the smallest", {{"VelocitySpacing", 0.0}}, {{"VelocitySpacing", -1.0}}},
      {"voxel sizes below the smallest", {{"voxelSize", 0.0}}, {{"voxelSize", -2.0}}},
      // Two voxels of 0.1 and a world width of 0.2 are one half width.
      {"one half width counted two ways", {}, {{"BandWidthInVoxels", false}, {"BandWidth", 0.2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A node of its own lets each case start from the defaults, which the last case relies on: its
    // first list is empty and stands for a band of two voxels.
    Add(c.name, "VDB_ParticlesToGrid");
    Set(c.name, "PointPosition", Vec(0, 0, 0));
    SetAll(c.name, c.first);
    ASSERT_TRUE(Particles(c.name));
    SetAll(c.name, c.second);
    TakeLog();
    Evaluate({std::string(c.name) + ".outVDBGrid"});
    const auto log = TakeLog();
    EXPECT_EQ(CountLines(log, 8, kUnchanged), 1) << LogText(log);
  }
}

}  // namespace
}  // namespace tessarine::testing
