#include "nodes/operators/noise.h"

#include <algorithm>

#include "core/node_frame.h"
#include "core/port_values.h"

namespace tessarine {

namespace {

enum Port : ULONG {
  kInGrid = 0,
  kSeed = 1,
  kScale = 2,
  kAmount = 3,
  kTime = 4,
  kLacunarity = 5,
  kPersistence = 6,
  kOctaves = 7,
  kNoiseType = 8,
  kOutGrid = 101,
};

const NodeSpec kNode{L"VDB_Noise", L"VDB Noise", L"NOISE",
                     {
                         GridInput(kInGrid, L"inVDBGrid", L"In VDB Grid"),
                         Input(kNoiseType, L"NoiseType", L"Noise Type", XSI::siICENodeDataLong,
                               XSI::CValue(LONG(0))),
                         Input(kSeed, L"Seed", L"Seed", XSI::siICENodeDataLong, XSI::CValue(LONG(12345))),
                         Input(kScale, L"Scale", L"Scale", XSI::siICENodeDataVector3,
                               XSI::CValue(XSI::MATH::CVector3f(1.0f, 1.0f, 1.0f))),
                         Input(kAmount, L"Amount", L"Amount", XSI::siICENodeDataFloat, XSI::CValue(1.0f)),
                         Input(kTime, L"Time", L"Time", XSI::siICENodeDataFloat, XSI::CValue(0.0f)),
                         Input(kLacunarity, L"Lacunarity", L"Lacunarity", XSI::siICENodeDataFloat,
                               XSI::CValue(2.0f)),
                         Input(kPersistence, L"Persistence", L"Persistence", XSI::siICENodeDataFloat,
                               XSI::CValue(0.8f)),
                         Input(kOctaves, L"NbOctaves", L"NbOctaves", XSI::siICENodeDataLong,
                               XSI::CValue(LONG(1))),
                         GridOutput(kOutGrid, L"outVDBGrid", L"Out VDB Grid"),
                     }};

enum GridKind : std::int32_t { kFloatGrid = 0, kVectorGrid = 1, kOtherGrid = -1 };

std::int32_t GridKindOf(const openvdb::GridBase& grid) {
  if (grid.isType<openvdb::FloatGrid>()) return kFloatGrid;
  if (grid.isType<openvdb::Vec3SGrid>()) return kVectorGrid;
  return kOtherGrid;
}

// Calls `body` with the generator the record's noise type selects: 0 the
// cellular noise, any other value the simplex noise.
template <class Body>
void WithGenerator(NoiseCache& record, Body&& body) {
  if (record.noiseType != 0)
    body(record.simplex);
  else
    body(record.cellular);
}

// A deep copy of the grid in which every active value, voxels and tiles of
// every level, becomes newValue(world position of its coordinate, value). A
// tile stays a tile: it gets one value, taken at its origin.
template <class GridT, class NewValue>
typename GridT::Ptr CopyWithNewValues(const GridT& input, NewValue&& newValue) {
  typename GridT::Ptr copy = input.deepCopy();
  const openvdb::math::MapBase& map = *copy->transform().baseMap();
  for (auto value = copy->tree().beginValueOn(); value; ++value)
    value.setValue(newValue(map.applyMap(value.getCoord().asVec3d()), *value));
  return copy;
}

// Float grids: the fractal sum at the scaled position, times the amount.
template <class Generator>
openvdb::FloatGrid::Ptr AddNoise(const NoiseCache& record, Generator& generator, const openvdb::FloatGrid& input) {
  return CopyWithNewValues(input, [&](const openvdb::Vec3d& world, float value) {
    const float x = static_cast<float>(double(record.scaleX) * world.x());
    const float y = static_cast<float>(double(record.scaleY) * world.y());
    const float z = static_cast<float>(double(record.scaleZ) * world.z());
    const float noise =
        generator.EvalFbm(record.time, x, y, z, record.octaves, record.lacunarity, record.persistence);
    return noise * record.amount + value;
  });
}

// Vector grids: the differences of the fractal sum over plus and minus a
// step on each axis, times the amount; not divided by twice the step. The
// steps, 50 voxel widths (along x) for the simplex noise and half a voxel for
// the cellular noise, are the node's own and kept as they are on purpose.
template <class Generator>
openvdb::Vec3SGrid::Ptr AddNoise(const NoiseCache& record, Generator& generator, const openvdb::Vec3SGrid& input) {
  const double voxelWidth = input.transform().baseMap()->voxelSize().x();
  const float step = static_cast<float>(voxelWidth * (record.noiseType != 0 ? 50.0 : 0.5));
  const float sx = record.scaleX, sy = record.scaleY, sz = record.scaleZ;
  auto f = [&](float x, float y, float z) {
    return generator.EvalFbm(record.time, x, y, z, record.octaves, record.lacunarity, record.persistence);
  };
  return CopyWithNewValues(input, [&](const openvdb::Vec3d& world, const openvdb::Vec3s& value) {
    const float px = static_cast<float>(world.x());
    const float py = static_cast<float>(world.y());
    const float pz = static_cast<float>(world.z());
    const float gx = f((px + step) * sx, sy * py, sz * pz) - f((px - step) * sx, sy * py, sz * pz);
    const float gy = f(sx * px, (py + step) * sy, sz * pz) - f(sx * px, (py - step) * sy, sz * pz);
    const float gz = f(sx * px, sy * py, (pz + step) * sz) - f(sx * px, sy * py, (pz - step) * sz);
    return value + record.amount * openvdb::Vec3s(gx, gy, gz);
  });
}

using NoisyGridTypes = openvdb::TypeList<openvdb::FloatGrid, openvdb::Vec3SGrid>;

}  // namespace

bool VDB_Noise_InputsChanged(NoiseCache& record, const NodeGridCache& upstream, std::int32_t seed,
                             const XSI::MATH::CVector3f& scale, float amount, float time, float lacunarity,
                             float persistence, std::int32_t octaves, std::int32_t gridKind, std::int32_t noiseType) {
  return StoreIfChanged(std::tie(record.inputStamp, record.seed, record.scaleX, record.scaleY, record.scaleZ,
                                 record.amount, record.time, record.lacunarity, record.persistence, record.octaves,
                                 record.gridKind, record.noiseType),
                        std::make_tuple(upstream.stamp, seed, scale.GetX(), scale.GetY(), scale.GetZ(), amount, time,
                                        lacunarity, persistence, octaves, gridKind, noiseType));
}

void VDB_Noise_Compute(NoiseCache& record, const NodeGridCache& upstream) {
  const std::uint32_t startTicks = ReadClock();
  // An OpenVDB error is logged like the other workers'; the record then keeps
  // its previous grid and stamp, since the copy replaces it only when done.
  RunGuarded(kNode, [&] {
    record.simplex.Reseed(record.seed, true);
    record.cellular.seed = record.seed;
    const openvdb::GridBase& input = *upstream.grid;
    const bool noisy = input.apply<NoisyGridTypes>([&](const auto& typed) {
      WithGenerator(record, [&](auto& generator) { record.grid = AddNoise(record, generator, typed); });
    });
    if (!noisy) {
      record.grid = input.deepCopyGrid();
      LogTagged(kNode.tag, L"Input grid has non-float and non-vec3s data type!", XSI::siWarningMsg);
    }
    record.grid->setName(input.getName());
    StampAndTime(record, kNode, startTicks);
  });
}

}  // namespace tessarine

