// AdvectLevelSet: moves a float level set through a velocity grid with
// OpenVDB's level-set advection, starting again from the input each time.
#pragma once

#include <cstdint>

#include <xsi_pluginregistrar.h>

#include "core/level_set_schemes.h"
#include "core/node_cache.h"

namespace tessarine {

struct AdvectLevelSetCache : NodeGridCache {
  std::uint32_t levelSetStamp = kNoStamp;  // level-set upstream stamp of the last computation
  std::uint32_t velocityStamp = 0;         // velocity upstream stamp, 0 when there was none
  bool multithreaded = false;
  float timeStep = 0.0f;
  LevelSetSchemePorts schemes;  // the five scheme ports as read
};

// False only when both upstream records and every value equal the stored
// ones; without a velocity record always true. When true, all are stored
// first (the velocity stamp as 0 when there is no velocity record).
bool VDB_AdvectLevelSet_InputsChanged(AdvectLevelSetCache& record, const NodeGridCache& levelSet,
                                      const NodeGridCache* velocity, float timeStep,
                                      const LevelSetSchemePorts& schemes, bool multithreaded);

// Makes the record's grid a copy of the level set advected through the
// velocity grid from time 0 to the stored time step, and stamps it. Refuses
// a level-set input that is not a float level set (the record's grid is
// emptied) and a missing velocity input or one that is not a vec3s grid (the
// record's grid becomes the unadvected copy, stamped with the level set's
// stamp).
void VDB_AdvectLevelSet_Compute(AdvectLevelSetCache& record, const NodeGridCache& levelSet,
                                const NodeGridCache* velocity);

}  // namespace tessarine

XSI::CStatus VDB_AdvectLevelSet_Register(XSI::PluginRegistrar& registrar);
