// CopyGrid: hands on a deep copy of its input grid.
#pragma once

#include <cstdint>

#include <xsi_pluginregistrar.h>

#include "core/node_cache.h"

namespace tessarine {

struct CopyGridCache : NodeGridCache {
  std::uint32_t inputStamp = kNoStamp;  // upstream stamp of the last copy
};

// Makes the record's grid a deep copy of the upstream grid and stamps it.
void VDB_CopyGrid_Compute(CopyGridCache& record, const NodeGridCache& upstream);

}  // namespace tessarine

XSI::CStatus VDB_CopyGrid_Register(XSI::PluginRegistrar& registrar);
