// Reading grids at positions: truncation, box sampling, the string lookup,
// gradients, and positions that have no voxel.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <openvdb/tools/LevelSetSphere.h>

#include "core/voxel_coordinate.h"
#include "nodes/access/position_sampler.h"
#include "support/sample_grids.h"

namespace tessarine {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Every voxel apart from the four written here reads as `background`. The stored values are
// distinct, so a result tells which voxel was read. The one at (0, 1, -1) has a negative
// coordinate, which lets a test tell truncation from flooring.
openvdb::FloatGrid::Ptr FloatGridWithVoxels(double voxelSize, float background = -1.0f) {
  auto grid = openvdb::FloatGrid::create(background);
  grid->setTransform(openvdb::math::Transform::createLinearTransform(voxelSize));
  auto accessor = grid->getAccessor();
  accessor.setValue(openvdb::Coord(0, 0, 0), 10.0f);
  accessor.setValue(openvdb::Coord(1, 0, 0), 20.0f);
  accessor.setValue(openvdb::Coord(0, 1, -1), 30.0f);
  accessor.setValue(openvdb::Coord(2, 0, 0), 40.0f);
  return grid;
}

// Flooring would turn (-0.5, 1.9, -1.9) into (-1, 1, -2), and rounding would turn its 1.9 into 2.
// The last case covers both ends of the int32 range: 2147483647.9 lies above the largest integer
// but still truncates to it, so it has a voxel.
TEST(VoxelCoordinateTest, TruncatesTowardZero) {
  const struct {
    openvdb::Vec3d point;
    openvdb::Coord voxel;
  } cases[] = {
      {{-0.5, 1.9, -1.9}, {0, 1, -1}},
      {{2.999, 0.0, -0.0}, {2, 0, 0}},
      {{-2147483648.0, 2147483647.9, 0.0}, {std::numeric_limits<std::int32_t>::min(), 2147483647, 0}},
  };
  for (const auto& c : cases) {
    const auto voxel = TruncatedVoxel(c.point);
    // An assertion that ends the test is needed here, since the next line dereferences the result.
    ASSERT_TRUE(voxel) << c.point;
    EXPECT_EQ(*voxel, c.voxel) << c.point;
  }
}

// The margin narrows the accepted range at both ends, leaving room for neighbours that many voxels
// away. 2147483647 fits on its own but is refused with margin 1, because its upper neighbour would
// be 2147483648.
TEST(VoxelCoordinateTest, NoVoxelForNumbersThatDoNotFit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    openvdb::Vec3d point;
    int margin;
  } cases[] = {
      {{nan, 0, 0}, 0},           {{0, inf, 0}, 0},          {{0, 0, -inf}, 0},
      {{1e30, 0, 0}, 0},          {{0, -1e30, 0}, 0},        {{2147483648.0, 0, 0}, 0},
      {{-2147483649.0, 0, 0}, 0}, {{2147483647.0, 0, 0}, 1}, {{0, -2147483648.0, 0}, 1},
  };
  for (const auto& c : cases) EXPECT_FALSE(TruncatedVoxel(c.point, c.margin)) << c.point << " margin " << c.margin;
  // The neighbours of the last voxels inside the range still fit.
  EXPECT_TRUE(TruncatedVoxel({2147483646.0, -2147483647.0, 0.0}, 1));
}

// The stencil runs from the floor of each coordinate to the floor plus one. For 2147483646.5 that
// is 2147483646 and 2147483647, which both fit. -2147483648.5 is refused because it floors to
// -2147483649, although truncation would bring it back into range.
TEST(VoxelCoordinateTest, BoxSampleNeedsTheWholeStencilInRange) {
  EXPECT_TRUE(CanBoxSample({2147483646.5, -2147483648.0, 0.0}));
  EXPECT_FALSE(CanBoxSample({2147483647.0, 0.0, 0.0}));  // floor + 1 is past the end
  EXPECT_FALSE(CanBoxSample({0.0, -2147483648.5, 0.0}));
  EXPECT_FALSE(CanBoxSample({0.0, 0.0, std::numeric_limits<double>::quiet_NaN()}));
}

