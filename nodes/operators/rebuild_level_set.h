// RebuildLevelSet: rebuilds a float grid as a narrow-band level set around
// its isosurface, with chosen band widths, on the input's transform.
#pragma once

#include <cstdint>

#include <xsi_pluginregistrar.h>

#include "core/node_cache.h"

namespace tessarine {

struct RebuildLevelSetCache : NodeGridCache {
  std::uint32_t inputStamp = kNoStamp;  // upstream stamp of the last computation
  float isovalue = 0.0f;
  float exteriorWidth = 0.0f;  // in voxels of the input, as handed to the rebuild
  float interiorWidth = 0.0f;
};

// False when the upstream stamp, the isovalue and both widths equal the
// stored ones; otherwise stores all four and gives true.
bool VDB_RebuildLevelSet_InputsChanged(RebuildLevelSetCache& record, const NodeGridCache& upstream, float isovalue,
                                       float exteriorWidth, float interiorWidth);

// Makes the record's grid the level set rebuilt from the upstream float grid
// with the stored values, and stamps it.
void VDB_RebuildLevelSet_Compute(RebuildLevelSetCache& record, const NodeGridCache& upstream);

}  // namespace tessarine

XSI::CStatus VDB_RebuildLevelSet_Register(XSI::PluginRegistrar& registrar);
