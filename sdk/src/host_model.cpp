// Port data and evaluations of the host side.
#include "xsi_host.h"

namespace XSIHost {

size_t PortData::ValueSize(ULONG type) {
  switch (type) {
    case XSI::siICENodeDataBool: return sizeof(bool);
    case XSI::siICENodeDataLong: return sizeof(LONG);
    case XSI::siICENodeDataFloat: return sizeof(float);
    case XSI::siICENodeDataVector2: return 2 * sizeof(float);
    case XSI::siICENodeDataVector3: return 3 * sizeof(float);
    case XSI::siICENodeDataVector4:
    case XSI::siICENodeDataQuaternion:
    case XSI::siICENodeDataColor4: return 4 * sizeof(float);
    case XSI::siICENodeDataMatrix33: return 9 * sizeof(float);
    case XSI::siICENodeDataMatrix44: return 16 * sizeof(float);
    default: return 0;
  }
}

namespace {

void FillIdentities(std::vector<unsigned char>& bytes, ULONG type, size_t count) {
  // Matrices start as the identity, like a default-made host matrix.
  const int size = type == XSI::siICENodeDataMatrix33 ? 3 : type == XSI::siICENodeDataMatrix44 ? 4 : 0;
  if (size == 0) return;
  auto* values = reinterpret_cast<float*>(bytes.data());
  for (size_t item = 0; item < count; ++item)
    for (int d = 0; d < size; ++d) values[item * size * size + d * size + d] = 1.0f;
}

}  // namespace

PortData PortData::FreshOutput(const PortDefinition& port, ULONG elementCount) {
  PortData data;
  data.type = port.dataType;
  data.structure = port.structure == XSI::siICENodeStructureArray ? XSI::siICENodeStructureArray
                                                                  : XSI::siICENodeStructureSingle;
  data.context = port.context;
  data.present = true;
  data.constant = false;
  data.elementCount = elementCount;
  if (data.structure == XSI::siICENodeStructureArray || data.type == XSI::siICENodeDataCustomType) {
    data.cells.resize(elementCount);
  } else if (data.type == XSI::siICENodeDataString) {
    data.strings.resize(elementCount);
  } else {
    data.values.assign(ValueSize(data.type) * elementCount, 0);
    FillIdentities(data.values, data.type, elementCount);
  }
  return data;
}

Evaluation::Evaluation(NodeInstance& instance, ULONG outputPort, PortData& output, ULONG elementCount)
    : instance_(instance), outputPort_(outputPort), output_(output), elementCount_(elementCount) {}

Evaluation::~Evaluation() = default;

const PortData* Evaluation::Input(ULONG portID) const {
  auto found = inputs_.find(portID);
  return found == inputs_.end() ? nullptr : found->second;
}

Evaluation::Handle* Evaluation::NewHandle(PortData* data, bool output) {
  handles_.push_back(std::make_unique<Handle>());
  handles_.back()->data = data;
  handles_.back()->output = output;
  return handles_.back().get();
}

size_t Evaluation::UnreleasedHandles() const {
  size_t count = 0;
  for (const auto& handle : handles_) count += handle->released ? 0 : 1;
  return count;
}

}  // namespace XSIHost
