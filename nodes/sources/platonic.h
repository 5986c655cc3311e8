// Platonic: a sphere level set, or the fog volume made from it.
#pragma once

#include <xsi_vector3f.h>
#include <xsi_pluginregistrar.h>

#include "core/node_cache.h"

namespace tessarine {

struct PlatonicCache : NodeGridCache {
  float centerX = 0.0f;
  float centerY = 0.0f;
  float centerZ = 0.0f;
  float radius = 0.0f;
  float bandWidth = 0.0f;   // half width of the narrow band, in voxels
  float voxelSize = -1.0f;  // no clamped voxel size equals it: the first evaluation computes
  bool fog = false;
};

// True when any value differs from the stored one; then all are stored first.
bool VDB_Platonic_InputsChanged(PlatonicCache& record, const XSI::MATH::CVector3f& center, float radius,
                                float bandWidth, float voxelSize, bool fog);

// Makes the sphere from the record's stored values and stamps it.
void VDB_Platonic_Compute(PlatonicCache& record);

}  // namespace tessarine

XSI::CStatus VDB_Platonic_Register(XSI::PluginRegistrar& registrar);
