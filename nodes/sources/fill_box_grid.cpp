#include "nodes/sources/fill_box_grid.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

#include <openvdb/tree/ValueAccessor.h>

#include "core/grid_name.h"
#include "core/grid_types.h"
#include "core/memory_guard.h"
#include "core/node_frame.h"
#include "core/port_values.h"

namespace tessarine {

namespace {

enum Port : ULONG {
  kVoxelSize = 0,
  kBackgroundValue = 1,
  kFillBox = 2,
  kBoxCorners = 3,
  kFillBoxValue = 4,
  kDense = 5,
  kGridName = 6,
  kOutGrid = 200,
};

PortSpec AnyValue(ULONG id, const wchar_t* scriptName, const wchar_t* displayName) {
  return WithConstraints(WithRange(Input(id, scriptName, displayName, kAnyValueDataType)), kValueTypeConstraint,
                         kNoConstraint, kNoConstraint);
}

const NodeSpec kNode{
    L"VDB_FillBoxGrid",
    L"VDB Fill Box Grid",
    L"FILLBOX",
    {
        AnyValue(kBackgroundValue, L"BackgroundValue", L"Background Value"),
        Input(kVoxelSize, L"voxelSize", L"Voxel Size", XSI::siICENodeDataFloat, XSI::CValue(0.1)),
        Input(kFillBox, L"Fillbox", L"Fill Box", XSI::siICENodeDataBool, XSI::CValue(false)),
        Input(kDense, L"Dense", L"Densify Box", XSI::siICENodeDataBool, XSI::CValue(false)),
        Input(kBoxCorners, L"BoxCorners", L"Box Corners", XSI::siICENodeDataMatrix33),
        AnyValue(kFillBoxValue, L"FillBoxValue", L"Box Value"),
        Input(kGridName, L"gridName", L"Grid Name", XSI::siICENodeDataString),
        GridOutput(kOutGrid, L"outVDBGrid", L"VDB Grid"),
    }};

// The smallest distance between the two corners along an axis, in world units.
constexpr float kMinExtent = 1e-4f;

// The highest coordinate a box may reach: the library's box fill walks the
// root level in steps of its top tiles and would step past the 32-bit range
// from within the topmost one.
// The topmost tile spans [0x7FFFF000, 0x7FFFFFFF].
constexpr openvdb::Int32 kHighestCoordinate = 0x7FFFF000 - 1;

XSI::MATH::CMatrix3f ZeroMatrix() {
  XSI::MATH::CMatrix3f m;
  for (short row = 0; row < 3; ++row)
    for (short col = 0; col < 3; ++col) m.SetValue(row, col, 0.0f);
  return m;
}

// Element 0 of the matrix port; the zero matrix without data.
XSI::MATH::CMatrix3f ReadMatrix3(XSI::ICENodeContext& context, ULONG port) {
  XSI::CDataArrayMatrix3f data(context, port);
  if (data.GetCount() == 0) return ZeroMatrix();
  return data[0];
}

// Memory of one value in a tree, with the text of a string outside its object.
template <class Value>
double ValueBytes(const Value& value) {
  if constexpr (std::is_same_v<Value, std::string>) {
    return static_cast<double>(sizeof(std::string) + (value.size() > 15 ? value.size() + 1 : 0));
  } else {
    return static_cast<double>(sizeof(Value));
  }
}

// Blocks of 2^log2Dim voxels along one axis that [low, high] touches, and
// those it covers whole.
struct AxisBlocks {
  double touched = 0.0;
  double covered = 0.0;
};

AxisBlocks BlocksAlong(std::int64_t low, std::int64_t high, int log2Dim) {
  if (high < low) return {};
  const std::int64_t dim = std::int64_t(1) << log2Dim;
  AxisBlocks blocks;
  // Arithmetic shifts floor toward minus infinity for negative coordinates too.
  blocks.touched = static_cast<double>((high >> log2Dim) - (low >> log2Dim) + 1);
  const std::int64_t firstWhole = (low + dim - 1) >> log2Dim;
  const std::int64_t lastWhole = ((high + 1) >> log2Dim) - 1;
  blocks.covered = static_cast<double>(std::max<std::int64_t>(0, lastWhole - firstWhole + 1));
  return blocks;
}

// Nodes of one tree level (blocks of 2^log2Dim voxels a side) that a fill of
// `box` makes: in a dense fill every block the box touches, in a sparse one
// only the blocks it cuts (the others become tiles one level up).
double NodesAtLevel(const openvdb::CoordBBox& box, int log2Dim, bool dense) {
  double touched = 1.0, covered = 1.0;
  for (int axis = 0; axis < 3; ++axis) {
    const AxisBlocks blocks = BlocksAlong(box.min()[axis], box.max()[axis], log2Dim);
    touched *= blocks.touched;
    covered *= blocks.covered;
  }
  return dense ? touched : touched - covered;
}

template <class GridT>
void FillDense(GridT& grid, const openvdb::CoordBBox& box, const typename GridT::ValueType& value) {
  openvdb::tree::ValueAccessor3<typename GridT::TreeType> accessor(grid.tree());
  // 64-bit counters: a bound may be the last coordinate of the range.
  for (std::int64_t z = box.min().z(); z <= box.max().z(); ++z)
    for (std::int64_t y = box.min().y(); y <= box.max().y(); ++y)
      for (std::int64_t x = box.min().x(); x <= box.max().x(); ++x)
        accessor.setValueOn(openvdb::Coord(static_cast<openvdb::Int32>(x), static_cast<openvdb::Int32>(y),
                                           static_cast<openvdb::Int32>(z)),
                            value);
}

}  // namespace

FillBoxGridCache::FillBoxGridCache() : box(ZeroMatrix()) {}

FillBoxGridCache::~FillBoxGridCache() = default;

XSI::MATH::CMatrix3f IndexBoxMatrix(const XSI::MATH::CMatrix3f& corners, float voxelSize) {
  XSI::MATH::CMatrix3f box = corners;  // row 1 as given
  const float toIndex = 1.0f / voxelSize;
  for (short axis = 0; axis < 3; ++axis) {
    const float r0 = corners.GetValue(0, axis);
    const float r2 = corners.GetValue(2, axis);
    float lower = r0;
    if (std::isnan(r0) || r0 < -FLT_MAX) {
      lower = -FLT_MAX;
    } else if (r0 > r2 - kMinExtent) {
      lower = r2 - kMinExtent;
    }
    float upper = r2;
    if (std::isnan(r2) || r2 < lower + kMinExtent) {
      upper = lower + kMinExtent;
    } else if (r2 > FLT_MAX) {
      upper = FLT_MAX;
    }
    box.SetValue(0, axis, lower * toIndex);
    box.SetValue(2, axis, upper * toIndex);
  }
  return box;
}

openvdb::Int32 IndexCoordinate(float value) {
  if (std::isnan(value)) return 0;
  // Compared as doubles: both bounds are exact there.
  if (static_cast<double>(value) <= static_cast<double>(std::numeric_limits<openvdb::Int32>::min()))
    return std::numeric_limits<openvdb::Int32>::min();
  if (static_cast<double>(value) >= static_cast<double>(kHighestCoordinate)) return kHighestCoordinate;
  return static_cast<openvdb::Int32>(value);  // toward zero
}

openvdb::CoordBBox IndexBox(const XSI::MATH::CMatrix3f& box) {
  return openvdb::CoordBBox(openvdb::Coord(IndexCoordinate(box.GetValue(0, 0)), IndexCoordinate(box.GetValue(0, 1)),
                                           IndexCoordinate(box.GetValue(0, 2))),
                            openvdb::Coord(IndexCoordinate(box.GetValue(2, 0)), IndexCoordinate(box.GetValue(2, 1)),
                                           IndexCoordinate(box.GetValue(2, 2))));
}

double FilledTreeValues(const openvdb::CoordBBox& box, bool dense) {
  // The standard tree: leaves of 8^3 values, internal nodes of 16^3 and 32^3
  // children (128^3 and 4096^3 voxels), root entries for 4096^3 voxels.
  constexpr int kLeafLog2 = 3, kLowerLog2 = 7, kUpperLog2 = 12;
  const double leaves = NodesAtLevel(box, kLeafLog2, dense);
  const double lower = NodesAtLevel(box, kLowerLog2, dense);
  const double upper = NodesAtLevel(box, kUpperLog2, dense);
  const double rootEntries = NodesAtLevel(box, kUpperLog2, true);
  // A root entry, a map node with its key and a tile, takes about as much as
  // eight values.
  return leaves * 512.0 + lower * 4096.0 + upper * 32768.0 + rootEntries * 8.0;
}

bool VDB_FillBoxGrid_InputsChanged(FillBoxGridCache& record, const XSI::CValue& backgroundValue,
                                   const XSI::CValue& boxValue, const XSI::MATH::CMatrix3f& box,
                                   const XSI::CString& gridName, bool fillBox, float voxelSize,
                                   ValueTypeCode valueType, bool dense) {
  return StoreIfChanged(std::tie(record.backgroundValue, record.boxValue, record.voxelSize, record.fillBox,
                                 record.box, record.gridName, record.valueType, record.dense),
                        std::tie(backgroundValue, boxValue, voxelSize, fillBox, box, gridName, valueType, dense));
}

void VDB_FillBoxGrid_Compute(FillBoxGridCache& record) {
  const std::uint32_t startTicks = ReadClock();
  const std::optional<std::string> gridName = GridNameOf(kNode.tag, record.gridName, L"kept the previous result");
  if (!gridName) return;
  const openvdb::math::Transform::Ptr linear =
      openvdb::math::Transform::createLinearTransform(static_cast<double>(record.voxelSize));
  RunGuarded(kNode, [&] {
    WithGridTypeOf(record.valueType, [&](auto gridType) {
      using GridT = typename decltype(gridType)::type;
      using Value = typename GridT::ValueType;
      const openvdb::CoordBBox box = IndexBox(record.box);
      const Value background = GridValueOf<Value>(record.backgroundValue);
      const Value boxValue = GridValueOf<Value>(record.boxValue);  // converted once for every voxel
      // Estimated before anything is built: beyond the limit the previous
      // result stays.
      if (record.fillBox && !GridFitsInMemory(kNode, FilledTreeValues(box, record.dense),
                                              peak_bytes_per_voxel::kFinishedGrid,
                                              std::max(ValueBytes(background), ValueBytes(boxValue))))
        return;
      const typename GridT::Ptr grid = GridT::create(background);
      grid->setTransform(linear);
      // An empty name leaves the grid without one.
      if (!gridName->empty()) grid->setName(*gridName);
      if (record.fillBox) {
        if (record.dense) {
          FillDense(*grid, box, boxValue);
        } else {
          grid->tree().fill(box, boxValue, /*active=*/true);
          grid->pruneGrid(0.0f);
        }
      }
      record.grid = grid;
      record.grid->setGridClass(openvdb::GRID_FOG_VOLUME);
      StampAndTime(record, kNode, startTicks);
    });
  });
}

}  // namespace tessarine

