// Context and ICENodeContext, and the data arrays and index sets that reach
// port data through them.
#include <algorithm>
#include <memory>

#include "xsi_context.h"
#include "xsi_dataarray.h"
#include "xsi_dataarray2D.h"
#include "xsi_host.h"
#include "xsi_icenodecontext.h"
#include "xsi_indexset.h"

namespace XSI {

using XSIHost::Cell;
using XSIHost::ContextObject;
using XSIHost::Evaluation;
using XSIHost::HostObject;
using XSIHost::PortData;

namespace {

ContextObject* ContextOf(const CRef& ref) { return dynamic_cast<ContextObject*>(HostObject::From(ref)); }
Evaluation* EvaluationOf(const CRef& ref) { return dynamic_cast<Evaluation*>(HostObject::From(ref)); }

// The data behind an array's handle, when it is present and holds what the
// array asks for.
PortData* DataOf(Evaluation* evaluation, ULONG handle, ULONG type, ULONG structure) {
  // A handle counts only while it is unreleased and its data is present, and the data must match
  // both type and structure exactly. Null covers all these cases, so a caller that must tell
  // missing data from a mismatch looks at the input itself.
  Evaluation::Handle* h = evaluation ? evaluation->HandleAt(handle) : nullptr;
  if (!h || h->released || !h->data || !h->data->present) return nullptr;
  PortData* data = h->data;
  if (data->type != type || data->structure != structure) return nullptr;
  return data;
}

// The write path: handles made for inputs have output false and give null here, so the Resize
// methods cannot change an input, although the acquire methods cast its const away.
PortData* OutputDataOf(Evaluation* evaluation, ULONG handle, ULONG type, ULONG structure) {
  Evaluation::Handle* h = evaluation ? evaluation->HandleAt(handle) : nullptr;
  return h && h->output ? DataOf(evaluation, handle, type, structure) : nullptr;
}

// The storage of an array of single values of a plain type.
void* ValuesOf(PortData& data) { return data.values.empty() ? nullptr : data.values.data(); }

Cell* CellOf(PortData* data, ULONG index) {
  if (!data) return nullptr;
  // Constant data keeps one cell for all elements, so index 7 reads cell 0. For other data index 7
  // needs at least 8 cells, otherwise the result is null.
  const ULONG item = data->constant ? 0 : index;
  return item < data->cells.size() ? &data->cells[item] : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- Context

CValue Context::GetUserData() {
  // UserData gives a pointer to the stored value: PutUserData writes through it and this method
  // copies from it. A null pointer reads as an empty value here but makes PutUserData fail.
  ContextObject* object = ContextOf(GetRef());
  CValue* data = object ? object->UserData() : nullptr;
  return data ? *data : CValue();
}

CStatus Context::PutUserData(const CValue& value) {
  ContextObject* object = ContextOf(GetRef());
  CValue* data = object ? object->UserData() : nullptr;
  if (!data) return CStatus::Fail;
  *data = value;
  return CStatus::OK;
}

CValue Context::GetAttribute(const CString& name) {
  ContextObject* object = ContextOf(GetRef());
  return object ? object->Attribute(name) : CValue();
}

CStatus Context::PutAttribute(const CString& name, const CValue& value) {
  ContextObject* object = ContextOf(GetRef());
  return object && object->PutAttribute(name, value) ? CStatus::OK : CStatus::Fail;
}

CRef Context::GetSource() const {
  ContextObject* object = ContextOf(GetRef());
  return object ? object->Source() : CRef();
}

// ---------------------------------------------------------------- ICENodeContext

ULONG ICENodeContext::GetEvaluatedOutputPortID() const {
  Evaluation* evaluation = EvaluationOf(GetRef());
  return evaluation ? evaluation->OutputPort() : UINT_MAX;
}

CStatus ICENodeContext::GetPortInfo(ULONG portId, siICENodeDataType& type, siICENodeStructureType& structure,
                                    siICENodeContextType& context) const {
  CString customTypeName;
  return GetPortInfo(portId, type, structure, context, customTypeName);
}

CStatus ICENodeContext::GetPortInfo(ULONG portId, siICENodeDataType& type, siICENodeStructureType& structure,
                                    siICENodeContextType& context, CString& customTypeName) const {
  // Cleared before the first return, so a caller never sees a name left from an earlier port. The
  // other three outputs are not touched on failure.
  customTypeName.Clear();
  Evaluation* evaluation = EvaluationOf(GetRef());
  if (!evaluation) return CStatus::Fail;
  const auto& definition = evaluation->Instance().Definition();
  // Input ports are searched before output ports. An input that carries data reports what the data
  // holds; without data it leaves this branch with port still set and reaches the declared values
  // at the end.
  const XSIHost::PortDefinition* port = definition.FindPort(portId, true);
  if (port) {
    const PortData* data = evaluation->Input(portId);
    if (data && data->present) {
      type = static_cast<siICENodeDataType>(data->type);
      structure = static_cast<siICENodeStructureType>(data->structure);
      context = static_cast<siICENodeContextType>(data->context);
      if (data->type == siICENodeDataCustomType && !port->customTypes.empty()) customTypeName = port->customTypes[0];
      return CStatus::OK;
    }
  } else {
    port = definition.FindPort(portId, false);
    if (!port) return CStatus::Fail;
    // The evaluated output has the structure and context the host resolved
    // for it (a structure group's, for an output of either structure).
    if (portId == evaluation->OutputPort()) {
      const PortData& data = evaluation->Output();
      type = static_cast<siICENodeDataType>(port->dataType);
      structure = static_cast<siICENodeStructureType>(data.structure);
      context = static_cast<siICENodeContextType>(data.context);
      if (port->dataType == siICENodeDataCustomType && !port->customTypes.empty()) customTypeName = port->customTypes[0];
      return CStatus::OK;
    }
  }
  // Reached by an input without data and by an output other than the one being evaluated; port is
  // not null on either path.
  type = static_cast<siICENodeDataType>(port->dataType);
  structure = static_cast<siICENodeStructureType>(port->structure);
  context = static_cast<siICENodeContextType>(port->context);
  if (port->dataType == siICENodeDataCustomType && !port->customTypes.empty()) customTypeName = port->customTypes[0];
  return CStatus::OK;
}

ULONG ICENodeContext::GetNumberOfElementsToProcess() const {
  Evaluation* evaluation = EvaluationOf(GetRef());
  return evaluation ? evaluation->ElementCount() : 0;
}

CStatus ICENodeContext::PutNumberOfElementsToProcess(ULONG) { return CStatus::NotImpl; }

CTime ICENodeContext::GetTime() const { return CTime(); }

CStatus ICENodeContext::GetGroupInstanceCount(ULONG groupId, ULONG& count) const {
  count = 0;
  Evaluation* evaluation = EvaluationOf(GetRef());
  if (!evaluation) return CStatus::Fail;
  for (const auto& group : evaluation->Instance().Definition().portGroups)
    if (group.id == groupId) {
      // Each port group has exactly one instance, in line with the acquire and copy methods, which
      // find data only for instance 0. An unknown group ID leaves count at 0 and gives
      // InvalidArgument.
      count = 1;
      return CStatus::OK;
    }
  return CStatus::InvalidArgument;
}

ULONG ICENodeContext::GetEvaluationThreadCount() const { return 1; }
ULONG ICENodeContext::GetCurrentThreadIndex() const { return 0; }

// Index sets: the stand-in hands every element to one pass.
CStatus ICENodeContext::AcquireIndexSet(CIndexSet& set) {
  Evaluation* evaluation = EvaluationOf(GetRef());
  if (!evaluation) return CStatus::Fail;
  // The set receives copies of the count and offset, so ReleaseIndexSet has nothing to give back.
  set.m_count = evaluation->ElementCount();
  set.m_offset = evaluation->IndexOffset();
  return CStatus::OK;
}

CStatus ICENodeContext::AcquireIndexSetFromPort(CIndexSet& set, ULONG portId, ULONG instance) {
  Evaluation* evaluation = EvaluationOf(GetRef());
  // The port is only checked for being an input; the set then covers the same elements as
  // AcquireIndexSet. On failure the set is left as it was, which for a new CIndexSet means a count
  // of 0.
  if (!evaluation || instance != 0 || !evaluation->Instance().Definition().FindPort(portId, true))
    return CStatus::InvalidArgument;
  set.m_count = evaluation->ElementCount();
  set.m_offset = evaluation->IndexOffset();
  return CStatus::OK;
}

CStatus ICENodeContext::ReleaseIndexSet(CIndexSet&) { return CStatus::OK; }

CStatus ICENodeContext::AcquireInputDataArray(CBaseDataArray& array, ULONG portId, ULONG instance) {
  // Reset first, because the constructors start with a count of 1 and constant true, and an early
  // return must not leave those in place.
  array.m_pData = nullptr;
  array.m_nCount = 0;
  array.m_bIsConstant = false;
  Evaluation* evaluation = EvaluationOf(GetRef());
  if (!evaluation) return CStatus::Fail;
  const PortData* input = instance == 0 ? evaluation->Input(portId) : nullptr;
  // A handle is made even when there is no data, so the later release has one to mark. The false
  // marks it as an input, which keeps the Resize and copy methods from writing through it.
  array.m_nHandle = evaluation->NewHandle(const_cast<PortData*>(input), false);
  PortData* held = DataOf(evaluation, array.m_nHandle, array.m_type, siICENodeStructureSingle);
  // A missing input is not an error: the array is empty and the status OK, and an instance other
  // than 0 counts as missing. Data that is present but of another type or structure gives Fail.
  if (!held) return input && input->present ? CStatus::Fail : CStatus::OK;
  array.m_nCount = held->elementCount;
  array.m_bIsConstant = held->constant;
  if (array.m_type != siICENodeDataCustomType && array.m_type != siICENodeDataString) {
    // Plain types are read straight from this pointer. For custom types and strings m_pData stays
    // null, and their elements, which vary in size, are fetched through the handle by
    // GetCustomTypeData and GetStringData.
    array.m_pData = ValuesOf(*held);
    if (!array.m_pData) array.m_nCount = 0;
  } else if (held->cells.empty() && held->strings.empty()) {
    array.m_nCount = 0;
  }
  return CStatus::OK;
}

CStatus ICENodeContext::AcquireOutputDataArray(CBaseDataArray& array) {
  array.m_pData = nullptr;
  array.m_nCount = 0;
  array.m_bIsConstant = false;
  Evaluation* evaluation = EvaluationOf(GetRef());
  if (!evaluation) return CStatus::Fail;
  array.m_nHandle = evaluation->NewHandle(&evaluation->Output(), true);
  PortData* held = DataOf(evaluation, array.m_nHandle, array.m_type, siICENodeStructureSingle);
  // An output has no case that is empty but OK: missing data and a mismatch both give Fail.
  if (!held) return CStatus::Fail;
  array.m_nCount = held->elementCount;
  if (array.m_type != siICENodeDataCustomType && array.m_type != siICENodeDataString)
    array.m_pData = ValuesOf(*held);
  return CStatus::OK;
}

CStatus ICENodeContext::ReleaseDataArray(CBaseDataArray& array) {
  Evaluation* evaluation = EvaluationOf(GetRef());
  Evaluation::Handle* h = evaluation ? evaluation->HandleAt(array.m_nHandle) : nullptr;
  if (!h) return CStatus::Fail;
  // The handle entry stays and is only marked, so DataOf gives null for it from now on. Releasing
  // twice sets the same flag again, which lets the destructor follow an explicit Release.
  h->released = true;
  return CStatus::OK;
}

CStatus ICENodeContext::CopyFromInputDataArray(CBaseDataArray& array, ULONG portId, ULONG instance) {
  Evaluation* evaluation = EvaluationOf(GetRef());
  Evaluation::Handle* h = evaluation ? evaluation->HandleAt(array.m_nHandle) : nullptr;
  // The target must be an output handle. This is checked before the port, so an array made for an
  // input gets AccessDenied whatever port it names.
  if (!h || !h->output || !h->data) return CStatus::AccessDenied;
  if (!evaluation->Instance().Definition().FindPort(portId, true) || instance != 0) return CStatus::InvalidArgument;
  PortData* output = h->data;
  const PortData* input = evaluation->Input(portId);
  const ULONG declaredType = output->type;
  if (input && input->present) {
    // Compared before the copy, so a mismatch leaves the output as it was. The copy then brings
    // over the input's structure, count and constant flag along with its values.
    if (input->type != declaredType) return CStatus::Fail;
    *output = *input;
  } else {
    // The input has no data, and neither has the output now.
    *output = PortData();
    // The empty PortData replaced the type too. Without the declared one, a later copy to this
    // output would be compared with the wrong type.
    output->type = declaredType;
  }
  array.m_nCount = output->present ? output->elementCount : 0;
  array.m_bIsConstant = output->constant;
  // The assignment can move the storage, so a pointer taken earlier may be stale and is fetched
  // again. A constant input has also made the output constant, which the flag above now shows.
  array.m_pData = output->present ? ValuesOf(*output) : nullptr;
  return CStatus::OK;
}

CStatus ICENodeContext::GetCustomTypeData(CBaseDataArray& array, ULONG index, unsigned char** data, ULONG& size) {
  *data = nullptr;
  size = 0;
  Evaluation* evaluation = EvaluationOf(GetRef());
  PortData* held = DataOf(evaluation, array.m_nHandle, siICENodeDataCustomType, siICENodeStructureSingle);
  Cell* cell = CellOf(held, index);
  // No usable data gives OK with a null pointer and size 0, while an index beyond the cells gives
  // InvalidArgument. GetStringData differs: it gives Fail when there is no usable data.
  if (!cell) return held ? CStatus::InvalidArgument : CStatus::OK;
  if (!cell->bytes.empty()) {
    *data = cell->bytes.data();
    size = static_cast<ULONG>(cell->bytes.size());
  }
  return CStatus::OK;
}

CStatus ICENodeContext::ResizeCustomTypeData(CBaseDataArray& array, ULONG index, ULONG size, unsigned char** data) {
  *data = nullptr;
  Evaluation* evaluation = EvaluationOf(GetRef());
  PortData* output = OutputDataOf(evaluation, array.m_nHandle, siICENodeDataCustomType, siICENodeStructureSingle);
  if (!output || index >= output->cells.size()) return CStatus::Fail;
  Cell& cell = output->cells[index];
  // Old bytes are dropped and the new ones zeroed, so the caller must fill the whole element again
  // and discard pointers it got earlier for this cell. Size 0 gives a null pointer with OK.
  cell.bytes.assign(size, 0);
  cell.count = size;
  cell.resized = true;
  *data = cell.bytes.empty() ? nullptr : cell.bytes.data();
  return CStatus::OK;
}

CStatus ICENodeContext::GetStringData(CBaseDataArray& array, ULONG index, wchar_t** chars, ULONG& count) {
  *chars = nullptr;
  count = 0;
  Evaluation* evaluation = EvaluationOf(GetRef());
  PortData* held = DataOf(evaluation, array.m_nHandle, siICENodeDataString, siICENodeStructureSingle);
  if (!held) return CStatus::Fail;
  const ULONG item = held->constant ? 0 : index;
  if (item >= held->strings.size()) return CStatus::InvalidArgument;
  *chars = held->strings[item].data();
  count = static_cast<ULONG>(held->strings[item].size());
  return CStatus::OK;
}

CStatus ICENodeContext::ResizeStringData(CBaseDataArray& array, ULONG index, ULONG count, wchar_t** chars) {
  *chars = nullptr;
  Evaluation* evaluation = EvaluationOf(GetRef());
  PortData* output = OutputDataOf(evaluation, array.m_nHandle, siICENodeDataString, siICENodeStructureSingle);
  if (!output || index >= output->strings.size()) return CStatus::Fail;
  // The element becomes count zero characters, to be filled through the returned pointer; its old
  // text is lost.
  output->strings[index].assign(count, L'\0');
  *chars = output->strings[index].data();
  return CStatus::OK;
}

CStatus ICENodeContext::AcquireInputDataArray2D(CBaseDataArray2D& array, ULONG portId, ULONG instance) {
  array.m_pData = nullptr;
  array.m_nCount = 0;
  array.m_bIsConstant = false;
  Evaluation* evaluation = EvaluationOf(GetRef());
  if (!evaluation) return CStatus::Fail;
  const PortData* input = instance == 0 ? evaluation->Input(portId) : nullptr;
  array.m_nHandle = evaluation->NewHandle(const_cast<PortData*>(input), false);
  PortData* held = DataOf(evaluation, array.m_nHandle, array.m_type, siICENodeStructureArray);
  if (!held) return input && input->present ? CStatus::Fail : CStatus::OK;
  // Sub-arrays live in cells, so no cells means no elements, whatever elementCount says. m_pData
  // stays null; GetSubArray finds the data through the handle.
  array.m_nCount = held->cells.empty() ? 0 : held->elementCount;
  array.m_bIsConstant = held->constant;
  return CStatus::OK;
}

CStatus ICENodeContext::AcquireOutputDataArray2D(CBaseDataArray2D& array) {
  array.m_pData = nullptr;
  array.m_nCount = 0;
  array.m_bIsConstant = false;
  Evaluation* evaluation = EvaluationOf(GetRef());
  if (!evaluation) return CStatus::Fail;
  array.m_nHandle = evaluation->NewHandle(&evaluation->Output(), true);
  PortData* held = DataOf(evaluation, array.m_nHandle, array.m_type, siICENodeStructureArray);
  if (!held) return CStatus::Fail;
  array.m_nCount = held->elementCount;
  return CStatus::OK;
}

CStatus ICENodeContext::CopyFromInputDataArray2D(CBaseDataArray2D& array, ULONG portId, ULONG instance) {
  const CStatus status = CopyFromInputDataArray(array, portId, instance);
  // The shared copy may set m_pData for single values. A 2D array is read cell by cell, so the
  // pointer goes back to null whether or not the copy succeeded.
  array.m_pData = nullptr;
  return status;
}

CStatus ICENodeContext::GetSubArray(CBaseDataArray2D& array, ULONG index, void** data, ULONG& count,
                                    bool& constant) {
  *data = nullptr;
  count = 0;
  constant = false;
  Evaluation* evaluation = EvaluationOf(GetRef());
  PortData* held = DataOf(evaluation, array.m_nHandle, array.m_type, siICENodeStructureArray);
  Cell* cell = CellOf(held, index);
  if (!cell) return held ? CStatus::InvalidArgument : CStatus::Fail;
  count = cell->count;
  constant = cell->constant;
  if (count == 0) return CStatus::OK;
  // For strings the caller gets the Cell itself, since each string has its own length; the
  // characters come from GetStringData2D. Other types give the element bytes.
  if (array.m_type == siICENodeDataString) *data = cell;
  else *data = cell->bytes.data();
  return CStatus::OK;
}

CStatus ICENodeContext::ResizeSubArray(CBaseDataArray2D& array, ULONG index, ULONG size, void** data) {
  *data = nullptr;
  Evaluation* evaluation = EvaluationOf(GetRef());
  PortData* output = OutputDataOf(evaluation, array.m_nHandle, array.m_type, siICENodeStructureArray);
  if (!output || index >= output->cells.size()) return CStatus::Fail;
  Cell& cell = output->cells[index];
  cell.resized = true;
  cell.count = size;
  if (output->type == siICENodeDataString) {
    // Makes size empty strings, so this must run before ResizeStringData2D, which takes only
    // indexes that exist. Resizing to 3 allows string indexes 0 to 2.
    cell.strings.assign(size, std::wstring());
    *data = std::addressof(cell);
  } else {
    // The byte count depends on the type as well as on size, hence StorageSize; cell.count keeps
    // the number of elements, not bytes.
    cell.bytes.assign(PortData::StorageSize(output->type, size), 0);
    *data = cell.bytes.data();
  }
  return CStatus::OK;
}

CStatus ICENodeContext::GetStringData2D(CBaseDataArray2D& array, ULONG subArray, ULONG index, wchar_t** chars,
                                        ULONG& count) {
  *chars = nullptr;
  count = 0;
  Evaluation* evaluation = EvaluationOf(GetRef());
  PortData* held = DataOf(evaluation, array.m_nHandle, siICENodeDataString, siICENodeStructureArray);
  Cell* cell = CellOf(held, subArray);
  if (!cell) return CStatus::Fail;
  // Constant data is resolved twice: CellOf picks the cell and this picks the string. With both
  // constant, sub-array 5 and index 3 read string 0 of cell 0.
  const ULONG item = cell->constant ? 0 : index;
  if (item >= cell->strings.size()) return CStatus::InvalidArgument;
  *chars = cell->strings[item].data();
  count = static_cast<ULONG>(cell->strings[item].size());
  return CStatus::OK;
}

CStatus ICENodeContext::ResizeStringData2D(CBaseDataArray2D& array, ULONG subArray, ULONG index, ULONG count,
                                           wchar_t** chars) {
  *chars = nullptr;
  Evaluation* evaluation = EvaluationOf(GetRef());
  PortData* output = OutputDataOf(evaluation, array.m_nHandle, siICENodeDataString, siICENodeStructureArray);
  if (!output || subArray >= output->cells.size()) return CStatus::Fail;
  Cell& cell = output->cells[subArray];
  if (index >= cell.strings.size()) return CStatus::InvalidArgument;
  cell.strings[index].assign(count, L'\0');
  *chars = cell.strings[index].data();
  return CStatus::OK;
}

// ---------------------------------------------------------------- data arrays

CBaseDataArray::CBaseDataArray()
    : m_nHandle(UINT_MAX), m_pData(nullptr), m_nCount(1), m_bIsConstant(true), m_type(siICENodeDataAny) {}

CBaseDataArray::CBaseDataArray(ICENodeContext& context, siICENodeDataType type)
    : m_ctxt(context), m_nHandle(UINT_MAX), m_pData(nullptr), m_nCount(1), m_bIsConstant(true), m_type(type) {
  // With siICENodeDataAny nothing is acquired, so the handle stays UINT_MAX and the destructor has
  // nothing to release. The acquire status is dropped; after a failure the array has a count of 0.
  if (type != siICENodeDataAny) m_ctxt.AcquireOutputDataArray(*this);
}

CBaseDataArray::CBaseDataArray(ICENodeContext& context, siICENodeDataType type, ULONG portId, ULONG instance)
    : m_ctxt(context), m_nHandle(UINT_MAX), m_pData(nullptr), m_nCount(1), m_bIsConstant(true), m_type(type) {
  if (type != siICENodeDataAny) m_ctxt.AcquireInputDataArray(*this, portId, instance);
}

CBaseDataArray::~CBaseDataArray() { Release(); }

void CBaseDataArray::Release() {
  if (m_nHandle != UINT_MAX) m_ctxt.ReleaseDataArray(*this);
}

CStatus CBaseDataArray::CopyFromPort(ULONG portId, ULONG instance) {
  return m_ctxt.CopyFromInputDataArray(*this, portId, instance);
}

CStatus CBaseDataArray::GetCustomTypeBytes(ULONG index, unsigned char** data, ULONG& size) const {
  // The context method takes a non-const array but only reads its handle, so casting const away
  // changes nothing in it.
  auto& self = const_cast<CBaseDataArray&>(*this);
  return self.m_ctxt.GetCustomTypeData(self, index, data, size);
}

unsigned char* CBaseDataArray::ResizeCustomTypeBytes(ULONG index, ULONG size) {
  unsigned char* data = nullptr;
  // The status is dropped, so null is the only sign of failure, but a resize to size 0 gives null
  // as well.
  m_ctxt.ResizeCustomTypeData(*this, index, size, &data);
  return data;
}

CStatus CBaseDataArray::GetStringChars(ULONG index, wchar_t** chars, ULONG& count) const {
  auto& self = const_cast<CBaseDataArray&>(*this);
  return self.m_ctxt.GetStringData(self, index, chars, count);
}

wchar_t* CBaseDataArray::ResizeStringChars(ULONG index, ULONG count) {
  wchar_t* chars = nullptr;
  m_ctxt.ResizeStringData(*this, index, count, &chars);
  return chars;
}

CBaseDataArray2D::CBaseDataArray2D() {}

// The base is built by its default constructor, which acquires nothing. Context and type must be
// set before the acquire, which uses both. Passing them to the base constructor instead would
// first acquire the output as single values.
CBaseDataArray2D::CBaseDataArray2D(ICENodeContext& context, siICENodeDataType type) {
  m_ctxt = context;
  m_type = type;
  m_ctxt.AcquireOutputDataArray2D(*this);
}

CBaseDataArray2D::CBaseDataArray2D(ICENodeContext& context, siICENodeDataType type, ULONG portId, ULONG instance) {
  m_ctxt = context;
  m_type = type;
  m_ctxt.AcquireInputDataArray2D(*this, portId, instance);
}

// The base destructor runs next and releases the handle, so nothing is done here.
CBaseDataArray2D::~CBaseDataArray2D() {}

void CBaseDataArray2D::Release2D() { Release(); }

CStatus CBaseDataArray2D::GetSubArrayData(ULONG index, void** data, ULONG& count, bool& constant) const {
  auto& self = const_cast<CBaseDataArray2D&>(*this);
  return self.m_ctxt.GetSubArray(self, index, data, count, constant);
}

CStatus CBaseDataArray2D::ResizeSubArrayData(ULONG index, ULONG size, void** data) {
  return m_ctxt.ResizeSubArray(*this, index, size, data);
}

CStatus CBaseDataArray2D::CopyFromPort2D(ULONG portId, ULONG instance) {
  return m_ctxt.CopyFromInputDataArray2D(*this, portId, instance);
}

CStatus CBaseDataArray2D::GetStringChars2D(ULONG subArray, ULONG index, wchar_t** chars, ULONG& count) const {
  auto& self = const_cast<CBaseDataArray2D&>(*this);
  return self.m_ctxt.GetStringData2D(self, subArray, index, chars, count);
}

wchar_t* CBaseDataArray2D::ResizeStringChars2D(ULONG subArray, ULONG index, ULONG count) {
  wchar_t* chars = nullptr;
  m_ctxt.ResizeStringData2D(*this, subArray, index, count, &chars);
  return chars;
}

// ---------------------------------------------------------------- index sets

CIndexSet::CIndexSet(const ICENodeContext& context)
    : m_ctxt(context), m_handle(UINT_MAX), m_count(0), m_offset(0), m_portSet(false) {
  // m_count starts at 0, so a failed acquire, whose status is dropped, leaves an empty set.
  m_ctxt.AcquireIndexSet(*this);
}

CIndexSet::CIndexSet(const ICENodeContext& context, ULONG portId, ULONG instance)
    : m_ctxt(context), m_handle(UINT_MAX), m_count(0), m_offset(0), m_portSet(true) {
  m_ctxt.AcquireIndexSetFromPort(*this, portId, instance);
}

CIndexSet::~CIndexSet() { m_ctxt.ReleaseIndexSet(*this); }

// Advances the caller's own iterator, so a loop that calls Next again for the same step passes
// over one element. The set's count is unchanged.
void CIndexSet::RemoveIndex(Iterator& it) {
  // The stand-in keeps every element; removing only moves on.
  it.Next();
}

}  // namespace XSI
