#include "voxel_coordinate.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace tessarine {

namespace {

constexpr double kLowest = static_cast<double>(std::numeric_limits<std::int32_t>::min());
constexpr double kHighest = static_cast<double>(std::numeric_limits<std::int32_t>::max());

// Whole numbers of this size are exact in a double, so the tests below are
// exact too.
bool InRange(double whole, int below, int above) { return whole - below >= kLowest && whole + above <= kHighest; }

}  // namespace

std::optional<openvdb::Coord> TruncatedVoxel(const openvdb::Vec3d& indexPoint, int margin) {
  openvdb::Coord voxel;
  for (int axis = 0; axis < 3; ++axis) {
    const double component = indexPoint[axis];
    if (!std::isfinite(component)) return std::nullopt;
    const double whole = std::trunc(component);
    if (!InRange(whole, margin, margin)) return std::nullopt;
    voxel[axis] = static_cast<std::int32_t>(whole);
  }
  return voxel;
}

bool CanBoxSample(const openvdb::Vec3d& indexPoint) {
  // floor(x) >= lowest exactly when x >= lowest, and floor(x) + 1 <= highest
  // exactly when x < highest; a NaN fails both comparisons. This runs for
  // every sample, so it stays two comparisons per component.
  for (int axis = 0; axis < 3; ++axis) {
    const double component = indexPoint[axis];
    if (!(component >= kLowest && component < kHighest)) return false;
  }
  return true;
}

std::optional<openvdb::Coord> VoxelAtPosition(const openvdb::math::Transform& transform, bool indexSpace,
                                              const openvdb::Vec3s& position, int margin) {
  const openvdb::Vec3d point(position);
  return TruncatedVoxel(indexSpace ? point : transform.worldToIndex(point), margin);
}

}  // namespace tessarine
