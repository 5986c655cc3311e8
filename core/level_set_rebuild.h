// Turns a scalar grid back into a narrow-band level set: the surface at an
// isovalue is meshed and the mesh converted to signed distances on a target
// transform. ChangeGridClass, RebuildLevelSet, ResampleGrid and CSG all end in
// this step and differ only in the isovalue, the band widths and the target.
#pragma once

#include <openvdb/openvdb.h>

#include "core/node_definition.h"

namespace tessarine {

struct RebuildSettings {
  float isovalue = 0.0f;
  // Band widths on each side of the surface, in voxels of the target. A width
  // that is not at least the narrowest band (a number below it, or not a
  // number at all) is raised to it.
  float exteriorVoxels = 3.0f;
  float interiorVoxels = 3.0f;
  // The transform of the grid built; null builds on a copy of the input's.
  const openvdb::math::Transform* transform = nullptr;
};

// The level set of `grid`'s surface at the isovalue, with class level set,
// the widths' background and no name. Throws what OpenVDB throws.
openvdb::FloatGrid::Ptr RebuildLevelSet(const openvdb::FloatGrid& grid, const RebuildSettings& settings);
openvdb::DoubleGrid::Ptr RebuildLevelSet(const openvdb::DoubleGrid& grid, const RebuildSettings& settings);

// About how many active voxels the rebuild of a grid onto voxels of
// `targetVoxelSize` makes: the area of its surface, scaled to the target's
// voxel size, times the new band. A level set's surface is its active voxels
// over its band (twice the background's magnitude, in its own voxels); a grid
// without a band counts as a solid block. For the memory guard, before the
// rebuild; the settings' transform is not looked at.
double EstimateRebuiltVoxels(const openvdb::GridBase& grid, double background,
                             const openvdb::Vec3d& targetVoxelSize, const RebuildSettings& settings);

}  // namespace tessarine

namespace tessarine {

// The longest side of the box a rebuild works through: OpenVDB's mesh
// converter searches, from each leaf at the edge of the band, along the axes
// across the whole box of the grid's nodes, so its time grows with the
// extent (measured: some 5 to 15 seconds for 1e9 voxels of extent with a
// single far voxel beside a small sphere), and a box that reaches the bottom
// of the 32-bit range ends the process.
constexpr double kMaxRebuildExtentVoxels = 134217728.0;  // 2^27

// Asks the memory guard before a rebuild of `grid` onto voxels of
// `targetVoxelSize`: its active voxels' box, counted in target voxels, must
// lie inside the 32-bit range and be no longer than the extent above, and
// the rebuild's peak (EstimateRebuiltVoxels at the rebuild's bytes per voxel,
// plus `extraBytes` that the node holds beside it) must fit under the limit.
// Otherwise logs a warning naming the reason, "kept the previous result", and
// gives false.
bool RebuildFitsInMemory(const NodeSpec& node, const openvdb::GridBase& grid, double background,
                         const openvdb::Vec3d& targetVoxelSize, const RebuildSettings& settings,
                         double extraBytes = 0.0);

}  // namespace tessarine
