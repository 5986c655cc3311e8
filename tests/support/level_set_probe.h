// Where a level set's surface lies along a line of voxels, for tests of the
// nodes that move surfaces.
#pragma once

#include <cmath>
#include <limits>

#include <openvdb/openvdb.h>

namespace tessarine::testing {

// The world position, along `axis`, of the first sign change met walking the
// voxels from index `from` to index `to` on that axis through the index-space
// origin of the other two; linear between the two voxels. NaN without one.
inline double SurfaceAlongAxis(const openvdb::FloatGrid& grid, int axis, int from, int to) {
  const auto accessor = grid.getConstAccessor();
  const int step = from <= to ? 1 : -1;
  auto at = [&](int i) {
    openvdb::Coord ijk(0, 0, 0);
    ijk[axis] = i;
    return ijk;
  };
  for (int i = from; i != to; i += step) {
    const float a = accessor.getValue(at(i));
    const float b = accessor.getValue(at(i + step));
    if ((a <= 0.0f) == (b <= 0.0f)) continue;
    const double fraction = double(a) / (double(a) - double(b));
    const double index = i + step * fraction;
    openvdb::Vec3d position(0.0);
    position[axis] = index;
    return grid.indexToWorld(position)[axis];
  }
  return std::numeric_limits<double>::quiet_NaN();
}

// Every active value, voxels and tiles, of `a` equals `b`'s at the same place
// plus `offset`, and both have the same active voxel count.
inline bool ValuesOffsetBy(const openvdb::FloatGrid& a, const openvdb::FloatGrid& b, float offset) {
  if (a.activeVoxelCount() != b.activeVoxelCount()) return false;
  const auto accessor = a.getConstAccessor();
  for (auto value = b.tree().cbeginValueOn(); value; ++value)
    if (accessor.getValue(value.getCoord()) != *value + offset || !accessor.isValueOn(value.getCoord())) return false;
  return true;
}

}  // namespace tessarine::testing
