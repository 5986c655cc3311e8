// Morpher: morphs a copy of float level set A toward float level set B with
// OpenVDB's level-set morphing, starting again from A each time.
#pragma once

#include <cstdint>

#include <xsi_pluginregistrar.h>

#include "core/level_set_schemes.h"
#include "core/node_cache.h"

namespace tessarine {

struct MorpherCache : NodeGridCache {
  std::uint32_t sourceStamp = kNoStamp;  // stamp of input A at the last computation
  std::uint32_t targetStamp = kNoStamp;  // stamp of input B at the last computation
  bool multithreaded = false;            // only takes part in the change test
  float blendTime = 0.0f;
  LevelSetSchemePorts schemes;  // the five scheme ports as read
};

// True when either upstream stamp or any value differs from the stored one
// (the blend time compared exactly); then all are stored first.
bool VDB_Morpher_InputsChanged(MorpherCache& record, const NodeGridCache& source, const NodeGridCache& target,
                               float blendTime, const LevelSetSchemePorts& schemes, bool multithreaded);

// Makes the record's grid, named "morpherResult", a copy of A morphed toward
// B from time 0 to the stored blend time, and stamps it. Both inputs must be
// float level sets. When their transforms differ, B is first rebuilt as a
// level set on a copy of A's transform.
void VDB_Morpher_Compute(MorpherCache& record, const NodeGridCache& source, const NodeGridCache& target);

}  // namespace tessarine

XSI::CStatus VDB_Morpher_Register(XSI::PluginRegistrar& registrar);
