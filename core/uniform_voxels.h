// OpenVDB's level-set tracker, under every level-set advection, morph and
// filter, refuses a grid whose voxels are not cubes; but it throws from its
// constructor after allocating its leaf manager, which is then never freed.
// The nodes test first and throw the same error without the leak.
#pragma once

#include <openvdb/Exceptions.h>
#include <openvdb/Grid.h>

namespace tessarine {

// Throws openvdb::RuntimeError "The transform must have uniform scale for the
// LevelSetTracker to function" when the grid's voxels are not cubes.
inline void RequireUniformVoxels(const openvdb::GridBase& grid) {
  if (grid.hasUniformVoxels()) return;
  OPENVDB_THROW(openvdb::RuntimeError, "The transform must have uniform scale for the LevelSetTracker to function");
}

}  // namespace tessarine
