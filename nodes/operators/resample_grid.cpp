/*
 * Brings a grid to a new uniform voxel size by one of two routes. Float and double grids classed
 * as level sets are rebuilt around their zero surface, which keeps a proper narrow band; the other
 * supported types are sampled value by value and become fog volumes. Evaluate clamps the voxel
 * size and stores the inputs through InputsChanged, then Compute works from the record alone and
 * picks the route by value type and grid class. Both routes ask the memory guard first, and a
 * refusal travels back as a null grid that leaves the record's previous one in place.
 */
#include "nodes/operators/resample_grid.h"

#include <cfloat>
#include <cmath>
#include <type_traits>

#include <openvdb/tools/GridTransformer.h>
#include <openvdb/tools/Interpolation.h>

#include "core/grid_types.h"
#include "core/level_set_rebuild.h"
#include "core/memory_guard.h"
#include "core/node_frame.h"
#include "core/port_values.h"

namespace tessarine {

namespace {

enum Port : ULONG {
  kInGrid = 0,
  kVoxelSize = 1,
  kPruneTolerance = 2,
  kExteriorWidth = 3,
  kInteriorWidth = 4,
  kOutGrid = 101,
};

const NodeSpec kNode{L"VDB_ResampleGrid", L"VDB Resample Grid", L"RESAMPLE",
                     {
                         GridInput(kInGrid, L"inVDBGrid", L"In VDB Grid"),
                         Input(kVoxelSize, L"VoxelSize", L"VoxelSize", XSI::siICENodeDataFloat, XSI::CValue(0.5f)),
                         Input(kPruneTolerance, L"PruneTol", L"Prune Tolerance", XSI::siICENodeDataFloat,
                               XSI::CValue(0.0f)),
                         Input(kExteriorWidth, L"extWidth", L"Exterior Width", XSI::siICENodeDataFloat,
                               XSI::CValue(2.0)),
                         Input(kInteriorWidth, L"intWidth", L"Interior Width", XSI::siICENodeDataFloat,
                               XSI::CValue(2.0)),
                         GridOutput(kOutGrid, L"outVDBGrid", L"Out VDB Grid"),
                     }};

// The catch of OpenVDB errors logs "[VDB][RESAMPLE]:" and the text without a blank.
constexpr CatchStyle kCatchStyle{XSI::siErrorMsg, /*blankAfterTag=*/false};

using ResampledGridTypes = openvdb::TypeList<openvdb::BoolGrid, openvdb::FloatGrid, openvdb::DoubleGrid,
                                             openvdb::Int32Grid, openvdb::Int64Grid, openvdb::Vec3IGrid,
                                             openvdb::Vec3SGrid, openvdb::Vec3DGrid>;

// Tested with if constexpr in Resample, so the rebuild is not even instantiated for other types; a
// vector background, for instance, could not be converted to the double it passes to the guard.
template <class GridT>
constexpr bool kRebuildsLevelSets =
    std::is_same_v<GridT, openvdb::FloatGrid> || std::is_same_v<GridT, openvdb::DoubleGrid>;

// The active voxels of a volume resampled to the new voxel size: it fills
// its space, so their number grows with the cube of the ratio of voxel sizes.
double EstimatedVolumeVoxels(const ResampleGridCache& record, const openvdb::GridBase& input) {
  // Each axis has its own ratio because the input's voxels need not be cubes. With 1000 active
  // voxels of size 1, a new size of 0.5 gives 1000 * 2 * 2 * 2 = 8000, and a size of 2 gives 125.
  // Working in double keeps very fine sizes from overflowing an integer count.
  const openvdb::Vec3d size = input.voxelSize();
  const double v = record.voxelSize;
  return static_cast<double>(input.activeVoxelCount()) * (size.x() / v) * (size.y() / v) * (size.z() / v);
}

// A float or double level set rebuilt on a uniform scale of the new voxel
// size, with the stored band widths.
// Null when the memory guard refuses it.
template <class GridT>
typename GridT::Ptr RebuildLevelSetToVoxelSize(const ResampleGridCache& record, const GridT& input) {
  RebuildSettings settings;
  // The surface of a level set lies where its distance is zero, so the isovalue is fixed rather
  // than an input of the node.
  settings.isovalue = 0.0f;
  settings.exteriorVoxels = record.exteriorWidth;
  settings.interiorVoxels = record.interiorWidth;
  // The guard is given the new voxel size, not the input's, since the band is built at that
  // resolution.
  if (!RebuildFitsInMemory(kNode, input, double(input.background()), openvdb::Vec3d(record.voxelSize), settings))
    return nullptr;
  const openvdb::math::Transform::Ptr target = openvdb::math::Transform::createLinearTransform(record.voxelSize);
  // Only a plain pointer is handed over; `target` keeps the transform alive and must outlast the
  // rebuild call.
  settings.transform = target.get();
  typename GridT::Ptr levelSet = RebuildLevelSet(input, settings);
  // The class is what lets a later resampling of this grid take the rebuild route again.
  levelSet->setGridClass(openvdb::GRID_LEVEL_SET);
  return levelSet;
}

// The input sampled into `output` on a uniform scale of the new voxel size.
// Trilinear sampling for numbers and vectors; a bool has no value between
// false and true, so bool grids take the nearest voxel's value.
template <class GridT>
void ResampleToVoxelSize(const ResampleGridCache& record, const GridT& input, GridT& output) {
  // Must come before the sampling: resampleToMatch reads the output's transform to work out where
  // each new voxel lies in the input.
  output.setTransform(openvdb::math::Transform::createLinearTransform(record.voxelSize));
  openvdb::util::NullInterrupter interrupter;
  if constexpr (std::is_same_v<GridT, openvdb::BoolGrid>)
    openvdb::tools::resampleToMatch<openvdb::tools::PointSampler>(input, output, interrupter);
  else
    openvdb::tools::resampleToMatch<openvdb::tools::BoxSampler>(input, output, interrupter);
}

// The resampled grid, or null when the memory guard refuses it.
template <class GridT>
openvdb::GridBase::Ptr Resample(const ResampleGridCache& record, const GridT& input) {
  // Both type and class must match. An integer grid classed as a level set, or a float grid of any
  // other class, goes on to plain sampling.
  if constexpr (kRebuildsLevelSets<GridT>) {
    if (input.getGridClass() == openvdb::GRID_LEVEL_SET) return RebuildLevelSetToVoxelSize(record, input);
  }
  if (!GridFitsInMemory(kNode, EstimatedVolumeVoxels(record, input), peak_bytes_per_voxel::kResample,
                        sizeof(typename GridT::ValueType)))
    return nullptr;
  typename GridT::Ptr output = GridT::create();
  ResampleToVoxelSize(record, input, *output);
  // Set on every sampled result, whatever class the input had.
  output->setGridClass(openvdb::GRID_FOG_VOLUME);
  return output;
}

}  // namespace

// The lower bound also keeps the divisions in EstimatedVolumeVoxels and the scale transform away
// from zero and negative sizes.
float ClampResampleVoxelSize(float voxelSize) { return ClampFloat(voxelSize, 1e-5f, FLT_MAX); }

bool VDB_ResampleGrid_InputsChanged(ResampleGridCache& record, const NodeGridCache& upstream, float voxelSize,
                                    float pruneTolerance, float exteriorWidth, float interiorWidth) {
  return StoreIfChanged(std::tie(record.inputStamp, record.voxelSize, record.pruneTolerance, record.exteriorWidth,
                                 record.interiorWidth),
                        std::make_tuple(upstream.stamp, voxelSize, pruneTolerance, exteriorWidth, interiorWidth));
}

void VDB_ResampleGrid_Compute(ResampleGridCache& record, const NodeGridCache& upstream) {
  const std::uint32_t startTicks = ReadClock();
  const openvdb::GridBase& input = *upstream.grid;
  // Strings cannot be interpolated, so they get their own message before any work starts; the
  // record is left untouched.
  if (input.isType<StringGrid>()) {
    LogTagged(kNode.tag, L"String dtat type is not allowed to resampling!", XSI::siErrorMsg);
    return;
  }
  RunGuarded(
      kNode,
      [&] {
        // The result stays local until it is complete, so an OpenVDB error thrown on the way
        // cannot leave a half-made grid in the record.
        openvdb::GridBase::Ptr result;
        bool refused = false;
        // apply gives false without calling the lambda when the grid's type is not in the list. A
        // null result alone would not tell that case from a refusal by the guard, hence the
        // separate flag.
        const bool known = input.apply<ResampledGridTypes>([&](const auto& typed) {
          result = Resample(record, typed);
          refused = !result;
        });
        if (!known) {
          LogTagged(kNode.tag, L"Unsupported grid data type!", XSI::siErrorMsg);
          return;
        }
        if (refused) return;
        // NaN compares unequal to 0 but prunes nothing useful: both skip.
        if (record.pruneTolerance != 0.0f && !std::isnan(record.pruneTolerance))
          result->pruneGrid(record.pruneTolerance);
        // A grid fresh from create() has no name, so the input's is carried over.
        result->setName(input.getName());
        record.grid = result;
        StampAndTime(record, kNode, startTicks);
      },
      kCatchStyle);
}

}  // namespace tessarine

