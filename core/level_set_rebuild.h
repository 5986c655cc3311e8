// Turns a scalar grid back into a narrow-band level set: the surface at an
// isovalue is meshed and the mesh converted to signed distances on a target
// transform. ChangeGridClass, RebuildLevelSet, ResampleGrid and CSG all end in
// this step and differ only in the isovalue, the band widths and the target.
#pragma once

#include <openvdb/openvdb.h>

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

}  // namespace tessarine
