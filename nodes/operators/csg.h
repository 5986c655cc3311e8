// CSG: combines two float level sets by union, difference either way, or
// intersection.
#pragma once

#include <cstdint>

#include <xsi_pluginregistrar.h>

#include "core/node_cache.h"

namespace tessarine {

struct CSGCache : NodeGridCache {
  std::uint32_t stampA = kNoStamp;  // upstream stamps of the last computation
  std::uint32_t stampB = kNoStamp;
  std::int32_t function = 0;  // clamped to 0..3
};

// "Function" clamped to 0 (union), 1 (A minus B), 2 (B minus A), 3 (intersection).
std::int32_t ClampCsgFunction(LONG function);

// False when both upstream stamps and the function equal the stored ones;
// otherwise stores all three and gives true.
bool VDB_CSG_InputsChanged(CSGCache& record, std::uint32_t stampA, std::uint32_t stampB, std::int32_t function);

// Makes the record's grid the combination of the two upstream level sets by
// the stored function, and stamps it.
void VDB_CSG_Compute(CSGCache& record, const NodeGridCache& upstreamA, const NodeGridCache& upstreamB);

}  // namespace tessarine

XSI::CStatus VDB_CSG_Register(XSI::PluginRegistrar& registrar);
