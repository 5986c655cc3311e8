// The index space a grid can hold: voxel coordinates are 32-bit integers, and
// OpenVDB's tools add node sizes and band widths to them, so a position is
// placed only well inside that range. A value that is not finite is never
// placed: converting it to a coordinate is undefined.
#pragma once

#include <cmath>

#include <openvdb/openvdb.h>

namespace tessarine {

// Positions reach at most this far from the origin, in voxels: 2^31 less the
// size of the largest node (4096 voxels) and a margin for the band.
constexpr double kPlaceableIndexRange = 2147483648.0 - 65536.0;

// True when every point within `reachVoxels` of `indexPosition` lies inside
// the placeable range, and both are finite.
inline bool CanBePlacedInIndexSpace(const openvdb::Vec3d& indexPosition, double reachVoxels) {
  if (!(reachVoxels >= 0.0) || !std::isfinite(reachVoxels)) return false;
  for (int axis = 0; axis < 3; ++axis)
    if (!(std::fabs(indexPosition[axis]) + reachVoxels < kPlaceableIndexRange)) return false;
  return true;
}

}  // namespace tessarine
