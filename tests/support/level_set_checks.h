// Checks of level sets against the analytic signed distance of a sphere.
#pragma once

#include <string>

#include <gtest/gtest.h>
#include <openvdb/openvdb.h>

namespace tessarine::testing {

// The value at points on the three axes through `center`, just inside, on and
// just outside the sphere's surface, is within `tolerance` (default: a voxel
// of the grid) of the signed distance to the sphere at the voxel it falls in.
template <typename GridT>
void ExpectSphereDistance(const GridT& grid, const openvdb::Vec3d& center, double radius, double tolerance = -1.0) {
  const double voxel = grid.voxelSize()[0];
  if (tolerance < 0.0) tolerance = voxel;
  auto acc = grid.getConstAccessor();
  for (int axis = 0; axis < 3; ++axis) {
    for (double offset : {-voxel, -0.5 * voxel, 0.0, 0.5 * voxel, voxel}) {
      for (double side : {-1.0, 1.0}) {
        openvdb::Vec3d world = center;
        world[axis] += side * (radius + offset);
        const openvdb::Coord ijk = grid.transform().worldToIndexCellCentered(world);
        const double expected = (grid.transform().indexToWorld(ijk) - center).length() - radius;
        SCOPED_TRACE(::testing::Message() << "axis " << axis << " at " << world);
        EXPECT_NEAR(double(acc.getValue(ijk)), expected, tolerance);
      }
    }
  }
}

// The value at the voxel a world position falls in.
template <typename GridT>
typename GridT::ValueType ValueAt(const GridT& grid, const openvdb::Vec3d& world) {
  return grid.tree().getValue(grid.transform().worldToIndexCellCentered(world));
}

}  // namespace tessarine::testing
