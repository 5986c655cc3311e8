// The shared level-set rebuild: surfaces land where the input's isosurface
// is, band widths are floored, and the target transform is honoured.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/LevelSetUtil.h>

#include "core/level_set_rebuild.h"

namespace tessarine {
namespace {

constexpr float kRadius = 1.0f;
constexpr float kVoxel = 0.1f;

template <typename GridT>
typename GridT::Ptr Sphere() {
  return openvdb::tools::createLevelSetSphere<GridT>(kRadius, openvdb::Vec3f(0.0f), kVoxel, 3.0f);
}

// Checks that `grid` is a signed distance to a sphere of `radius` about the
// origin: the value at points on the three axes, in and out of the surface,
// is within a voxel of the analytic distance.
template <typename GridT>
void ExpectSphereDistance(const GridT& grid, double radius) {
  const double voxel = grid.voxelSize()[0];
  auto acc = grid.getConstAccessor();
  for (int axis = 0; axis < 3; ++axis) {
    for (double offset : {-voxel, -0.5 * voxel, 0.0, 0.5 * voxel, voxel}) {
      for (double side : {-1.0, 1.0}) {
        openvdb::Vec3d world(0.0);
        world[axis] = side * (radius + offset);
        const openvdb::Coord ijk = grid.transform().worldToIndexCellCentered(world);
        const double expected = grid.transform().indexToWorld(ijk).length() - radius;
        SCOPED_TRACE(::testing::Message() << "axis " << axis << " at " << world);
        EXPECT_NEAR(double(acc.getValue(ijk)), expected, voxel);
      }
    }
  }
}

TEST(LevelSetRebuildTest, LevelSetKeepsItsZeroSurface) {
  openvdb::initialize();
  auto sphere = Sphere<openvdb::FloatGrid>();
  auto rebuilt = RebuildLevelSet(*sphere, RebuildSettings{});
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(rebuilt->getGridClass(), openvdb::GRID_LEVEL_SET);
  EXPECT_EQ(rebuilt->transform(), sphere->transform());
  EXPECT_NEAR(rebuilt->background(), 3.0f * kVoxel, 1e-6f);
  ExpectSphereDistance(*rebuilt, kRadius);
}

TEST(LevelSetRebuildTest, FogVolumeSurfaceAtHalfDensity) {
  openvdb::initialize();
  auto fog = Sphere<openvdb::FloatGrid>();
  // Density rises from 0 at the surface to 1 three voxels inside it, so 0.5
  // lies one and a half voxels inside the sphere.
  openvdb::tools::sdfToFogVolume(*fog, std::numeric_limits<float>::max());
  RebuildSettings settings;
  settings.isovalue = 0.5f;
  auto rebuilt = RebuildLevelSet(*fog, settings);
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(rebuilt->getGridClass(), openvdb::GRID_LEVEL_SET);
  ExpectSphereDistance(*rebuilt, kRadius - 1.5 * kVoxel);
}

TEST(LevelSetRebuildTest, DoubleGridOntoAnotherTransform) {
  openvdb::initialize();
  auto sphere = Sphere<openvdb::DoubleGrid>();
  auto target = openvdb::math::Transform::createLinearTransform(0.05);
  target->postTranslate(openvdb::Vec3d(0.013, -0.02, 0.031));
  RebuildSettings settings;
  settings.transform = target.get();
  settings.exteriorVoxels = 2.0f;
  auto rebuilt = RebuildLevelSet(*sphere, settings);
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(rebuilt->transform(), *target);
  EXPECT_NE(std::addressof(rebuilt->transform()), target.get());
  EXPECT_NEAR(rebuilt->background(), 2.0 * 0.05, 1e-9);
  ExpectSphereDistance(*rebuilt, kRadius);
}

TEST(LevelSetRebuildTest, NarrowWidthsAreRaisedToTheNarrowestBand) {
  openvdb::initialize();
  auto sphere = Sphere<openvdb::FloatGrid>();
  const float narrowest = 1.000001f * kVoxel;
  const struct {
    float width;
    float band;  // world units
  } cases[] = {{0.0f, narrowest},
               {-1.0f, narrowest},
               {std::numeric_limits<float>::quiet_NaN(), narrowest},
               {0.5f, narrowest},
               {2.5f, 2.5f * kVoxel}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "width " << c.width);
    RebuildSettings settings;
    settings.exteriorVoxels = c.width;
    settings.interiorVoxels = c.width;
    auto rebuilt = RebuildLevelSet(*sphere, settings);
    ASSERT_TRUE(rebuilt);
    EXPECT_NEAR(rebuilt->background(), c.band, 1e-6f);
    EXPECT_GT(rebuilt->activeVoxelCount(), 0u);
    // The interior band reaches as far in as the exterior one reaches out.
    float lowest = 0.0f;
    for (auto it = rebuilt->cbeginValueOn(); it; ++it) lowest = std::min(lowest, *it);
    EXPECT_GE(lowest, -c.band - 1e-6f);
    EXPECT_LT(lowest, -0.5f * kVoxel);
    ExpectSphereDistance(*rebuilt, kRadius);
  }
}

}  // namespace
}  // namespace tessarine