// The voxel size of 0.5 must not affect index-space positions: x = 2.999 reads voxel 2, whereas
// treating it as a world position would lead to index 5.998. In the third read, rounding 0.7 would
// move y to 1 and miss the 20.
TEST(PositionSamplerTest, IndexSpaceReadsTheTruncatedVoxel) {
  const auto grid = FloatGridWithVoxels(0.5);
  PositionSampler<openvdb::FloatGrid> sampler(*grid, /*indexSpace=*/true);
  EXPECT_EQ(sampler.Value({-0.5f, 1.9f, -1.9f}), 30.0f);
  EXPECT_EQ(sampler.Value({2.999f, 0.0f, 0.0f}), 40.0f);
  EXPECT_EQ(sampler.Value({1.5f, 0.7f, -0.2f}), 20.0f);
  EXPECT_EQ(sampler.Value({5.0f, 5.0f, 5.0f}), -1.0f);  // no voxel there: the background
}

TEST(PositionSamplerTest, WorldSpaceBoxSamples) {
  const auto grid = FloatGridWithVoxels(1.0, 0.0f);
  PositionSampler<openvdb::FloatGrid> sampler(*grid, /*indexSpace=*/false);
  EXPECT_EQ(sampler.Value({1.0f, 0.0f, 0.0f}), 20.0f);  // a voxel centre
  EXPECT_EQ(sampler.Value({0.5f, 0.0f, 0.0f}), 15.0f);  // halfway between two centres
  // A quarter of the way from 20 to 40: 0.75 * 20 + 0.25 * 40 = 25. These weights are exact in
  // binary, so the comparison needs no tolerance.
  EXPECT_EQ(sampler.Value({1.25f, 0.0f, 0.0f}), 25.0f);
}

// On a grid with an offset, or a rotation and an offset, world positions go
// through the whole map: the box sample of a linear field is the field's
// value, its central differences point along the field's slope.
TEST(PositionSamplerTest, WorldPositionsGoThroughTheWholeTransform) {
  using namespace tessarine::testing;
  const openvdb::Vec3d slope = LinearFieldSlope().unit();
  for (const auto& transform : PlacedTransforms()) {
    SCOPED_TRACE(transform->baseMap()->str());
    const auto grid = MakeLinearFieldGrid(transform);
    PositionSampler<openvdb::FloatGrid> sampler(*grid, /*indexSpace=*/false);
    for (const openvdb::Vec3d index : {openvdb::Vec3d(0.3, -2.6, 4.1), openvdb::Vec3d(-5.5, 3.25, -1.75),
                                       openvdb::Vec3d(7.9, 0.05, -8.4)}) {
      const openvdb::Vec3s position(transform->indexToWorld(index));
      SCOPED_TRACE(::testing::Message() << "at " << position);
      // Evaluated at the position after its rounding to float, so that rounding does not count as
      // a sampling error. Trilinear interpolation reproduces a linear field, so the tolerances
      // only have to absorb floating-point error.
      const double expected = LinearField(openvdb::Vec3d(position));
      EXPECT_NEAR(sampler.Value(position), expected, 1e-4);
      const openvdb::Vec3s direction = sampler.Direction(position);
      const openvdb::Vec3s vector = sampler.SdfVector(position);
      for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(direction[axis], slope[axis], 1e-3);
        // The vector is the unit direction times the negated value: where the field is positive it
        // points down the slope, where negative up the slope.
        EXPECT_NEAR(vector[axis], -expected * slope[axis], 1e-3);
      }
    }
  }
}

// Halfway between two voxels each component is averaged: (0, 2, 4) and (2, 4, 8) give (1, 3, 6),
// and the integers 10 and 20 give 15. The bool grid is read only at voxel centres, one set and one
// left at the background.
TEST(PositionSamplerTest, OtherValueTypesAreSampledWithTheirOwnArithmetic) {
  auto vectors = openvdb::Vec3SGrid::create();
  vectors->tree().setValue(openvdb::Coord(0, 0, 0), openvdb::Vec3s(0, 2, 4));
  vectors->tree().setValue(openvdb::Coord(1, 0, 0), openvdb::Vec3s(2, 4, 8));
  PositionSampler<openvdb::Vec3SGrid> vectorSampler(*vectors, false);
  EXPECT_EQ(vectorSampler.Value({0.5f, 0.0f, 0.0f}), openvdb::Vec3s(1, 3, 6));

  auto integers = openvdb::Int32Grid::create();
  integers->tree().setValue(openvdb::Coord(0, 0, 0), 10);
  integers->tree().setValue(openvdb::Coord(1, 0, 0), 20);
  PositionSampler<openvdb::Int32Grid> integerSampler(*integers, false);
  EXPECT_EQ(integerSampler.Value({0.5f, 0.0f, 0.0f}), 15);
  EXPECT_EQ(integerSampler.Value({1.0f, 0.0f, 0.0f}), 20);

  auto bools = openvdb::BoolGrid::create(false);
  bools->tree().setValue(openvdb::Coord(0, 0, 0), true);
  PositionSampler<openvdb::BoolGrid> boolSampler(*bools, false);
  EXPECT_TRUE(boolSampler.Value({0.0f, 0.0f, 0.0f}));
  EXPECT_FALSE(boolSampler.Value({3.0f, 0.0f, 0.0f}));
}

