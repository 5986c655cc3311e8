// ResampleGrid: resamples a grid of any standard value type to a new uniform
// voxel size. Float and double level sets are rebuilt as level sets; every
// other grid is sampled trilinearly and handed on as a fog volume.
#pragma once

#include <cstdint>

#include <xsi_pluginregistrar.h>

#include "core/node_cache.h"

namespace tessarine {

struct ResampleGridCache : NodeGridCache {
  std::uint32_t inputStamp = kNoStamp;  // upstream stamp of the last computation
  float voxelSize = 0.0f;               // clamped to [1e-5, FLT_MAX]
  float pruneTolerance = 0.0f;
  float interiorWidth = 0.0f;  // in voxels of the new voxel size
  float exteriorWidth = 0.0f;
};

// The clamp of "VoxelSize": below 1e-5 or not a number gives 1e-5.
float ClampResampleVoxelSize(float voxelSize);

// False when the upstream stamp and the four values equal the stored ones;
// otherwise stores all five and gives true.
bool VDB_ResampleGrid_InputsChanged(ResampleGridCache& record, const NodeGridCache& upstream, float voxelSize,
                                    float pruneTolerance, float exteriorWidth, float interiorWidth);

// Makes the record's grid the upstream grid resampled with the stored values,
// and stamps it; refusals and errors keep the previous grid.
void VDB_ResampleGrid_Compute(ResampleGridCache& record, const NodeGridCache& upstream);

}  // namespace tessarine

XSI::CStatus VDB_ResampleGrid_Register(XSI::PluginRegistrar& registrar);
