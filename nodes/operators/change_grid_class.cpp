#include "nodes/operators/change_grid_class.h"

#include <cfloat>

#include <openvdb/tools/LevelSetUtil.h>

#include "core/band_width.h"
#include "core/level_set_rebuild.h"
#include "core/node_frame.h"
#include "core/port_values.h"

namespace tessarine {

namespace {

enum Port : ULONG { kInGrid = 0, kSdfToFog = 1, kOutGrid = 101 };

const NodeSpec kNode{L"VDB_ChangeGridClass", L"VDB Change Grid Class", L"CHANGEGRIDCLASS",
                     {
                         GridInput(kInGrid, L"inVDBGrid", L"In VDB Grid"),
                         Input(kSdfToFog, L"SDFtoFOG", L"SDF to FOG", XSI::siICENodeDataBool, XSI::CValue(true)),
                         GridOutput(kOutGrid, L"outVDBGrid", L"Out VDB Grid"),
                     }};

// The isosurface a fog volume is rebuilt from.
constexpr float kFogIsovalue = 0.5f;

// A fog volume from a signed distance field: the interior becomes 1, falling
// off to 0 across the interior band at the surface; the exterior becomes
// inactive 0.
openvdb::FloatGrid::Ptr ToFogVolume(const openvdb::FloatGrid& input) {
  openvdb::FloatGrid::Ptr fog = input.deepCopy();
  openvdb::tools::sdfToFogVolume(*fog, FLT_MAX);
  fog->setGridClass(openvdb::GRID_FOG_VOLUME);
  return fog;
}

// The narrowest level set around the 0.5 isosurface, on the input's own
// transform object. Null when the memory guard refuses the rebuild.
openvdb::FloatGrid::Ptr ToLevelSet(openvdb::FloatGrid& input) {
  RebuildSettings settings;
  settings.isovalue = kFogIsovalue;
  settings.exteriorVoxels = kMinBandWidthVoxels;
  settings.interiorVoxels = kMinBandWidthVoxels;
  // A fog volume has no band: its background says nothing of a surface.
  if (!RebuildFitsInMemory(kNode, input, 0.0, input.voxelSize(), settings)) return nullptr;
  openvdb::FloatGrid::Ptr levelSet = RebuildLevelSet(input, settings);
  levelSet->setTransform(input.transformPtr());
  return levelSet;
}

}  // namespace

void VDB_ChangeGridClass_Compute(ChangeGridClassCache& record, const NodeGridCache& upstream) {
  const std::uint32_t startTicks = ReadClock();
  RunGuarded(kNode, [&] {
    openvdb::FloatGrid& input = static_cast<openvdb::FloatGrid&>(*upstream.grid);
    const openvdb::GridClass wanted = record.sdfToFog ? openvdb::GRID_FOG_VOLUME : openvdb::GRID_LEVEL_SET;
    openvdb::GridBase::Ptr result;
    if (input.getGridClass() == wanted) {
      // Already of the class asked for: handed on as a copy, which is stamped
      // like a converted grid so that consumers take it up.
      result = input.deepCopy();
      LogTagged(kNode.tag,
                record.sdfToFog ? L"Input grid  is already FOG_VOLUME class" : L"Input grid  is already LEVEL_SET class",
                XSI::siWarningMsg);
    } else if (record.sdfToFog) {
      result = ToFogVolume(input);
    } else {
      result = ToLevelSet(input);
      if (!result) return;
    }
    result->setName(input.getName());
    record.grid = result;
    StampAndTime(record, kNode, startTicks);
  });
}

}  // namespace tessarine

using namespace tessarine;

XSI::CStatus VDB_ChangeGridClass_Register(XSI::PluginRegistrar& registrar) { return RegisterNode(registrar, kNode); }

XSIPLUGINCALLBACK XSI::CStatus VDB_ChangeGridClass_Init(XSI::CRef& context) {
  return InitNode<ChangeGridClassCache>(context, kNode, {/*initializeLibrary=*/true, {}});
}

XSIPLUGINCALLBACK XSI::CStatus VDB_ChangeGridClass_Evaluate(XSI::ICENodeContext& context) {
  return EvaluateGridNode<ChangeGridClassCache>(context, kNode, kOutGrid, [&](ChangeGridClassCache& record) {
    const NodeGridCache* upstream = ResolveGridInput(context, kInGrid, record, kNode);
    if (!upstream) return;
    if (!upstream->grid->isType<openvdb::FloatGrid>()) {
      LogTagged(kNode.tag, L"Invalid grid data type! Float only allowed!", XSI::siWarningMsg);
      return;
    }
    const bool sdfToFog = ReadBool(context, kSdfToFog);
    const bool changed =
        StoreIfChanged(std::tie(record.inputStamp, record.sdfToFog), std::make_tuple(upstream->stamp, sdfToFog));
    ComputeIfChanged(record, kNode, changed, kInputUnchanged, [&] { VDB_ChangeGridClass_Compute(record, *upstream); });
  });
}

XSIPLUGINCALLBACK XSI::CStatus VDB_ChangeGridClass_Term(XSI::CRef& context) {
  return TermNode<ChangeGridClassCache>(context, kNode);
}
