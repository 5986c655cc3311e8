#include "nodes/operators/morpher.h"

#include <algorithm>
#include <cmath>

#include <openvdb/tools/LevelSetMorph.h>

#include "core/level_set_rebuild.h"
#include "core/memory_guard.h"
#include "core/node_frame.h"
#include "core/port_values.h"
#include "core/uniform_voxels.h"

namespace tessarine {

namespace {

enum Port : ULONG {
  kInSource = 0,
  kInTarget = 1,
  kMultithreaded = 2,
  kBlendTime = 3,
  kOutGrid = 101,
};

NodeSpec MakeNode() {
  // "Morpher" is the one tag in mixed case, kept as the node's own.
  NodeSpec node{L"VDB_Morpher", L"VDB Morpher", L"Morpher",
                {
                    GridInput(kInSource, L"inVDBA", L"VDBGrid A"),
                    GridInput(kInTarget, L"inVDBB", L"VDBGrid B"),
                    WithRange(Input(kMultithreaded, L"Multithreaded", L"Multithreaded", XSI::siICENodeDataBool,
                                    XSI::CValue(true))),
                    WithRange(Input(kBlendTime, L"BlendTime", L"BlendTime", XSI::siICENodeDataFloat,
                                    XSI::CValue(0.04f))),
                }};
  for (const PortSpec& port : SchemePortRows()) node.ports.push_back(port);
  node.ports.push_back(GridOutput(kOutGrid, L"outVDBGrid", L"Out VDB Grid"));
  return node;
}

const NodeSpec kNode = MakeNode();

// The bands of the rebuilt target, in voxels of A on each side.
constexpr float kTargetBandVoxels = 3.0f;

bool IsFloatLevelSet(const openvdb::GridBase& grid) {
  return grid.isType<openvdb::FloatGrid>() && grid.getGridClass() == openvdb::GRID_LEVEL_SET;
}

// Active voxels of B rebuilt at A's voxel size: B's surface, measured in its
// own voxels as its active voxels over its band's width, scaled to A's voxel
// faces, times the rebuilt band.
double RebuiltTargetVoxels(const openvdb::FloatGrid& target, double sourceVoxelSize) {
  const double targetVoxelSize = target.voxelSize().x();
  const double band = std::max(2.0 * double(target.background()) / targetVoxelSize, 1.0);
  const double surface = double(target.activeVoxelCount()) / band;
  const double scale = targetVoxelSize / sourceVoxelSize;
  return ShellVoxels(surface * scale * scale, 2.0 * kTargetBandVoxels);
}

}  // namespace

bool VDB_Morpher_InputsChanged(MorpherCache& record, const NodeGridCache& source, const NodeGridCache& target,
                               float blendTime, const LevelSetSchemePorts& schemes, bool multithreaded) {
  return StoreIfChanged(
      std::tie(record.sourceStamp, record.targetStamp, record.blendTime, record.schemes, record.multithreaded),
      std::make_tuple(source.stamp, target.stamp, blendTime, schemes, multithreaded));
}

void VDB_Morpher_Compute(MorpherCache& record, const NodeGridCache& source, const NodeGridCache& target) {
  const std::uint32_t startTicks = ReadClock();
  // The morphing runs forward from time 0: a negative time or one that is not
  // a number would hand on A unchanged, an infinite one never ends.
  if (!(record.blendTime >= 0.0f) || !std::isfinite(record.blendTime)) {
    RefuseInput(record, kNode, L"BlendTime must be finite and not negative, kept the previous result");
    return;
  }
  RunGuarded(kNode, [&] {
    const auto& a = static_cast<const openvdb::FloatGrid&>(*source.grid);
    const auto& b = static_cast<const openvdb::FloatGrid&>(*target.grid);
    openvdb::FloatGrid::Ptr morphed = a.deepCopy();
    // The morphing only reads its target, so B itself serves when it shares
    // A's transform. Otherwise B is rebuilt onto a copy of A's own transform
    // (voxel size, origin and orientation), so that A morphs toward where B
    // really is.
    openvdb::FloatGrid::Ptr rebuilt;
    if (a.transform() != b.transform()) {
      if (!GridFitsInMemory(kNode, RebuiltTargetVoxels(b, a.voxelSize().x()), peak_bytes_per_voxel::kRebuild,
                            sizeof(float), double(morphed->memUsage()) + MeshConverterThreadBytes()))
        return;
      const openvdb::math::Transform::Ptr transform = a.transform().copy();
      RebuildSettings settings;
      settings.exteriorVoxels = kTargetBandVoxels;
      settings.interiorVoxels = kTargetBandVoxels;
      settings.transform = transform.get();
      rebuilt = RebuildLevelSet(b, settings);
    }
    RequireUniformVoxels(*morphed);
    openvdb::tools::LevelSetMorphing<openvdb::FloatGrid> morphing(*morphed, rebuilt ? *rebuilt : b);
    // The grain size keeps the library's default: "Multithreaded" takes part
    // only in the change test.
    ApplySchemes(morphing, record.schemes);
    morphing.advect(0.0f, record.blendTime);
    record.grid = morphed;
    record.grid->setGridClass(openvdb::GRID_LEVEL_SET);
    record.grid->setName("morpherResult");
    StampAndTime(record, kNode, startTicks);
  });
}

}  // namespace tessarine

using namespace tessarine;

XSI::CStatus VDB_Morpher_Register(XSI::PluginRegistrar& registrar) { return RegisterNode(registrar, kNode); }

XSIPLUGINCALLBACK XSI::CStatus VDB_Morpher_Init(XSI::CRef& context) {
  return InitNode<MorpherCache>(context, kNode, {/*initializeLibrary=*/true, {}});
}

XSIPLUGINCALLBACK XSI::CStatus VDB_Morpher_Evaluate(XSI::ICENodeContext& context) {
  return EvaluateGridNode<MorpherCache>(context, kNode, kOutGrid, [&](MorpherCache& record) {
    const NodeGridCache* source = ResolveGridInput(context, kInSource, record, kNode, L"Empty grid on a-input");
    if (!source) return;
    const NodeGridCache* target = ResolveGridInput(context, kInTarget, record, kNode, L"Empty grid on b-input");
    if (!target) return;
    if (!IsFloatLevelSet(*source->grid) || !IsFloatLevelSet(*target->grid)) {
      LogTagged(kNode.tag, L"Only float level sets are allowed!", XSI::siWarningMsg);
      return;
    }
    const float blendTime = ReadFloat(context, kBlendTime);
    const LevelSetSchemePorts schemes = ReadSchemePorts(context);
    const bool multithreaded = ReadBool(context, kMultithreaded);
    const bool changed = VDB_Morpher_InputsChanged(record, *source, *target, blendTime, schemes, multithreaded);
    ComputeIfChanged(record, kNode, changed, kInputUnchanged, [&] { VDB_Morpher_Compute(record, *source, *target); });
  });
}

XSIPLUGINCALLBACK XSI::CStatus VDB_Morpher_Term(XSI::CRef& context) { return TermNode<MorpherCache>(context, kNode); }
