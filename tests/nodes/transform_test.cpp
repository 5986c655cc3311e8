// Transform: a deep copy of a float grid placed anew in world space, its
// voxels untouched.
#include <cmath>

#include <gtest/gtest.h>
#include <openvdb/math/Maps.h>
#include <openvdb/tools/Interpolation.h>

#include "support/graph_fixture.h"
#include "support/sample_grids.h"

namespace tessarine::testing {
namespace {

// Runs a level set sphere through one transform node and compares the result with the sphere it
// came from. Moved evaluates the node, while Input and Stamp just read what the last evaluation
// left on the ports, so Moved has to run before them. The cases cover the placement arithmetic,
// the kind of map stored, the independence of the copy and the reuse of the last result. Tests
// that count log lines empty the log first with TakeLog.
constexpr const char* kUnchanged = "[VDB][TRANSFORM]: No changes on input, used prev result";
constexpr const char* kStamped = "[VDB][TRANSFORM]: Stamped at=";
constexpr const char* kSingular =
    "[VDB][TRANSFORM]: ArithmeticError: Tried to initialize an affine transform from a nearly singular matrix";

class TransformTest : public GraphTest {
 protected:
  // The voxel size is fixed because the expected positions rest on it: index 10 lies at world 1.
  TransformTest() {
    Add("sphere", "VDB_Platonic");
    Set("sphere", "Radius", 1.0);
    Set("sphere", "voxelSize", 0.1);
    Set("sphere", "ConvertToFogvolume", false);
    Add("moved", "VDB_Transform");
    Wire("moved", "inVDBGrid", "sphere.outVDBGrid");
  }

  openvdb::FloatGrid::Ptr Moved() {
    Evaluate({"moved.outVDBGrid"});
    return openvdb::gridPtrCast<openvdb::FloatGrid>(Grid("moved.outVDBGrid"));
  }
  openvdb::FloatGrid::Ptr Input() const { return openvdb::gridPtrCast<openvdb::FloatGrid>(Grid("sphere.outVDBGrid")); }
  // Reads through the record without a check, so the node must have produced one already.
  std::uint32_t Stamp() const { return Record("moved.outVDBGrid")->stamp; }
};

void ExpectNear(const openvdb::Vec3d& actual, const openvdb::Vec3d& expected) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6) << "component " << i;
}

TEST_F(TransformTest, PlacesVoxelsByTranslationThenScaleAboutThePivot) {
  // The rows fit world = (0.1 * index + translation - pivot) * scale + pivot, for each axis. In
  // the second row index 10 gives 1, the translation makes it 2 and the scale 4; scaling before
  // translating would give 3. In the third, the origin about pivot 1 gives (0 - 1) * 2 + 1 = -1.
  const struct {
    const char* name;
    openvdb::Vec3s translation, scale, pivot;
    openvdb::Coord voxel;
    openvdb::Vec3d world;  // where the voxel lies afterwards
    double voxelSize;
  } cases[] = {
      // The translation is scaled with the rest: the origin goes to (2, 0, 0).
      {"translate then scale", {1, 0, 0}, {2, 2, 2}, {0, 0, 0}, {0, 0, 0}, {2, 0, 0}, 0.2},
      {"translate then scale, off origin", {1, 0, 0}, {2, 2, 2}, {0, 0, 0}, {10, 0, 0}, {4, 0, 0}, 0.2},
      {"scale about a pivot: the origin", {0, 0, 0}, {2, 2, 2}, {1, 1, 1}, {0, 0, 0}, {-1, -1, -1}, 0.2},
      {"scale about a pivot: the pivot stays", {0, 0, 0}, {2, 2, 2}, {1, 1, 1}, {10, 10, 10}, {1, 1, 1}, 0.2},
      {"identity about any pivot", {0, 0, 0}, {1, 1, 1}, {3, -4, 5}, {7, -2, 3}, {0.7, -0.2, 0.3}, 0.1},
      {"translation alone", {0.5, -1, 2}, {1, 1, 1}, {9, 9, 9}, {0, 0, 0}, {0.5, -1, 2}, 0.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Set("moved", "Translation", {c.translation.x(), c.translation.y(), c.translation.z()});
    Set("moved", "Scale", {c.scale.x(), c.scale.y(), c.scale.z()});
    Set("moved", "Pivot", {c.pivot.x(), c.pivot.y(), c.pivot.z()});
    const auto moved = Moved();
    ASSERT_TRUE(moved);
    ExpectNear(moved->indexToWorld(c.voxel), c.world);
    // The sphere's voxel size of 0.1 grows with the scale, to 0.2 at scale 2, because the voxels
    // themselves are not resampled.
    ExpectNear(moved->voxelSize(), openvdb::Vec3d(c.voxelSize));
    // Voxels and metadata are the input's.
    EXPECT_NE(moved, Input());
    EXPECT_EQ(moved->activeVoxelCount(), Input()->activeVoxelCount());
    // Same topology means the same tree nodes and active states, which resampling would not
    // preserve.
    EXPECT_TRUE(moved->tree().hasSameTopology(Input()->tree()));
    EXPECT_EQ(moved->getName(), "PlatonicSphere");
    EXPECT_EQ(moved->getGridClass(), openvdb::GRID_LEVEL_SET);
  }
}

TEST_F(TransformTest, MapsAreReducedToTheirSimplestType) {
  // OpenVDB picks specialised code by map type, so a general affine map would work but lose that.
  // In the first row the pivot cancels out at scale 1, leaving no translation. In the last, the
  // translation 1 in y is scaled to 2, and the unequal scales rule out the uniform types.
  const struct {
    openvdb::Vec3s translation, scale, pivot;
    openvdb::Name mapType;
  } cases[] = {
      {{0, 0, 0}, {1, 1, 1}, {2, 3, 4}, openvdb::math::UniformScaleMap::mapType()},
      {{1, 0, 0}, {2, 2, 2}, {0, 0, 0}, openvdb::math::UniformScaleTranslateMap::mapType()},
      {{0, 0, 0}, {1, 2, 3}, {0, 0, 0}, openvdb::math::ScaleMap::mapType()},
      {{0, 1, 0}, {1, 2, 3}, {0, 0, 0}, openvdb::math::ScaleTranslateMap::mapType()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mapType);
    Set("moved", "Translation", {c.translation.x(), c.translation.y(), c.translation.z()});
    Set("moved", "Scale", {c.scale.x(), c.scale.y(), c.scale.z()});
    Set("moved", "Pivot", {c.pivot.x(), c.pivot.y(), c.pivot.z()});
    const auto moved = Moved();
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->transform().baseMap()->type(), c.mapType);
  }
}

