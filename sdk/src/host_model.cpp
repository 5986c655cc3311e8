// Port data and evaluations of the host side.
#include "xsi_host.h"
#include "xsi_matrix4f.h"

namespace XSIHost {

// Holds the data behind an evaluation: port values, command attributes, inputs and handles. Bools
// are packed 32 to a ULONG, and BoolBytes rounds up to whole words, so 33 bools take two; GetBit,
// SetBit and StorageSize rely on that layout. FreshOutput sets up an output's storage, and the
// evaluation then reaches port data through numbered handles.
size_t BoolBytes(size_t count) { return (count + 31) / 32 * sizeof(ULONG); }

bool GetBit(const std::vector<unsigned char>& bytes, size_t index) {
  // A bit beyond the buffer reads as false, so a short buffer acts as if padded with zeros.
  if (index / 8 >= bytes.size()) return false;
  const auto* words = reinterpret_cast<const ULONG*>(bytes.data());
  return (words[index >> 5] >> (index % 32)) & 1u;
}

void SetBit(std::vector<unsigned char>& bytes, size_t index, bool value) {
  // Grows by whole zeroed words, so skipped bits read as false. This must come before data() is
  // taken, since resizing may move the buffer.
  if (BoolBytes(index + 1) > bytes.size()) bytes.resize(BoolBytes(index + 1), 0);
  auto* words = reinterpret_cast<ULONG*>(bytes.data());
  // Index 40 is bit 8 of word 1.
  const ULONG mask = 1u << (index % 32);
  if (value) words[index >> 5] |= mask;
  else words[index >> 5] &= ~mask;
}

size_t PortData::ValueSize(ULONG type) {
  switch (type) {
    case XSI::siICENodeDataLong: return sizeof(LONG);
    case XSI::siICENodeDataFloat: return sizeof(float);
    case XSI::siICENodeDataVector2: return 2 * sizeof(float);
    case XSI::siICENodeDataVector3: return 3 * sizeof(float);
    case XSI::siICENodeDataVector4:
    case XSI::siICENodeDataQuaternion:
    case XSI::siICENodeDataColor4: return 4 * sizeof(float);
    case XSI::siICENodeDataMatrix33: return 9 * sizeof(float);
    case XSI::siICENodeDataMatrix44: return sizeof(XSI::MATH::CMatrix4f);
    // Types without a fixed size per element give 0, among them bool, which StorageSize handles
    // itself.
    default: return 0;
  }
}

size_t PortData::StorageSize(ULONG type, size_t count) {
  return type == XSI::siICENodeDataBool ? BoolBytes(count) : ValueSize(type) * count;
}

PortData PortData::FreshOutput(const PortDefinition& port, ULONG elementCount) {
  PortData data;
  data.type = port.dataType;
  // A structure other than array becomes single, so the data never carries a combined or undecided
  // structure.
  data.structure = port.structure == XSI::siICENodeStructureArray ? XSI::siICENodeStructureArray
                                                                  : XSI::siICENodeStructureSingle;
  data.context = port.context;
  data.present = true;
  data.constant = false;
  data.elementCount = elementCount;
  // The structure is tested before the string type, so an array of strings goes into cells, not
  // strings.
  if (data.structure == XSI::siICENodeStructureArray || data.type == XSI::siICENodeDataCustomType) {
    data.cells.resize(elementCount);
  } else if (data.type == XSI::siICENodeDataString) {
    data.strings.resize(elementCount);
  } else {
    // Zero values: a default-made host value of every type is all zeros.
    data.values.assign(StorageSize(data.type, elementCount), 0);
  }
  return data;
}

CValue CommandContext::Attribute(const CString& name) const {
  // A name that was never put gives an empty CValue, not an error.
  auto found = attributes_.find(name.GetWideString());
  return found == attributes_.end() ? CValue() : found->second;
}

bool CommandContext::PutAttribute(const CString& name, const CValue& value) {
  attributes_[name.GetWideString()] = value;
  return true;
}

Evaluation::Evaluation(NodeInstance& instance, ULONG outputPort, PortData& output, ULONG elementCount)
    : instance_(instance), outputPort_(outputPort), output_(output), elementCount_(elementCount) {}

Evaluation::~Evaluation() = default;

const PortData* Evaluation::Input(ULONG portID) const {
  auto found = inputs_.find(portID);
  return found == inputs_.end() ? nullptr : found->second;
}

ULONG Evaluation::NewHandle(PortData* data, bool output) {
  // Each handle is allocated on its own, so pointers from HandleAt stay good when the list grows.
  handles_.push_back(std::make_unique<Handle>());
  handles_.back()->data = data;
  handles_.back()->output = output;
  return static_cast<ULONG>(handles_.size() - 1);
}

Evaluation::Handle* Evaluation::HandleAt(ULONG handle) {
  // A released handle is still returned; only a number out of range gives null.
  return handle < handles_.size() ? handles_[handle].get() : nullptr;
}

size_t Evaluation::UnreleasedHandles() const {
  size_t count = 0;
  for (const auto& handle : handles_) count += handle->released ? 0 : 1;
  return count;
}

}  // namespace XSIHost
