// MorphologicalFilter: filters a float grid with one of OpenVDB's filters,
// chosen by number: the level-set filter on a level set, the value filter on
// any other float grid.
#pragma once

#include <cstdint>

#include <xsi_pluginregistrar.h>

#include "core/node_cache.h"

namespace tessarine {

struct MorphologicalFilterCache : NodeGridCache {
  std::uint32_t inputStamp = kNoStamp;  // upstream stamp of the last computation
  std::int32_t isLevelSet = -1;         // 1 when the input was a level set, else 0
  std::int32_t iterations = 0;          // "NbInterations", at least 1
  std::int32_t operation = 0;           // "Op" as read
  float radius = 0.0f;                  // "Radius" as read
};

// "Radius" as the filters' width: truncated toward zero, clamped to the
// 32-bit range; not a number gives 0.
std::int32_t FilterWidth(float radius);

// True when the upstream stamp or any value differs from the stored one
// (the radius compared exactly); then all are stored first.
bool VDB_MorphologicalFilter_InputsChanged(MorphologicalFilterCache& record, const NodeGridCache& upstream,
                                           std::int32_t isLevelSet, std::int32_t iterations, std::int32_t operation,
                                           float radius);

// Makes the record's grid a copy of the upstream float grid filtered by the
// record's stored operation, or unfiltered when the grid's kind does not
// allow it, and stamps it.
void VDB_MorphologicalFilter_Compute(MorphologicalFilterCache& record, const NodeGridCache& upstream);

}  // namespace tessarine

XSI::CStatus VDB_MorphologicalFilter_Register(XSI::PluginRegistrar& registrar);
