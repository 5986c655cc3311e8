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

// The structure of the data at a port as the host reports it: for an input,
// of what is connected to it or set on it. Starts as single, so a port the
// host says nothing about reads as single.
XSI::siICENodeStructureType PortStructure(const XSI::ICENodeContext& context, ULONG port);

// True when the data at an input port holds an array per element (structure 2).
bool IsArrayPort(const XSI::ICENodeContext& context, ULONG port);

// Where element e of a per-element input array is held: at e, or at 0 for a
// constant array (its one value, or one sub-array, stands for every element).
// False when the array holds no such element; nothing outside the array's
// count is ever read.
template <class Array>
bool LocateElement(const Array& array, ULONG e, ULONG& index) {
  index = array.IsConstant() ? 0 : e;
  return index < array.GetCount();
}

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
