#include "core/level_set_rebuild.h"

#include <openvdb/tools/LevelSetRebuild.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <xsi_value.h>

#include "core/band_width.h"
#include "core/log.h"
#include "core/memory_guard.h"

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

double EstimateRebuiltVoxels(const openvdb::GridBase& grid, double background,
                             const openvdb::Vec3d& targetVoxelSize, const RebuildSettings& settings) {
  const double active = static_cast<double>(grid.activeVoxelCount());
  const openvdb::Vec3d from = grid.voxelSize();
  const openvdb::Vec3d& to = targetVoxelSize;
  // Surface area grows with the square of the ratio of voxel sizes.
  const double volumeRatio = (from.x() / to.x()) * (from.y() / to.y()) * (from.z() / to.z());
  const double areaRatio = std::cbrt(volumeRatio * volumeRatio);
  const double exterior = RaiseBandWidth(settings.exteriorVoxels);
  const double interior = RaiseBandWidth(settings.interiorVoxels);
  const double oldBand = 2.0 * std::abs(background) / from.x();
  // A grid without a band to tell its surface from, a fog volume say, is
  // taken as a solid: the surface of a cube of its active voxels.
  const double surface = (std::isfinite(oldBand) && oldBand >= 1.0 ? active / oldBand
                                                                    : 6.0 * std::cbrt(active) * std::cbrt(active)) *
                         areaRatio;
  // The exterior band grows with its width without end; the interior one
  // stops where the inside is filled, at most a sphere of that surface.
  const double inside = 0.1 * surface * std::sqrt(surface);
  return ShellVoxels(surface, exterior) + std::min(ShellVoxels(surface, interior), inside);
}

bool RebuildFitsInMemory(const NodeSpec& node, const openvdb::GridBase& grid, double background,
                         const openvdb::Vec3d& targetVoxelSize, const RebuildSettings& settings, double extraBytes) {
  const openvdb::CoordBBox box = grid.evalActiveVoxelBoundingBox();
  if (!box.empty()) {
    const openvdb::Vec3d from = grid.voxelSize();
    double extent = 0.0;
    bool reachesBottom = false;
    for (int axis = 0; axis < 3; ++axis) {
      // 64-bit: the difference of two coordinates may leave the 32-bit range.
      const double side = (double(box.max()[axis]) - double(box.min()[axis]) + 1.0) * from[axis] / targetVoxelSize[axis];
      extent = std::max(extent, side);
      reachesBottom = reachesBottom || box.min()[axis] == std::numeric_limits<openvdb::Int32>::min();
    }
    if (reachesBottom || !(extent <= kMaxRebuildExtentVoxels)) {
      LogTagged(node.tag,
                XSI::CString(L"The grid spans ") + XSI::CValue(std::floor(extent)).GetAsText() +
                    L" voxels, beyond the " + XSI::CValue(kMaxRebuildExtentVoxels).GetAsText() +
                    L" a level-set rebuild can work through (or reaches the bottom of the coordinate range), kept "
                    L"the previous result",
                XSI::siWarningMsg);
      return false;
    }
  }
  return GridFitsInMemory(node, EstimateRebuiltVoxels(grid, background, targetVoxelSize, settings),
                          peak_bytes_per_voxel::kRebuild, grid.isType<openvdb::DoubleGrid>() ? 8.0 : 4.0,
                          extraBytes + MeshConverterThreadBytes());
}

}  // namespace tessarine
