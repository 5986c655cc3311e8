// Reading a node's single-valued parameter ports, and the clamps applied to
// them. A port reads element 0 of its data; a port without data reads as 0,
// false, the zero vector or the empty string.
#pragma once

#include <cfloat>

#include <xsi_icenodecontext.h>
#include <xsi_vector3f.h>
#include <xsi_string.h>

namespace tessarine {

float ReadFloat(XSI::ICENodeContext& context, ULONG port);
LONG ReadLong(XSI::ICENodeContext& context, ULONG port);
bool ReadBool(XSI::ICENodeContext& context, ULONG port);
XSI::MATH::CVector3f ReadVector3(XSI::ICENodeContext& context, ULONG port);
XSI::CString ReadString(XSI::ICENodeContext& context, ULONG port);

// Element i of a per-element input array: constant data gives its one value
// for every element; no data, or no element i, gives `none`.
template <class Array, class Value>
Value ReadElement(Array& data, ULONG i, Value none) {
  if (data.GetCount() == 0) return none;
  if (data.IsConstant()) return data[0];
  return i < data.GetCount() ? static_cast<Value>(data[i]) : none;
}

// The lower bound for a value below it or not a number, the upper bound for a
// value above it, else the value.
float ClampFloat(float value, float lower, float upper);

// The voxel-size clamp of the grid sources: [0.0001, FLT_MAX].
inline float ClampVoxelSize(float value) { return ClampFloat(value, 0.0001f, FLT_MAX); }

}  // namespace tessarine