// Strings truncate in world space too, where numeric grids are box sampled. Index 2.9 shows the
// difference from a nearest-voxel lookup, which would return "three".
TEST(PositionSamplerTest, StringsAreLookedUpNotInterpolated) {
  auto strings = StringGrid::create("");
  strings->setTransform(openvdb::math::Transform::createLinearTransform(0.5));
  strings->tree().setValue(openvdb::Coord(2, 0, 0), "two");
  strings->tree().setValue(openvdb::Coord(3, 0, 0), "three");
  PositionSampler<StringGrid> world(*strings, false);
  EXPECT_EQ(world.Value({1.2f, 0.0f, 0.0f}), "two");  // index (2.4, 0, 0)
  EXPECT_EQ(world.Value({1.45f, 0.0f, 0.0f}), "two");  // index 2.9 truncates to 2
  PositionSampler<StringGrid> index(*strings, true);
  EXPECT_EQ(index.Value({3.7f, 0.0f, 0.0f}), "three");
}

// The three positions lie about 0.15 outside, 0.07 inside and 0.04 inside the surface, well within
// the 0.3 band where the stored distance still varies.
TEST(PositionSamplerTest, SphereGradientPointsOutwardAndReachesTheSurface) {
  constexpr float radius = 2.0f;
  const auto sphere = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(radius, openvdb::Vec3f(0.0f), 0.1f, 3.0f);
  for (bool indexSpace : {false, true}) {
    SCOPED_TRACE(indexSpace ? "index space" : "world space");
    PositionSampler<openvdb::FloatGrid> sampler(*sphere, indexSpace);
    for (const openvdb::Vec3s world : {openvdb::Vec3s(2.15f, 0.0f, 0.0f), openvdb::Vec3s(1.3f, 1.3f, 0.6f),
                                       openvdb::Vec3s(0.0f, -1.9f, -0.5f)}) {
      // Ten voxels span one world unit at voxel size 0.1, and the sphere's transform has no
      // offset, so scaling alone converts the position.
      const openvdb::Vec3s p = indexSpace ? world * 10.0f : world;
      const openvdb::Vec3s direction = sampler.Direction(p);
      EXPECT_NEAR(direction.length(), 1.0f, 1e-5f);
      EXPECT_GT(direction.dot(world.unitSafe()), 0.95f) << world;
      // The stored distance is in world units, so adding the vector to a position gives a surface
      // point only in world space. From x = 2.15 the vector is about -0.15 along x and ends at
      // radius 2.
      if (!indexSpace) {
        const openvdb::Vec3s onSurface = world + sampler.SdfVector(p);
        EXPECT_NEAR(onSurface.length(), radius, 0.02f) << world;
      }
    }
  }
}

// With equal values on both sides the differences are zero, and the result must be zero rather
// than a division by zero length. The vector is zero as well, even though the value itself is 3.
TEST(PositionSamplerTest, ConstantRegionGivesZeroVectors) {
  auto grid = openvdb::FloatGrid::create(3.0f);
  for (bool indexSpace : {false, true}) {
    PositionSampler<openvdb::FloatGrid> sampler(*grid, indexSpace);
    EXPECT_EQ(sampler.Direction({1.0f, 2.0f, 3.0f}), openvdb::Vec3s(0.0f));
    EXPECT_EQ(sampler.SdfVector({1.0f, 2.0f, 3.0f}), openvdb::Vec3s(0.0f));
  }
}