using namespace tessarine;

XSI::CStatus VDB_FillBoxGrid_Register(XSI::PluginRegistrar& registrar) { return RegisterNode(registrar, kNode); }

XSIPLUGINCALLBACK XSI::CStatus VDB_FillBoxGrid_Init(XSI::CRef& context) {
  return InitNode<FillBoxGridCache>(context, kNode);
}

XSIPLUGINCALLBACK XSI::CStatus VDB_FillBoxGrid_Evaluate(XSI::ICENodeContext& context) {
  return EvaluateGridNode<FillBoxGridCache>(context, kNode, kOutGrid, [&](FillBoxGridCache& record) {
    const float voxelSize = ClampVoxelSize(ReadFloat(context, kVoxelSize));
    const XSI::CString gridName = ReadString(context, kGridName);
    const bool fillBox = ReadBool(context, kFillBox);
    const bool dense = ReadBool(context, kDense);
    const XSI::MATH::CMatrix3f box = IndexBoxMatrix(ReadMatrix3(context, kBoxCorners), voxelSize);
    const ValueTypeCode valueType = PortValueTypeCode(context, kBackgroundValue);
    const XSI::CValue backgroundValue = ReadValueByCode(context, kBackgroundValue, valueType);
    const XSI::CValue boxValue = ReadValueByCode(context, kFillBoxValue, valueType);
    const bool changed = VDB_FillBoxGrid_InputsChanged(record, backgroundValue, boxValue, box, gridName, fillBox,
                                                       voxelSize, valueType, dense);
    ComputeIfChanged(record, kNode, changed, kSourceUnchanged, [&] { VDB_FillBoxGrid_Compute(record); });
  });
}

XSIPLUGINCALLBACK XSI::CStatus VDB_FillBoxGrid_Term(XSI::CRef& context) {
  return TermNode<FillBoxGridCache>(context, kNode);
}
