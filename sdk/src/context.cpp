// Context and ICENodeContext: user data, attributes and port data.
#include <algorithm>

#include "xsi_context.h"
#include "xsi_host.h"
#include "xsi_icenodecontext.h"

namespace XSI {

using XSIHost::ContextObject;
using XSIHost::Evaluation;
using XSIHost::HostObject;
using XSIHost::Cell;
using XSIHost::PortData;

namespace {

ContextObject* ContextOf(const CRef& ref) { return dynamic_cast<ContextObject*>(HostObject::From(ref)); }
Evaluation* EvaluationOf(const CRef& ref) { return dynamic_cast<Evaluation*>(HostObject::From(ref)); }

Evaluation::Handle* HandleOf(void* handle) { return static_cast<Evaluation::Handle*>(handle); }

// The data behind a handle, when it is present and holds what the caller asks for.
PortData* DataOf(void* handle, ULONG type, ULONG structure) {
  Evaluation::Handle* h = HandleOf(handle);
  if (!h || !h->data || !h->data->present) return nullptr;
  PortData* data = h->data;
  if (data->type != type || data->structure != structure) return nullptr;
  return data;
}

PortData* AnyDataOf(void* handle) {
  Evaluation::Handle* h = HandleOf(handle);
  return h && h->data && h->data->present ? h->data : nullptr;
}

PortData* OutputDataOf(void* handle) {
  Evaluation::Handle* h = HandleOf(handle);
  return h && h->output ? AnyDataOf(handle) : nullptr;
}

// The storage of an array of single values: custom-type elements, strings or plain values.
void* ValuesOf(PortData& data, ULONG type) {
  if (type == siICENodeDataCustomType) return data.cells.empty() ? nullptr : data.cells.data();
  if (type == siICENodeDataString) return data.strings.empty() ? nullptr : data.strings.data();
  return data.values.empty() ? nullptr : data.values.data();
}

Cell* CellOf(PortData* data, ULONG index) {
  if (!data || index >= data->cells.size()) return nullptr;
  return &data->cells[index];
}

}  // namespace

CValue Context::GetUserData() const {
  ContextObject* object = ContextOf(ref_);
  CValue* data = object ? object->UserData() : nullptr;
  return data ? *data : CValue();
}

CStatus Context::PutUserData(const CValue& value) {
  ContextObject* object = ContextOf(ref_);
  CValue* data = object ? object->UserData() : nullptr;
  if (!data) return CStatus::Fail;
  *data = value;
  return CStatus::OK;
}

CValue Context::GetAttribute(const CString& name) const {
  ContextObject* object = ContextOf(ref_);
  return object ? object->Attribute(name) : CValue();
}

CRef Context::GetSource() const {
  ContextObject* object = ContextOf(ref_);
  return object ? object->Source() : CRef();
}

ULONG ICENodeContext::GetEvaluatedOutputPortID() const {
  Evaluation* evaluation = EvaluationOf(ref_);
  return evaluation ? evaluation->OutputPort() : ULONG(-1);
}

CStatus ICENodeContext::GetPortInfo(ULONG portID, siICENodeDataType& type, siICENodeStructureType& structure,
                                    siICENodeContextType& context) const {
  Evaluation* evaluation = EvaluationOf(ref_);
  if (!evaluation) return CStatus::Fail;
  const auto& definition = evaluation->Instance().Definition();
  const XSIHost::PortDefinition* port = definition.FindPort(portID, true);
  if (port) {
    const PortData* data = evaluation->Input(portID);
    if (data && data->present) {
      type = static_cast<siICENodeDataType>(data->type);
      structure = static_cast<siICENodeStructureType>(data->structure);
      context = static_cast<siICENodeContextType>(data->context);
      return CStatus::OK;
    }
  } else {
    port = definition.FindPort(portID, false);
    if (!port) return CStatus::Fail;
  }
  type = static_cast<siICENodeDataType>(port->dataType);
  structure = static_cast<siICENodeStructureType>(port->structure);
  context = static_cast<siICENodeContextType>(port->context);
  return CStatus::OK;
}

ULONG ICENodeContext::GetNumberOfElementsToProcess() const {
  Evaluation* evaluation = EvaluationOf(ref_);
  return evaluation ? evaluation->ElementCount() : 0;
}

CStatus ICENodeContext::AcquireInputDataArray(void*& handle, ULONG portID, ULONG instance, siICENodeDataType type,
                                              const void*& data, ULONG& count, bool& constant) const {
  data = nullptr;
  count = 0;
  constant = false;
  handle = nullptr;
  Evaluation* evaluation = EvaluationOf(ref_);
  if (!evaluation) return CStatus::Fail;
  const PortData* input = instance == 0 ? evaluation->Input(portID) : nullptr;
  handle = evaluation->NewHandle(const_cast<PortData*>(input), false);
  PortData* held = DataOf(handle, type, siICENodeStructureSingle);
  if (!held) return input && input->present ? CStatus::Fail : CStatus::OK;
  count = held->elementCount;
  constant = held->constant;
  data = ValuesOf(*held, type);
  if (!data) count = 0;
  return CStatus::OK;
}

CStatus ICENodeContext::AcquireOutputDataArray(void*& handle, siICENodeDataType type, void*& data, ULONG& count) {
  data = nullptr;
  count = 0;
  handle = nullptr;
  Evaluation* evaluation = EvaluationOf(ref_);
  if (!evaluation) return CStatus::Fail;
  handle = evaluation->NewHandle(&evaluation->Output(), true);
  PortData* held = DataOf(handle, type, siICENodeStructureSingle);
  if (!held) return CStatus::Fail;
  count = held->elementCount;
  data = ValuesOf(*held, type);
  return CStatus::OK;
}

CStatus ICENodeContext::AcquireInputDataArray2D(void*& handle, ULONG portID, ULONG instance, siICENodeDataType type,
                                                ULONG& count, bool& constant) const {
  count = 0;
  constant = false;
  handle = nullptr;
  Evaluation* evaluation = EvaluationOf(ref_);
  if (!evaluation) return CStatus::Fail;
  const PortData* input = instance == 0 ? evaluation->Input(portID) : nullptr;
  handle = evaluation->NewHandle(const_cast<PortData*>(input), false);
  PortData* held = DataOf(handle, type, siICENodeStructureArray);
  if (!held) {
    HandleOf(handle)->data = nullptr;
    return input && input->present ? CStatus::Fail : CStatus::OK;
  }
  count = held->elementCount;
  constant = held->constant;
  return CStatus::OK;
}

CStatus ICENodeContext::AcquireOutputDataArray2D(void*& handle, siICENodeDataType type, ULONG& count) {
  count = 0;
  handle = nullptr;
  Evaluation* evaluation = EvaluationOf(ref_);
  if (!evaluation) return CStatus::Fail;
  handle = evaluation->NewHandle(&evaluation->Output(), true);
  PortData* held = DataOf(handle, type, siICENodeStructureArray);
  if (!held) {
    HandleOf(handle)->data = nullptr;
    return CStatus::Fail;
  }
  count = held->elementCount;
  return CStatus::OK;
}

CStatus ICENodeContext::ReleaseDataArray(void* handle) const {
  Evaluation::Handle* h = HandleOf(handle);
  if (!h) return CStatus::Fail;
  h->released = true;
  return CStatus::OK;
}

CStatus ICENodeContext::CopyFromInputDataArray(void* outputHandle, ULONG portID, ULONG instance) {
  Evaluation* evaluation = EvaluationOf(ref_);
  PortData* output = OutputDataOf(outputHandle);
  if (!evaluation || !output) return CStatus::Fail;
  const PortData* input = instance == 0 ? evaluation->Input(portID) : nullptr;
  const ULONG declaredType = output->type;
  if (input && input->present) {
    if (input->type != declaredType) return CStatus::Fail;
    *output = *input;
  } else {
    // The input has no data, and neither has the output now.
    *output = PortData();
    output->type = declaredType;
  }
  return CStatus::OK;
}

CStatus ICENodeContext::GetSubArray(void* handle, ULONG index, const void*& data, ULONG& count) const {
  data = nullptr;
  count = 0;
  Cell* cell = CellOf(AnyDataOf(handle), index);
  if (!cell || cell->count == 0) return cell ? CStatus::OK : CStatus::Fail;
  count = cell->count;
  if (AnyDataOf(handle)->type == siICENodeDataString)
    data = cell->strings.data();
  else
    data = cell->bytes.data();
  return CStatus::OK;
}

CStatus ICENodeContext::ResizeSubArray(void* handle, ULONG index, ULONG size, void*& data) {
  data = nullptr;
  PortData* output = OutputDataOf(handle);
  if (!output || output->structure != siICENodeStructureArray) return CStatus::Fail;
  Cell* cell = CellOf(output, index);
  if (!cell) return CStatus::Fail;
  cell->resized = true;
  cell->count = size;
  if (output->type == siICENodeDataString) {
    cell->strings.resize(size);
    data = cell->strings.data();
  } else {
    cell->bytes.resize(PortData::ValueSize(output->type) * size, 0);
    data = cell->bytes.data();
  }
  return CStatus::OK;
}

CStatus ICENodeContext::GetCustomTypeData(void* handle, ULONG index, const unsigned char*& data, ULONG& size) const {
  data = nullptr;
  size = 0;
  PortData* held = DataOf(handle, siICENodeDataCustomType, siICENodeStructureSingle);
  Cell* cell = CellOf(held, held && held->constant ? 0 : index);
  if (!cell) return held ? CStatus::Fail : CStatus::OK;
  if (!cell->bytes.empty()) {
    data = cell->bytes.data();
    size = static_cast<ULONG>(cell->bytes.size());
  }
  return CStatus::OK;
}

CStatus ICENodeContext::ResizeCustomTypeData(void* handle, ULONG index, ULONG size, unsigned char*& data) {
  data = nullptr;
  PortData* output = OutputDataOf(handle);
  if (!output || output->type != siICENodeDataCustomType) return CStatus::Fail;
  Cell* cell = CellOf(output, index);
  if (!cell) return CStatus::Fail;
  cell->bytes.resize(size, 0);
  cell->count = size;
  cell->resized = true;
  data = cell->bytes.empty() ? nullptr : cell->bytes.data();
  return CStatus::OK;
}

CStatus ICENodeContext::GetStringData(void* handle, ULONG index, CString& value) const {
  value.Clear();
  PortData* held = DataOf(handle, siICENodeDataString, siICENodeStructureSingle);
  if (!held) return CStatus::Fail;
  const ULONG item = held->constant ? 0 : index;
  if (item >= held->strings.size()) return CStatus::Fail;
  value = held->strings[item];
  return CStatus::OK;
}

CStatus ICENodeContext::GetStringData2D(void* handle, ULONG subArray, ULONG index, CString& value) const {
  value.Clear();
  PortData* held = DataOf(handle, siICENodeDataString, siICENodeStructureArray);
  Cell* cell = CellOf(held, held && held->constant ? 0 : subArray);
  if (!cell || index >= cell->strings.size()) return CStatus::Fail;
  value = cell->strings[index];
  return CStatus::OK;
}

CStatus ICENodeContext::SetStringData(void* handle, ULONG index, const CString& value) {
  PortData* output = OutputDataOf(handle);
  if (!output || output->type != siICENodeDataString || output->structure != siICENodeStructureSingle ||
      index >= output->strings.size())
    return CStatus::Fail;
  output->strings[index] = value;
  return CStatus::OK;
}

CStatus ICENodeContext::SetStringData2D(void* handle, ULONG subArray, ULONG index, const CString& value) {
  PortData* output = OutputDataOf(handle);
  if (!output || output->type != siICENodeDataString || output->structure != siICENodeStructureArray)
    return CStatus::Fail;
  Cell* cell = CellOf(output, subArray);
  if (!cell || index >= cell->strings.size()) return CStatus::Fail;
  cell->strings[index] = value;
  return CStatus::OK;
}

CStatus ICENodeContext::AcquireIndexSetFromPort(void*& handle, ULONG portID, ULONG& count) const {
  handle = nullptr;
  count = 0;
  Evaluation* evaluation = EvaluationOf(ref_);
  if (!evaluation || !evaluation->Instance().Definition().FindPort(portID, true)) return CStatus::Fail;
  count = evaluation->ElementCount();
  return CStatus::OK;
}

CStatus ICENodeContext::ReleaseIndexSet(void*) const { return CStatus::OK; }

}  // namespace XSI
