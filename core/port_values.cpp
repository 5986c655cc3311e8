/*
 * Reads single parameter values from host ports through one shared template that takes the first
 * element or a typed fallback, and asks the host how a port's data is structured. The readers
 * differ only in array type and fallback.
 */
#include "port_values.h"

#include <cmath>

#include <xsi_dataarray.h>

namespace tessarine {

namespace {

template <class Array, class Value>
Value FirstElement(XSI::ICENodeContext& context, ULONG port, Value none) {
  Array data(context, port);
  // The count is tested before element 0 is touched, so an empty port gives `none`.
  return data.GetCount() > 0 ? static_cast<Value>(data[0]) : none;
}

}  // namespace

float ReadFloat(XSI::ICENodeContext& context, ULONG port) {
  return FirstElement<XSI::CDataArrayFloat>(context, port, 0.0f);
}

LONG ReadLong(XSI::ICENodeContext& context, ULONG port) {
  return FirstElement<XSI::CDataArrayLong>(context, port, LONG(0));
}

bool ReadBool(XSI::ICENodeContext& context, ULONG port) {
  return FirstElement<XSI::CDataArrayBool>(context, port, false);
}

XSI::MATH::CVector3f ReadVector3(XSI::ICENodeContext& context, ULONG port) {
  return FirstElement<XSI::CDataArrayVector3f>(context, port, XSI::MATH::CVector3f());
}

XSI::CString ReadString(XSI::ICENodeContext& context, ULONG port) {
  return FirstElement<XSI::CDataArrayString>(context, port, XSI::CString());
}

XSI::siICENodeStructureType PortStructure(const XSI::ICENodeContext& context, ULONG port) {
  XSI::siICENodeDataType type{};  // not looked at
  // This preset is what the caller gets if the query below leaves it untouched.
  XSI::siICENodeStructureType structure = XSI::siICENodeStructureSingle;
  XSI::siICENodeContextType portContext = XSI::siICENodeContextSingleton;
  context.GetPortInfo(port, type, structure, portContext);  // its status is not looked at
  return structure;
}

bool IsArrayPort(const XSI::ICENodeContext& context, ULONG port) {
  return PortStructure(context, port) == XSI::siICENodeStructureArray;
}

float ClampFloat(float value, float lower, float upper) {
  // NaN compares false with both bounds, so it needs its own test; with bounds 0.0001 and FLT_MAX
  // it gives 0.0001.
  if (std::isnan(value) || value < lower) return lower;
  if (value > upper) return upper;
  return value;
}

}  // namespace tessarine
