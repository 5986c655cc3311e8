// CreateGrid: a new grid of one background value, empty or on the topology
// of a reference grid.
#pragma once

#include <cstdint>

#include <xsi_pluginregistrar.h>
#include <xsi_string.h>
#include <xsi_value.h>

#include "core/node_cache.h"
#include "core/value_type_code.h"

namespace tessarine {

struct CreateGridCache : NodeGridCache {
  XSI::CValue backgroundValue;         // "BackgroundValue" as read by its code
  float voxelSize = -1.0f;             // no clamped voxel size equals it: the first evaluation computes
  std::int32_t referenceStamp = -1;    // stamp of the reference's record, -1 without one
  XSI::CString gridName;
  ValueTypeCode valueType = ValueTypeCode::None;
};

// True when any value differs from the stored one; then all are stored first.
// `reference` is the upstream record of the topology reference, or null.
bool VDB_CreateGrid_InputsChanged(CreateGridCache& record, const XSI::CValue& backgroundValue,
                                  const XSI::CString& gridName, const NodeGridCache* reference, float voxelSize,
                                  ValueTypeCode valueType);

// Makes the grid from the record's stored values, on the topology of the
// reference's grid when there is one, and stamps it. A stored code of None
// leaves the record as it is.
void VDB_CreateGrid_Compute(CreateGridCache& record, const NodeGridCache* reference);

}  // namespace tessarine

XSI::CStatus VDB_CreateGrid_Register(XSI::PluginRegistrar& registrar);
