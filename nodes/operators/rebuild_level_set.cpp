/*
 * Turns an ICE node's inputs into a narrow-band level set rebuilt from a float grid. Evaluate
 * resolves the upstream grid, rejects non-float grids, brings both band widths into voxels and
 * hands the values to InputsChanged, which stores them in the record. Compute takes no values of
 * its own: it reads them back from that record, so it depends on InputsChanged having run first. A
 * finished grid replaces the old one in the record only after the memory check and the rebuild
 * have succeeded.
 */
#include "nodes/operators/rebuild_level_set.h"

#include <cfloat>
#include <cmath>

#include "core/level_set_rebuild.h"
#include "core/node_frame.h"
#include "core/port_values.h"

namespace tessarine {

namespace {

// The same numbers declare the ports in kNode and read them in Evaluate, so a change here reaches
// both.
enum Port : ULONG {
  kInGrid = 0,
  kExteriorWidth = 1,
  kInteriorWidth = 2,
  kWidthInVoxels = 3,
  kIsovalue = 4,
  kOutGrid = 101,
};

const NodeSpec kNode{
    L"VDB_RebuildLevelSet", L"VDB Rebuild LevelSet", L"REBUILDLS",
    {
        GridInput(kInGrid, L"inVDBGrid", L"In VDB Grid"),
        Input(kExteriorWidth, L"ExteriorWidth", L"ExteriorWidth", XSI::siICENodeDataFloat, XSI::CValue(1.5f)),
        Input(kInteriorWidth, L"InteriorWidth", L"InteriorWidth", XSI::siICENodeDataFloat, XSI::CValue(1.5f)),
        Input(kWidthInVoxels, L"WidthInVoxels", L"Width In Voxels", XSI::siICENodeDataBool, XSI::CValue(true)),
        Input(kIsovalue, L"IsoValue", L"IsoValue", XSI::siICENodeDataFloat, XSI::CValue(0.5f)),
        GridOutput(kOutGrid, L"outVDBGrid", L"Out VDB Grid"),
    }};

// A world-space width in voxels of `voxelSize`; a quotient beyond the float
// range becomes an infinite width rather than an undefined narrowing.
float WidthInVoxels(float world, double voxelSize) {
  // For example, a world width of 0.75 with voxels of 0.5 gives 1.5 voxels. Not a number fails
  // both range tests below and passes through as it is.
  const double voxels = double(world) / voxelSize;
  if (voxels > double(FLT_MAX)) return INFINITY;
  if (voxels < -double(FLT_MAX)) return -INFINITY;
  return static_cast<float>(voxels);
}

}  // namespace

bool VDB_RebuildLevelSet_InputsChanged(RebuildLevelSetCache& record, const NodeGridCache& upstream, float isovalue,
                                       float exteriorWidth, float interiorWidth) {
  // std::tie refers to the record's own fields, so storing writes straight into them. Both tuples
  // must list the values in the same order, or a value would be compared with and saved to the
  // wrong field.
  return StoreIfChanged(std::tie(record.inputStamp, record.isovalue, record.exteriorWidth, record.interiorWidth),
                        std::make_tuple(upstream.stamp, isovalue, exteriorWidth, interiorWidth));
}

void VDB_RebuildLevelSet_Compute(RebuildLevelSetCache& record, const NodeGridCache& upstream) {
  const std::uint32_t startTicks = ReadClock();
  RunGuarded(kNode, [&] {
    // The cast is unchecked and relies on Evaluate having turned away every grid that is not a
    // FloatGrid.
    const auto& input = static_cast<const openvdb::FloatGrid&>(*upstream.grid);
    RebuildSettings settings;
    settings.isovalue = record.isovalue;
    settings.exteriorVoxels = record.exteriorWidth;
    settings.interiorVoxels = record.interiorWidth;
    // The size check comes before the rebuild allocates anything. It uses the input's own voxel
    // size because no other transform is set here.
    if (!RebuildFitsInMemory(kNode, input, input.background(), input.voxelSize(), settings)) return;
    openvdb::FloatGrid::Ptr levelSet = RebuildLevelSet(input, settings);
    levelSet->setName(input.getName());
    record.grid = levelSet;
    // Stamped after the new grid is in place; nodes downstream compare this stamp to notice that
    // their input changed.
    StampAndTime(record, kNode, startTicks);
  });
}

}  // namespace tessarine

using namespace tessarine;

XSI::CStatus VDB_RebuildLevelSet_Register(XSI::PluginRegistrar& registrar) { return RegisterNode(registrar, kNode); }

XSIPLUGINCALLBACK XSI::CStatus VDB_RebuildLevelSet_Init(XSI::CRef& context) {
  return InitNode<RebuildLevelSetCache>(context, kNode, {/*initializeLibrary=*/true, {}});
}

XSIPLUGINCALLBACK XSI::CStatus VDB_RebuildLevelSet_Evaluate(XSI::ICENodeContext& context) {
  return EvaluateGridNode<RebuildLevelSetCache>(context, kNode, kOutGrid, [&](RebuildLevelSetCache& record) {
    const NodeGridCache* upstream =
        ResolveGridInput(context, kInGrid, record, kNode, L"Empty levelset grid on input");
    if (!upstream) return;
    if (!upstream->grid->isType<openvdb::FloatGrid>()) {
      LogTagged(kNode.tag, L"Invalid grid data type! Float only allowed!", XSI::siWarningMsg);
      return;
    }
    float exteriorWidth = ReadFloat(context, kExteriorWidth);
    float interiorWidth = ReadFloat(context, kInteriorWidth);
    const bool widthInVoxels = ReadBool(context, kWidthInVoxels);
    const float isovalue = ReadFloat(context, kIsovalue);
    // The conversion comes before the change test, so the record holds voxels in either mode.
    // Switching the mode without altering the resulting voxel counts is therefore no change. The
    // isovalue is a grid value, not a length, and is left alone.
    if (!widthInVoxels) {
      // World-space widths, counted in voxels along x.
      const double voxelSize = upstream->grid->voxelSize().x();
      exteriorWidth = WidthInVoxels(exteriorWidth, voxelSize);
      interiorWidth = WidthInVoxels(interiorWidth, voxelSize);
    }
    const bool changed = VDB_RebuildLevelSet_InputsChanged(record, *upstream, isovalue, exteriorWidth, interiorWidth);
    ComputeIfChanged(record, kNode, changed, kInputUnchanged, [&] { VDB_RebuildLevelSet_Compute(record, *upstream); });
  });
}

XSIPLUGINCALLBACK XSI::CStatus VDB_RebuildLevelSet_Term(XSI::CRef& context) {
  return TermNode<RebuildLevelSetCache>(context, kNode);
}