using namespace tessarine;

XSI::CStatus VDB_ResampleGrid_Register(XSI::PluginRegistrar& registrar) { return RegisterNode(registrar, kNode); }

XSIPLUGINCALLBACK XSI::CStatus VDB_ResampleGrid_Init(XSI::CRef& context) {
  return InitNode<ResampleGridCache>(context, kNode, {/*initializeLibrary=*/true, {}});
}

XSIPLUGINCALLBACK XSI::CStatus VDB_ResampleGrid_Evaluate(XSI::ICENodeContext& context) {
  return EvaluateGridNode<ResampleGridCache>(context, kNode, kOutGrid, [&](ResampleGridCache& record) {
    const NodeGridCache* upstream = ResolveGridInput(context, kInGrid, record, kNode);
    if (!upstream) return;
    // Clamped before the change test, so the record holds the size really used: moving the input
    // from 0 to 0.000001 gives 1e-5 both times and counts as no change.
    const float voxelSize = ClampResampleVoxelSize(ReadFloat(context, kVoxelSize));
    const float pruneTolerance = ReadFloat(context, kPruneTolerance);
    // The widths matter only to the rebuild route, yet they are part of the change test for every
    // grid, so altering one also recomputes a sampled volume.
    const float exteriorWidth = ReadFloat(context, kExteriorWidth);
    const float interiorWidth = ReadFloat(context, kInteriorWidth);
    const bool changed =
        VDB_ResampleGrid_InputsChanged(record, *upstream, voxelSize, pruneTolerance, exteriorWidth, interiorWidth);
    ComputeIfChanged(record, kNode, changed, kInputUnchanged, [&] { VDB_ResampleGrid_Compute(record, *upstream); });
  });
}

XSIPLUGINCALLBACK XSI::CStatus VDB_ResampleGrid_Term(XSI::CRef& context) {
  return TermNode<ResampleGridCache>(context, kNode);
}