TEST(PositionSamplerTest, TinyDifferencesAreNotNormalised) {
  auto grid = openvdb::FloatGrid::create(0.0f);
  grid->tree().setValue(openvdb::Coord(1, 0, 0), 5e-8f);
  PositionSampler<openvdb::FloatGrid> sampler(*grid, true);
  // The raw difference between the two neighbours, 5e-8 - 0, comes back unchanged: neither scaled
  // to unit length nor halved as a central difference often is.
  EXPECT_EQ(sampler.Direction({0.0f, 0.0f, 0.0f}), openvdb::Vec3s(5e-8f, 0.0f, 0.0f));
  // The same sampler must see this later write. The difference is now 2, long enough to be
  // normalised to 1.
  grid->tree().setValue(openvdb::Coord(1, 0, 0), 2.0f);
  EXPECT_EQ(sampler.Direction({0.0f, 0.0f, 0.0f}), openvdb::Vec3s(1.0f, 0.0f, 0.0f));
}

// The x voxel size is 1.0, so a step along y covers two voxels of 0.5 and lands on index 2, where
// the 8 is. A step of y's own voxel size would stop at index 1 and find no difference.
TEST(PositionSamplerTest, WorldGradientStepsByTheXVoxelSizeOnEveryAxis) {
  auto grid = openvdb::FloatGrid::create(0.0f);
  openvdb::math::Mat4d scale;
  scale.setToScale(openvdb::Vec3d(1.0, 0.5, 0.5));
  grid->setTransform(openvdb::math::Transform::createLinearTransform(scale));
  // A value only at y index 2: one x voxel size (1.0) above y = 0 in world space.
  grid->tree().setValue(openvdb::Coord(0, 2, 0), 8.0f);
  PositionSampler<openvdb::FloatGrid> sampler(*grid, false);
  EXPECT_EQ(sampler.Direction({0.0f, 0.0f, 0.0f}), openvdb::Vec3s(0.0f, 1.0f, 0.0f));
}

TEST(PositionSamplerTest, PositionsWithoutAVoxelReadTheBackgroundAndZeroVectors) {
  const auto grid = FloatGridWithVoxels(1.0, -1.0f);
  // The last entry is 2^31, the first float above the int32 range, since 2147483647 has no exact
  // float form. The voxel size of 1 makes the positions equally out of range in both spaces.
  const openvdb::Vec3s positions[] = {
      {kNaN, 0.0f, 0.0f}, {0.0f, kInf, 0.0f}, {0.0f, 0.0f, -kInf}, {1e30f, 0.0f, 0.0f}, {0.0f, -1e30f, 0.0f},
      {2147483648.0f, 0.0f, 0.0f},
  };
  for (bool indexSpace : {false, true}) {
    PositionSampler<openvdb::FloatGrid> sampler(*grid, indexSpace);
    for (const openvdb::Vec3s& p : positions) {
      EXPECT_EQ(sampler.Value(p), -1.0f) << p;
      EXPECT_EQ(sampler.Direction(p), openvdb::Vec3s(0.0f)) << p;
      EXPECT_EQ(sampler.SdfVector(p), openvdb::Vec3s(0.0f)) << p;
    }
  }
  auto strings = StringGrid::create("unset");
  PositionSampler<StringGrid> world(*strings, false);
  EXPECT_EQ(world.Value({kNaN, 0.0f, 0.0f}), "");
}

// The lowest int32 x is a valid voxel to read, but the gradient also needs x - 1, which no
// coordinate can hold, so the direction is zero. -2^31 is exact in float, so the position names
// precisely this voxel.
TEST(PositionSamplerTest, TheLastVoxelHasAValueButNoGradient) {
  auto grid = openvdb::FloatGrid::create(0.0f);
  const openvdb::Coord last(std::numeric_limits<std::int32_t>::min(), 0, 0);
  grid->tree().setValue(last, 7.0f);
  PositionSampler<openvdb::FloatGrid> sampler(*grid, true);
  EXPECT_EQ(sampler.Value({-2147483648.0f, 0.0f, 0.0f}), 7.0f);
  EXPECT_EQ(sampler.Direction({-2147483648.0f, 0.0f, 0.0f}), openvdb::Vec3s(0.0f));
}

}  // namespace
}  // namespace tessarine
