/*
 * Maps host data types to value type codes and reads a port's value by such a code. A caller first
 * gets the code from the port, then passes it back to choose the typed reader, whose result is
 * wrapped in a host value.
 */
#include "value_type_code.h"

#include <xsi_dataarray.h>

#include "port_values.h"

namespace tessarine {

ValueTypeCode ValueTypeCodeOf(ULONG hostDataType) {
  switch (hostDataType) {
    case XSI::siICENodeDataFloat: return ValueTypeCode::Float;
    case XSI::siICENodeDataBool: return ValueTypeCode::Bool;
    case XSI::siICENodeDataVector3: return ValueTypeCode::Vector3;
    case XSI::siICENodeDataString: return ValueTypeCode::String;
    case XSI::siICENodeDataLong: return ValueTypeCode::Long;
    default: return ValueTypeCode::None;
  }
}

ValueTypeCode PortValueTypeCode(const XSI::ICENodeContext& context, ULONG port) {
  XSI::siICENodeDataType type = XSI::siICENodeDataType();
  XSI::siICENodeStructureType structure = XSI::siICENodeStructureSingle;
  XSI::siICENodeContextType portContext = XSI::siICENodeContextSingleton;
  // A failed query gives None here, rather than a code made from the placeholder type above.
  if (!context.GetPortInfo(port, type, structure, portContext).Succeeded()) return ValueTypeCode::None;
  return ValueTypeCodeOf(type);
}

XSI::CValue ReadValueByCode(XSI::ICENodeContext& context, ULONG port, ValueTypeCode code) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point here
  // when a code is added; None falls through to the empty value.
  switch (code) {
    case ValueTypeCode::Float: return XSI::CValue(ReadFloat(context, port));
    case ValueTypeCode::Bool: return XSI::CValue(ReadBool(context, port));
    case ValueTypeCode::Vector3: return XSI::CValue(ReadVector3(context, port));
    case ValueTypeCode::String: return XSI::CValue(ReadString(context, port));
    case ValueTypeCode::Long: return XSI::CValue(ReadLong(context, port));
    case ValueTypeCode::None: break;
  }
  return XSI::CValue();
}

}  // namespace tessarine
