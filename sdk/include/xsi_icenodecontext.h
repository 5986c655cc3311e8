// ICENodeContext: what an ICE node's Evaluate callback works with: the
// evaluated output port, the data of its input ports, its output data, port
// information and index sets.
//
// Data arrays are acquired as handles and released within the callback. An
// array of single values gives a data pointer to its values and the count of
// evaluated elements; a constant array holds one value that stands for every
// element. A port without data gives a null data pointer and a count of 0.
// Arrays of arrays (2D) hold one sub-array per element, reached through
// GetSubArray and ResizeSubArray. Custom-type data holds a byte block per
// element; the bytes written to an output stay readable by the consumers of
// that output after the callback.
#pragma once

#include "xsi_context.h"
#include "xsi_string.h"

namespace XSI {

class XSISDKDECL ICENodeContext : public Context {
 public:
  ICENodeContext() = default;
  explicit ICENodeContext(const CRef& ref) : Context(ref) {}

  ULONG GetEvaluatedOutputPortID() const;
  // The data type, structure and context of the data at a port: for an input,
  // of what is connected to it or set on it; for an output, as declared.
  CStatus GetPortInfo(ULONG portID, siICENodeDataType& type, siICENodeStructureType& structure,
                      siICENodeContextType& context) const;
  ULONG GetNumberOfElementsToProcess() const;

  CStatus AcquireInputDataArray(void*& handle, ULONG portID, ULONG instance, siICENodeDataType type,
                                const void*& data, ULONG& count, bool& constant) const;
  CStatus AcquireOutputDataArray(void*& handle, siICENodeDataType type, void*& data, ULONG& count);
  CStatus AcquireInputDataArray2D(void*& handle, ULONG portID, ULONG instance, siICENodeDataType type,
                                  ULONG& count, bool& constant) const;
  CStatus AcquireOutputDataArray2D(void*& handle, siICENodeDataType type, ULONG& count);
  CStatus ReleaseDataArray(void* handle) const;

  // Replaces the output array's content by an exact copy of an input port's data.
  CStatus CopyFromInputDataArray(void* outputHandle, ULONG portID, ULONG instance);

  // Sub-array `index` of a 2D array: its data and its element count.
  CStatus GetSubArray(void* handle, ULONG index, const void*& data, ULONG& count) const;
  // Resizes sub-array `index` of a 2D output (0 allowed) and gives its storage.
  CStatus ResizeSubArray(void* handle, ULONG index, ULONG size, void*& data);

  // Element `index` of custom-type data: its bytes and their count.
  CStatus GetCustomTypeData(void* handle, ULONG index, const unsigned char*& data, ULONG& size) const;
  // Resizes element `index` of a custom-type output and gives its bytes.
  CStatus ResizeCustomTypeData(void* handle, ULONG index, ULONG size, unsigned char*& data);

  // Strings of an input array (one per element, or one when constant).
  CStatus GetStringData(void* handle, ULONG index, CString& value) const;
  CStatus GetStringData2D(void* handle, ULONG subArray, ULONG index, CString& value) const;
  CStatus SetStringData(void* handle, ULONG index, const CString& value);
  CStatus SetStringData2D(void* handle, ULONG subArray, ULONG index, const CString& value);

  // The elements an input port's data is evaluated for.
  CStatus AcquireIndexSetFromPort(void*& handle, ULONG portID, ULONG& count) const;
  CStatus ReleaseIndexSet(void* handle) const;
};

}  // namespace XSI
