#include "core/level_set_rebuild.h"

#include <openvdb/tools/LevelSetRebuild.h>

#include "core/band_width.h"

namespace tessarine {

namespace {

template <typename GridT>
typename GridT::Ptr Rebuild(const GridT& grid, const RebuildSettings& settings) {
  // OpenVDB takes any width as given: a width below one voxel leaves voxels the
  // surface cuts outside the band, and a width that is not a number gives an
  // empty grid without a word.
  const float exterior = RaiseBandWidth(settings.exteriorVoxels);
  const float interior = RaiseBandWidth(settings.interiorVoxels);
  typename GridT::Ptr result =
      openvdb::tools::levelSetRebuild(grid, settings.isovalue, exterior, interior, settings.transform);
  result->setGridClass(openvdb::GRID_LEVEL_SET);
  return result;
}

}  // namespace

openvdb::FloatGrid::Ptr RebuildLevelSet(const openvdb::FloatGrid& grid, const RebuildSettings& settings) {
  return Rebuild(grid, settings);
}

openvdb::DoubleGrid::Ptr RebuildLevelSet(const openvdb::DoubleGrid& grid, const RebuildSettings& settings) {
  return Rebuild(grid, settings);
}

}  // namespace tessarine
