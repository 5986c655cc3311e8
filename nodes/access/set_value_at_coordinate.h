// SetValueAtCoordinate: hands on a deep copy of its input grid in which the
// voxel under each given position holds the given value and is active.
#pragma once

#include <cstdint>
#include <vector>

#include <xsi_pluginregistrar.h>
#include <xsi_value.h>

#include "core/node_cache.h"
#include "core/value_type_code.h"

namespace tessarine {

// The inputs of the last computation (or refusal: see the Evaluate).
struct SetValueAtCoordinateCache : NodeGridCache {
  std::uint32_t upstreamStamp = kNoStamp;
  ValueTypeCode kind = ValueTypeCode::Float;        // the host type of "Value"
  std::vector<XSI::MATH::CVector3f> positions;      // every gathered position, in gathering order
  std::vector<XSI::CValue> values;                  // one value per position
  bool indexSpace = false;
};

// The change test: false (no change) only when the kind, the upstream stamp,
// the positions (byte for byte, so 0.0 and -0.0 differ), the values (host
// value equality) and the index-space flag all equal the stored ones.
// Otherwise stores them all, taking over the two lists, and gives true.
bool VDB_SetValueAtCoordinate_InputsChanged(SetValueAtCoordinateCache& record, ValueTypeCode kind,
                                            std::uint32_t upstreamStamp,
                                            std::vector<XSI::MATH::CVector3f>&& positions,
                                            std::vector<XSI::CValue>&& values, bool indexSpace);

// The worker: a deep copy of the upstream grid with the stored values set
// through one accessor, made the record's grid and stamped. Positions
// without a voxel are left out, with one warning that counts them. The
// upstream grid must be of the grid type of the stored kind.
void VDB_SetValueAtCoordinate_Compute(SetValueAtCoordinateCache& record, const NodeGridCache& upstream);

}  // namespace tessarine

XSI::CStatus VDB_SetValueAtCoordinate_Register(XSI::PluginRegistrar& registrar);
