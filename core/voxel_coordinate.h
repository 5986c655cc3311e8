// Voxel coordinates of positions that come from ICE data. A position is
// truncated toward zero into a 32-bit voxel coordinate; a position with a
// component that is not finite, or that truncates (or whose stencil reaches)
// outside the 32-bit range, has no voxel. No such number is ever converted
// to an integer.
#pragma once

#include <optional>

#include <openvdb/openvdb.h>

namespace tessarine {

// The voxel of an index-space point: each component truncated toward zero
// (-0.5 gives 0, 1.9 gives 1, -1.9 gives -1). None when a component is not
// finite, or when the truncated coordinate, widened by `margin` voxels on
// either side (the neighbours a gradient reads), leaves the 32-bit range.
std::optional<openvdb::Coord> TruncatedVoxel(const openvdb::Vec3d& indexPoint, int margin = 0);

// True when a trilinear box sample at the index point reads only voxels in
// the 32-bit range: every component finite, its floor and the floor plus one
// inside the range.
bool CanBoxSample(const openvdb::Vec3d& indexPoint);

// The voxel under a position of three floats: in index space the position
// itself truncated, in world space the position widened to double, mapped
// with the grid transform's worldToIndex and then truncated.
std::optional<openvdb::Coord> VoxelAtPosition(const openvdb::math::Transform& transform, bool indexSpace,
                                              const openvdb::Vec3s& position, int margin = 0);

}  // namespace tessarine
