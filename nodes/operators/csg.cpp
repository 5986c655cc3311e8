/*
 * Combines two float level sets by union, difference or intersection and offers the result as a
 * node's output grid. An evaluation resolves both inputs, checks their type and class, clamps the
 * function and lets the change test store it with the two stamps. The worker relies on those
 * checks for its casts and reads the function from the record. It brings B onto A's transform
 * before combining, because OpenVDB's CSG works voxel by voxel on matching indices.
 */
#include "nodes/operators/csg.h"

#include <openvdb/tools/Composite.h>

#include "core/level_set_rebuild.h"
#include "core/node_frame.h"
#include "core/port_values.h"

namespace tessarine {

namespace {

enum Port : ULONG { kInGridA = 0, kInGridB = 1, kFunction = 2, kOutGrid = 101 };

const NodeSpec kNode{L"VDB_CSG", L"VDB CSG", L"CSG",
                     {
                         GridInput(kInGridA, L"inVDBA", L"VDBGrid A"),
                         GridInput(kInGridB, L"inVDBB", L"VDBGrid B"),
                         Input(kFunction, L"Function", L"Function", XSI::siICENodeDataLong, XSI::CValue(LONG(0))),
                         GridOutput(kOutGrid, L"outVDBGrid", L"Out VDB Grid"),
                     }};

enum Function : std::int32_t { kUnion = 0, kAMinusB = 1, kBMinusA = 2, kIntersection = 3 };

// The band B is rebuilt with when it lies on another transform than A.
constexpr float kRebuildBandVoxels = 3.0f;

// Both tests are needed: a fog volume can also be a float grid, but its values are densities, not
// signed distances. The worker's unchecked casts depend on the type test.
bool IsFloatLevelSet(const openvdb::GridBase& grid) {
  return grid.isType<openvdb::FloatGrid>() && grid.getGridClass() == openvdb::GRID_LEVEL_SET;
}

// B on A's index space: a copy when the two share a transform, else B
// rebuilt onto a copy of A's transform, so that both trees index the same
// world positions. Null when the memory guard refuses the rebuild.
openvdb::FloatGrid::Ptr OnTransformOf(const openvdb::FloatGrid& a, const openvdb::FloatGrid& b) {
  // With voxel sizes 0.1 for A and 0.2 for B and no offset, index 10 lies at 1.0 in A but at 2.0
  // in B, so combining the trees directly would mix distances from different places.
  if (a.transform() == b.transform()) return b.deepCopy();
  RebuildSettings settings;
  settings.isovalue = 0.0f;
  settings.exteriorVoxels = kRebuildBandVoxels;
  settings.interiorVoxels = kRebuildBandVoxels;
  // Only the address is kept, so A's grid has to stay alive until the rebuild is done.
  settings.transform = &a.transform();
  // A's copy is made after the rebuild and held beside it.
  if (!RebuildFitsInMemory(kNode, b, double(b.background()), a.voxelSize(), settings, double(a.memUsage())))
    return nullptr;
  return RebuildLevelSet(b, settings);
}

}  // namespace

// Out-of-range values go to the nearest end: -5 gives 0 and 7 gives 3. Clamping comes before the
// change test, so a port going from 7 to 9 stays at 3 and does not count as a change.
std::int32_t ClampCsgFunction(LONG function) {
  return function < kUnion ? kUnion : function > kIntersection ? kIntersection : std::int32_t(function);
}

// The stamps are compared by position, so exchanging two different inputs counts as a change, as
// it must for the differences, where order matters.
bool VDB_CSG_InputsChanged(CSGCache& record, std::uint32_t stampA, std::uint32_t stampB, std::int32_t function) {
  return StoreIfChanged(std::tie(record.stampA, record.stampB, record.function),
                        std::make_tuple(stampA, stampB, function));
}

void VDB_CSG_Compute(CSGCache& record, const NodeGridCache& upstreamA, const NodeGridCache& upstreamB) {
  const std::uint32_t startTicks = ReadClock();
  RunGuarded(kNode, [&] {
    const auto& a = static_cast<const openvdb::FloatGrid&>(*upstreamA.grid);
    const auto& b = static_cast<const openvdb::FloatGrid&>(*upstreamB.grid);
    // OpenVDB's CSG calls change both operands: both are this worker's own.
    openvdb::FloatGrid::Ptr copyB = OnTransformOf(a, b);
    // Leaves before the record is touched, so its previous grid and stamp stay.
    if (!copyB) return;
    openvdb::FloatGrid::Ptr copyA = a.deepCopy();
    openvdb::FloatGrid::Ptr result = copyA;
    switch (record.function) {
      case kUnion:
        openvdb::tools::csgUnion(*copyA, *copyB);
        break;
      case kAMinusB:
        openvdb::tools::csgDifference(*copyA, *copyB);
        break;
      case kBMinusA:
        // The result is written into the first operand and the second is used up, so here the
        // result pointer has to move to B's copy.
        openvdb::tools::csgDifference(*copyB, *copyA);
        result = copyB;
        break;
      // Takes the intersection; the clamp lets no value other than 0 to 3 reach the record.
      default:
        openvdb::tools::csgIntersection(*copyA, *copyB);
        break;
    }
    result->setGridClass(openvdb::GRID_LEVEL_SET);
    result->setName("csgResultGrid");
    record.grid = result;
    StampAndTime(record, kNode, startTicks);
  });
}

}  // namespace tessarine

using namespace tessarine;

XSI::CStatus VDB_CSG_Register(XSI::PluginRegistrar& registrar) { return RegisterNode(registrar, kNode); }

XSIPLUGINCALLBACK XSI::CStatus VDB_CSG_Init(XSI::CRef& context) {
  return InitNode<CSGCache>(context, kNode, {/*initializeLibrary=*/true, {}});
}

XSIPLUGINCALLBACK XSI::CStatus VDB_CSG_Evaluate(XSI::ICENodeContext& context) {
  return EvaluateGridNode<CSGCache>(context, kNode, kOutGrid, [&](CSGCache& record) {
    const NodeGridCache* upstreamA = ResolveGridInput(context, kInGridA, record, kNode, L"Empty grid on a-input");
    if (!upstreamA) return;
    const NodeGridCache* upstreamB = ResolveGridInput(context, kInGridB, record, kNode, L"Empty grid on b-input");
    if (!upstreamB) return;
    // Returns before the change test, so the stored stamps and function still belong to the last
    // inputs that passed.
    if (!IsFloatLevelSet(*upstreamA->grid) || !IsFloatLevelSet(*upstreamB->grid)) {
      LogTagged(kNode.tag, L"Only float level sets are supported for now!", XSI::siWarningMsg);
      return;
    }
    const std::int32_t function = ClampCsgFunction(ReadLong(context, kFunction));
    const bool changed = VDB_CSG_InputsChanged(record, upstreamA->stamp, upstreamB->stamp, function);
    ComputeIfChanged(record, kNode, changed, kInputUnchanged, [&] { VDB_CSG_Compute(record, *upstreamA, *upstreamB); });
  });
}

XSIPLUGINCALLBACK XSI::CStatus VDB_CSG_Term(XSI::CRef& context) { return TermNode<CSGCache>(context, kNode); }