using namespace tessarine;

XSI::CStatus VDB_Noise_Register(XSI::PluginRegistrar& registrar) { return RegisterNode(registrar, kNode); }

XSIPLUGINCALLBACK XSI::CStatus VDB_Noise_Init(XSI::CRef& context) {
  return InitNode<NoiseCache>(context, kNode, {/*initializeLibrary=*/true, {}});
}

XSIPLUGINCALLBACK XSI::CStatus VDB_Noise_Evaluate(XSI::ICENodeContext& context) {
  return EvaluateGridNode<NoiseCache>(context, kNode, kOutGrid, [&](NoiseCache& record) {
    const NodeGridCache* upstream = ResolveGridInput(context, kInGrid, record, kNode);
    if (!upstream) return;
    const std::int32_t gridKind = GridKindOf(*upstream->grid);
    const std::int32_t seed = ReadLong(context, kSeed);
    const std::int32_t octaves = std::max<std::int32_t>(ReadLong(context, kOctaves), 0);
    const float amount = ReadFloat(context, kAmount);
    const XSI::MATH::CVector3f scale = ReadVector3(context, kScale);
    const float lacunarity = ReadFloat(context, kLacunarity);
    const float persistence = ReadFloat(context, kPersistence);
    const float time = ReadFloat(context, kTime);
    const std::int32_t noiseType = ReadLong(context, kNoiseType);
    const bool changed = VDB_Noise_InputsChanged(record, *upstream, seed, scale, amount, time, lacunarity, persistence,
                                                 octaves, gridKind, noiseType);
    ComputeIfChanged(record, kNode, changed, kInputUnchanged, [&] { VDB_Noise_Compute(record, *upstream); });
  });
}

XSIPLUGINCALLBACK XSI::CStatus VDB_Noise_Term(XSI::CRef& context) { return TermNode<NoiseCache>(context, kNode); }
