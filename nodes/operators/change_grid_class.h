// ChangeGridClass: turns a float level set into a fog volume, or any other
// float grid into a narrow-band level set rebuilt from its 0.5 isosurface.
#pragma once

#include <cstdint>

#include <xsi_pluginregistrar.h>

#include "core/node_cache.h"

namespace tessarine {

struct ChangeGridClassCache : NodeGridCache {
  bool sdfToFog = false;                // "SDFtoFOG" of the last computation
  std::uint32_t inputStamp = kNoStamp;  // upstream stamp of the last computation
};

// Makes the record's grid the upstream float grid in the class the stored
// flag asks for, and stamps it.
void VDB_ChangeGridClass_Compute(ChangeGridClassCache& record, const NodeGridCache& upstream);

}  // namespace tessarine

XSI::CStatus VDB_ChangeGridClass_Register(XSI::PluginRegistrar& registrar);