TEST_F(TransformTest, ANegativeScaleMirrorsTheSurface) {
  // The sphere is moved off the origin because a centred one would be its own mirror image and
  // prove nothing. Its surface spans x from -0.5 to 1.5 before, and from -1.5 to 0.5 after.
  Set("sphere", "Center", {0.5, 0, 0});
  Set("moved", "Scale", {-1, 1, 1});
  const auto moved = Moved();
  ASSERT_TRUE(moved);
  // Outside the narrow band a level set holds its background, the value expected of points far
  // from the surface.
  const float outside = moved->background();
  openvdb::tools::GridSampler<openvdb::FloatGrid, openvdb::tools::BoxSampler> sampler(*moved);
  // The sphere about (0.5, 0, 0) becomes the sphere about (-0.5, 0, 0).
  EXPECT_NEAR(sampler.wsSample(openvdb::Vec3d(0.5, 0, 0)), 0.0, 0.02);
  EXPECT_NEAR(sampler.wsSample(openvdb::Vec3d(-1.5, 0, 0)), 0.0, 0.02);
  EXPECT_NEAR(sampler.wsSample(openvdb::Vec3d(-0.5, 1, 0)), 0.0, 0.02);
  // The mirrored centre must be negative: mirroring swaps positions, not inside and outside.
  EXPECT_LT(sampler.wsSample(openvdb::Vec3d(-0.5, 0, 0)), 0.0f);
  // The surface passed through this point before the mirroring. Now it is a full unit, or ten
  // voxels, away from the surface and beyond the band, so the sample is exactly the background.
  EXPECT_EQ(sampler.wsSample(openvdb::Vec3d(1.5, 0, 0)), outside);
}

TEST_F(TransformTest, ASingularMatrixGivesAWarningAndTheUntransformedCopy) {
  // A scale of 0 in y flattens the grid into a plane, which makes the determinant 0 and the matrix
  // impossible to invert.
  Set("moved", "Scale", {1, 0, 1});
  TakeLog();
  const auto moved = Moved();
  const auto log = TakeLog();
  ASSERT_TRUE(moved);
  EXPECT_EQ(CountLines(log, 4, kSingular), 1) << LogText(log);
  // The copy is named, stamped and timed as after success.
  EXPECT_EQ(CountLinesStartingWith(log, 8, kStamped), 1) << LogText(log);
  EXPECT_EQ(CountLinesStartingWith(log, 8, "[VDB][TRANSFORM]: Done in="), 1) << LogText(log);
  EXPECT_NE(moved, Input());
  EXPECT_TRUE(SameGrid(*moved, *Input()));
  EXPECT_NE(Stamp(), 0u);
  // Not tried again until an input changes.
  Moved();
  EXPECT_EQ(CountLines(TakeLog(), 8, kUnchanged), 1);
}

