// ICENodeContext: what an ICE node's callbacks work with during an
// evaluation: the evaluated output port, port information and the number of
// elements. Port data is reached through the data-array, index-set and
// geometry classes, which use the private members below.
#pragma once

#include "xsi_context.h"
#include "xsi_longarray.h"
#include "xsi_time.h"

namespace XSI {

// Splits access to an evaluation in two: public queries about ports, time, threads and element
// counts, and private calls that acquire, copy, resize and release port data. The private calls
// are open only to the five friend classes. A friend passes itself by reference to an acquire call
// so that the context can fill it in, and hands the same object to the release call when it is
// done. Results come back through reference or pointer parameters, with a CStatus to tell whether
// they hold.
class CBaseDataArray;
class CBaseDataArray2D;
class CIndexSet;
class CICEGeometry;
class CICEPortState;

class SICPPSDKDECL ICENodeContext : public Context {
 public:
  ICENodeContext();
  ICENodeContext(const CRef& ref);  // NOLINT: implicit, as in the SDK
  ICENodeContext(const ICENodeContext& other);
  ~ICENodeContext();
  ICENodeContext& operator=(const ICENodeContext& other);
  ICENodeContext& operator=(const CRef& ref);
  bool IsA(siClassID id) const;
  siClassID GetClassID() const;

  ULONG GetEvaluatedOutputPortID() const;
  // The resolved data type, structure and context of a port.
  CStatus GetPortInfo(ULONG portId, siICENodeDataType& type, siICENodeStructureType& structure,
                      siICENodeContextType& context) const;
  CStatus GetPortInfo(ULONG portId, siICENodeDataType& type, siICENodeStructureType& structure,
                      siICENodeContextType& context, CString& customTypeName) const;
  // 0 on failure.
  ULONG GetNumberOfElementsToProcess() const;
  CStatus PutNumberOfElementsToProcess(ULONG count);
  CTime GetTime() const;
  // The count comes back by reference beside the status, so a group with zero instances can be
  // told from a failed call, which the element count above cannot do.
  CStatus GetGroupInstanceCount(ULONG groupId, ULONG& count) const;
  ULONG GetEvaluationThreadCount() const;
  ULONG GetCurrentThreadIndex() const;

 private:
  friend class CBaseDataArray;
  friend class CBaseDataArray2D;
  friend class CIndexSet;
  friend class CICEGeometry;
  friend class CICEPortState;

  // Private, so code outside the class and its friends cannot take a context's address with &.
  // Pass contexts by reference instead.
  ICENodeContext* operator&();
  const ICENodeContext* operator&() const;

  // CIndexSet names this class as a friend, which lets the context write the set's private handle,
  // count and offset directly.
  CStatus AcquireIndexSet(CIndexSet& set);
  CStatus AcquireIndexSetFromPort(CIndexSet& set, ULONG portId, ULONG instance);
  CStatus ReleaseIndexSet(CIndexSet& set);

  CStatus AcquireInputDataArray(CBaseDataArray& array, ULONG portId, ULONG instance);
  // Takes no port id, unlike the input call: the target is the output port under evaluation.
  CStatus AcquireOutputDataArray(CBaseDataArray& array);
  CStatus CopyFromInputDataArray(CBaseDataArray& array, ULONG portId, ULONG instance);
  CStatus ReleaseDataArray(CBaseDataArray& array);
  CStatus GetCustomTypeData(CBaseDataArray& array, ULONG index, unsigned char** data, ULONG& size);
  // Hands back the data pointer after the resize. Use it in place of one fetched earlier, since
  // resizing may move the storage.
  CStatus ResizeCustomTypeData(CBaseDataArray& array, ULONG index, ULONG size, unsigned char** data);
  CStatus GetStringData(CBaseDataArray& array, ULONG index, wchar_t** chars, ULONG& count);
  CStatus ResizeStringData(CBaseDataArray& array, ULONG index, ULONG count, wchar_t** chars);

  CStatus AcquireInputDataArray2D(CBaseDataArray2D& array, ULONG portId, ULONG instance);
  CStatus AcquireOutputDataArray2D(CBaseDataArray2D& array);
  CStatus CopyFromInputDataArray2D(CBaseDataArray2D& array, ULONG portId, ULONG instance);
  CStatus GetSubArray(CBaseDataArray2D& array, ULONG index, void** data, ULONG& count, bool& constant);
  CStatus ResizeSubArray(CBaseDataArray2D& array, ULONG index, ULONG size, void** data);
  CStatus GetStringData2D(CBaseDataArray2D& array, ULONG subArray, ULONG index, wchar_t** chars, ULONG& count);
  // The sub-array is picked first, then the string inside it. The count is in wchar_t characters,
  // not bytes.
  CStatus ResizeStringData2D(CBaseDataArray2D& array, ULONG subArray, ULONG index, ULONG count, wchar_t** chars);
};

}  // namespace XSI
