#include "nodes/operators/morphological_filter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <openvdb/tools/Filter.h>
#include <openvdb/tools/LevelSetFilter.h>

#include "core/memory_guard.h"
#include "core/node_frame.h"
#include "core/port_values.h"
#include "core/uniform_voxels.h"

namespace tessarine {

namespace {

enum Port : ULONG {
  kInGrid = 0,
  kOperation = 1,
  kIterations = 2,
  kRadius = 3,
  kRadiusInVoxels = 4,
  kOutGrid = 101,
};

// The ports are registered in the id order 0, 1, 3, 4, 2, and "NbInterations"
// keeps its spelling: both are the node's own.
const NodeSpec kNode{L"VDB_MorphologicalFilter", L"VDB Morphological Filter", L"MORPHOLOGY",
                     {
                         GridInput(kInGrid, L"inVDBGrid", L"In VDB Grid"),
                         WithRange(Input(kOperation, L"Op", L"Function", XSI::siICENodeDataLong,
                                         XSI::CValue(LONG(0)))),
                         WithRange(Input(kRadius, L"Radius", L"Radius", XSI::siICENodeDataFloat, XSI::CValue(1.0f))),
                         WithRange(Input(kRadiusInVoxels, L"RadiusInVoxels", L"RadiusInVoxels",
                                         XSI::siICENodeDataBool, XSI::CValue(false))),
                         WithRange(Input(kIterations, L"NbInterations", L"NbInterations", XSI::siICENodeDataLong,
                                         XSI::CValue(LONG(3)))),
                         GridOutput(kOutGrid, L"outVDBGrid", L"Out VDB Grid"),
                     }};

// Logged once by every new instance; the blank at the end is the note's own.
const XSI::CString kFogVolumeNote =
    L"[VDB][MORPHOLOGY]: FOG_VOLUME is only allowed to: Offset | MeanValue | Gaussian | MedianValue ";

// The level-set column of the operation table; false for a number it does
// not allow.
bool FilterLevelSet(openvdb::FloatGrid& grid, const MorphologicalFilterCache& record) {
  RequireUniformVoxels(grid);
  openvdb::tools::LevelSetFilter<openvdb::FloatGrid> filter(grid);
  const int width = FilterWidth(record.radius);
  switch (record.operation) {
    case 1:
    case 8:
      filter.mean(width);
      return true;
    case 2:
      filter.gaussian(width);
      return true;
    case 3:
      filter.median(width);
      return true;
    case 4:
      // Renormalisation with the tracker's other defaults: TVD_RK1, three
      // normalisation iterations, grain size 1.
      filter.setSpatialScheme(openvdb::math::FIRST_BIAS);
      filter.normalize();
      return true;
    case 5:
      filter.meanCurvature();
      return true;
    case 6:
      filter.laplacian();
      return true;
    case 7:
      // A negative offset moves the zero crossing outward: the inside grows.
      filter.offset(-record.radius);
      return true;
    case 11:
      filter.track();
      return true;
    default:
      return false;
  }
}

// The value filter's column; false for a number it does not allow. Active
// tiles are filtered too: a fog volume made from a level set is mostly tiles
// inside, and an offset must reach every active value, a smoothing filter
// leave no seam at a tile's edge.
bool FilterValues(openvdb::FloatGrid& grid, const MorphologicalFilterCache& record) {
  openvdb::tools::Filter<openvdb::FloatGrid> filter(grid);
  filter.setProcessTiles(true);
  const int width = FilterWidth(record.radius);
  switch (record.operation) {
    case 0:
      filter.offset(record.radius);
      return true;
    case 1:
      filter.mean(width, record.iterations);
      return true;
    case 2:
      filter.gaussian(width, record.iterations);
      return true;
    case 3:
      filter.median(width, record.iterations);
      return true;
    default:
      return false;
  }
}

}  // namespace

std::int32_t FilterWidth(float radius) {
  if (std::isnan(radius)) return 0;
  constexpr double kLowest = std::numeric_limits<std::int32_t>::min();
  constexpr double kHighest = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(std::trunc(double(radius)), kLowest, kHighest));
}

bool VDB_MorphologicalFilter_InputsChanged(MorphologicalFilterCache& record, const NodeGridCache& upstream,
                                           std::int32_t isLevelSet, std::int32_t iterations, std::int32_t operation,
                                           float radius) {
  return StoreIfChanged(std::tie(record.inputStamp, record.isLevelSet, record.iterations, record.operation,
                                 record.radius),
                        std::make_tuple(upstream.stamp, isLevelSet, iterations, operation, radius));
}