TEST_F(TransformTest, TheInputIsNeverChanged) {
  const auto input = Input();
  // The sphere is evaluated alone so that the snapshot is taken before the transform node has run.
  // It must be a deep copy, since a second pointer to the same grid would change along with it.
  Evaluate({"sphere.outVDBGrid"});
  const auto before = Grid("sphere.outVDBGrid")->deepCopyGrid();
  Set("moved", "Translation", {1, 2, 3});
  Set("moved", "Scale", {-2, 0.5, 3});
  Set("moved", "Pivot", {0.3, 0.2, 0.1});
  ASSERT_TRUE(Moved());
  EXPECT_TRUE(SameGrid(*Grid("sphere.outVDBGrid"), *before));
  // A shared transform object would let a later change to one grid's placement move the other.
  EXPECT_NE(Moved()->transformPtr(), Grid("sphere.outVDBGrid")->transformPtr());
}

TEST_F(TransformTest, EachInputTakesPartInTheChangeTest) {
  Set("moved", "Scale", {2, 2, 2});
  ASSERT_TRUE(Moved());
  // Drops the lines of the first computation, so the next evaluation must account for the one "no
  // changes" line.
  TakeLog();
  const auto same = Moved();
  EXPECT_EQ(CountLines(TakeLog(), 8, kUnchanged), 1);
  const std::uint32_t stamp = Stamp();
  EXPECT_EQ(Moved(), same);
  EXPECT_EQ(Stamp(), stamp);

  // The changes build on each other, and each row alters a single input. The scale row touches z
  // alone, so comparing fewer than three components would miss it.
  const struct {
    const char* node;
    const char* port;
    host::Json value;
  } changes[] = {
      {"moved", "Translation", {0, 0, 0.25}},
      {"moved", "Scale", {2, 2, 2.5}},
      {"moved", "Pivot", {0.5, 0, 0}},
      {"sphere", "Radius", 1.5},  // a new upstream stamp
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(std::string(change.node) + "." + change.port);
    // Holding the old grid keeps it in memory, so a new grid cannot land at the same address and
    // pass for the old one.
    const auto before = Grid("moved.outVDBGrid");
    const std::uint32_t beforeStamp = Stamp();
    Set(change.node, change.port, change.value);
    TakeLog();
    const auto after = Moved();
    EXPECT_EQ(CountLinesStartingWith(TakeLog(), 8, kStamped), 1);
    EXPECT_NE(after, before);
    EXPECT_NE(Stamp(), beforeStamp);
  }
}

TEST_F(TransformTest, AGridOfAnotherTypeIsRefusedAndThePreviousResultStays) {
  const auto first = Moved();
  ASSERT_TRUE(first);
  const std::uint32_t stamp = Stamp();
  Add("labels", "VDB_CreateGrid");
  // A vector background gives a vector grid, which the node does not take.
  Set("labels", "BackgroundValue", host::Json::parse(R"({"vector3": [1, 2, 3]})"));
  Wire("moved", "inVDBGrid", "labels.outVDBGrid");
  TakeLog();
  // The earlier float grid is still on the port, so the cast inside Moved succeeds even though the
  // input is now a vector grid.
  EXPECT_EQ(Moved(), first);
  const auto log = TakeLog();
  EXPECT_EQ(CountLines(log, 4, "[VDB][TRANSFORM]: Invalid grid data type! Float only allowed!"), 1) << LogText(log);
  EXPECT_EQ(CountLinesStartingWith(log, 8, kStamped), 0) << LogText(log);
  EXPECT_EQ(Stamp(), stamp);
}

TEST_F(TransformTest, AnEmptyInputIsReported) {
  Set("moved", "inVDBGrid", nullptr);
  TakeLog();
  // Nothing was evaluated before, so there is no earlier result that could hide the missing
  // output.
  EXPECT_FALSE(Moved());
  EXPECT_EQ(CountLines(TakeLog(), 8, "[VDB][TRANSFORM]: Empty levelset grid on input"), 1);
}

}  // namespace
}  // namespace tessarine::testing
