// The grid sources' last step on the level set they made: turned into a fog
// volume when asked (interior 1, falling off to 0 across the exterior band),
// else marked a level set.
#pragma once

#include <cfloat>

#include <openvdb/openvdb.h>
#include <openvdb/tools/LevelSetUtil.h>

namespace tessarine {

inline void MakeFogVolumeOrLevelSet(openvdb::FloatGrid& grid, bool fog) {
  if (fog) {
    openvdb::tools::sdfToFogVolume(grid, FLT_MAX);
    grid.setGridClass(openvdb::GRID_FOG_VOLUME);
  } else {
    grid.setGridClass(openvdb::GRID_LEVEL_SET);
  }
}

}  // namespace tessarine