void VDB_MorphologicalFilter_Compute(MorphologicalFilterCache& record, const NodeGridCache& upstream) {
  const std::uint32_t startTicks = ReadClock();
  // An offset by a radius that is not finite makes every active value inf or
  // NaN (a fog volume), or never ends (a level set moves in half-voxel steps).
  const bool offset = record.isLevelSet == 1 ? record.operation == 7 : record.operation == 0;
  if (offset && !std::isfinite(record.radius)) {
    RefuseInput(record, kNode, L"Radius must be finite for an offset, kept the previous result");
    return;
  }
  const auto& input = static_cast<const openvdb::FloatGrid&>(*upstream.grid);
  // The median filters fill a dense stencil of (2 width + 1)^3 values in
  // each thread: asked before the copy is made.
  constexpr std::int32_t kMedian = 3;
  if (record.operation == kMedian &&
      !FitsInMemory(kNode, DenseStencilBytes(FilterWidth(record.radius), sizeof(float)) + double(input.memUsage()),
                    XSI::CString(L"A median stencil of width ") + XSI::CValue(LONG(FilterWidth(record.radius))).GetAsText() +
                        L" in each thread"))
    return;
  openvdb::FloatGrid::Ptr copy = input.deepCopy();
  RunGuarded(kNode, [&] {
    if (record.isLevelSet == 1) {
      if (!FilterLevelSet(*copy, record))
        LogTagged(kNode.tag, L"This filter type is not allowed on LEVEL_SET grids!", XSI::siWarningMsg);
    } else if (!FilterValues(*copy, record)) {
      LogTagged(kNode.tag, L"This filter type is not allowed on FOG_VOLUME grids!", XSI::siWarningMsg);
    }
    // Filtered or not, the copy is the new result: consumers recompute from it.
    record.grid = copy;
    record.grid->setName(input.getName());
    StampAndTime(record, kNode, startTicks);
  });
}

}  // namespace tessarine

using namespace tessarine;

XSI::CStatus VDB_MorphologicalFilter_Register(XSI::PluginRegistrar& registrar) {
  return RegisterNode(registrar, kNode);
}

XSIPLUGINCALLBACK XSI::CStatus VDB_MorphologicalFilter_Init(XSI::CRef& context) {
  return InitNode<MorphologicalFilterCache>(context, kNode, {/*initializeLibrary=*/true, {kFogVolumeNote}});
}

XSIPLUGINCALLBACK XSI::CStatus VDB_MorphologicalFilter_Evaluate(XSI::ICENodeContext& context) {
  return EvaluateGridNode<MorphologicalFilterCache>(context, kNode, kOutGrid, [&](MorphologicalFilterCache& record) {
    const NodeGridCache* upstream = ResolveGridInput(context, kInGrid, record, kNode);
    if (!upstream) return;
    if (!upstream->grid->isType<openvdb::FloatGrid>()) {
      LogTagged(kNode.tag, L"Invalid grid data type! Float only allowed!", XSI::siWarningMsg);
      return;
    }
    const std::int32_t operation = ReadLong(context, kOperation);
    const std::int32_t nbIterations = ReadLong(context, kIterations);
    const float radius = ReadFloat(context, kRadius);
    // Read like the other ports, but it takes part in neither the change
    // test nor the filters.
    [[maybe_unused]] const bool radiusInVoxels = ReadBool(context, kRadiusInVoxels);
    const std::int32_t isLevelSet = upstream->grid->getGridClass() == openvdb::GRID_LEVEL_SET ? 1 : 0;
    const std::int32_t iterations = std::max<std::int32_t>(nbIterations, 1);
    const bool changed =
        VDB_MorphologicalFilter_InputsChanged(record, *upstream, isLevelSet, iterations, operation, radius);
    ComputeIfChanged(record, kNode, changed, kInputUnchanged,
                     [&] { VDB_MorphologicalFilter_Compute(record, *upstream); });
  });
}

XSIPLUGINCALLBACK XSI::CStatus VDB_MorphologicalFilter_Term(XSI::CRef& context) {
  return TermNode<MorphologicalFilterCache>(context, kNode);
}
