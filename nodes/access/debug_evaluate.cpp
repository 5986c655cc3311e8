// VDB_Debug_Evaluate: acquires its arrays and sizes its output like its
// vector input, computing nothing. Exported for the host, but no node
// definition of the plug-in names it.
#include <xsi_dataarray.h>
#include <xsi_dataarray2D.h>

#include "core/node_frame.h"
#include "core/port_values.h"

namespace tessarine {
namespace {

enum Port : ULONG { kFloat = 0, kVectors = 6, kVector4 = 7, kOutput = 9 };

const NodeSpec kCallback{L"VDB_Debug", L"", L"DEBUG", {}};

}  // namespace
}  // namespace tessarine

using namespace tessarine;

XSIPLUGINCALLBACK XSI::CStatus VDB_Debug_Evaluate(XSI::ICENodeContext& context) {
  return GuardCallback(kCallback, [&]() -> XSI::CStatus {
    if (context.GetEvaluatedOutputPortID() != kOutput) return XSI::CStatus::OK;
    XSI::CDataArray2DFloat output(context);
    if (IsArrayPort(context, kVectors)) {
      XSI::CDataArray2DVector3f vectors(context, kVectors);
      XSI::CDataArrayFloat value(context, kFloat);
      XSI::CDataArrayVector4f vector4(context, kVector4);
      // Sub-array 0 of the output gets as many entries as sub-array 0 of the
      // vectors, none of them written.
      ULONG first = 0;
      const ULONG n = LocateElement(vectors, 0, first) ? vectors[first].GetCount() : 0;
      if (output.GetCount() > 0) output.Resize(0, n);
    }
    return XSI::CStatus::OK;
  });
}
