/*
 * Builds a fog volume grid whose value type follows the background port, either empty or with the
 * node layout and active states of an optional reference grid. Evaluate reads the ports,
 * VDB_CreateGrid_InputsChanged stores them in the record, and VDB_CreateGrid_Compute works from
 * the stored values, so the change test has to run first. The reference is the exception: it is
 * passed along as a pointer, and the record keeps just its stamp.
 */
#include "nodes/sources/create_grid.h"

#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "core/grid_name.h"
#include "core/grid_types.h"
#include "core/node_frame.h"
#include "core/port_values.h"

namespace tessarine {

namespace {

// Ports are addressed by these ids, not by their place in the list of kNode, where the background
// value (2) stands before the voxel size (1).
enum Port : ULONG {
  kTopoRefGrid = 0,
  kVoxelSize = 1,
  kBackgroundValue = 2,
  kGridName = 3,
  kOutGrid = 200,
};

const NodeSpec kNode{
    L"VDB_CreateGrid",
    L"VDB Create Grid",
    L"CREATEGRID",
    {
        GridInput(kTopoRefGrid, L"TopoRefGrid", L"Topo Reference Grid"),
        WithConstraints(WithRange(Input(kBackgroundValue, L"BackgroundValue", L"Background Value", kAnyValueDataType)),
                        kValueTypeConstraint, kNoConstraint, kNoConstraint),
        Input(kVoxelSize, L"voxelSize", L"Voxel Size", XSI::siICENodeDataFloat, XSI::CValue(0.1)),
        Input(kGridName, L"gridName", L"Grid Name", XSI::siICENodeDataString),
        GridOutput(kOutGrid, L"outVDBGrid", L"VDB Grid"),
    }};

// A new grid of type OutGrid on a topology copy of the reference's tree:
// the reference's node layout and active states, every value the zero of
// OutGrid. The reference's values are not read. The grid has no metadata and
// the default transform.
template <class OutGrid, class ReferenceGrid>
typename OutGrid::Ptr CreateTopologyGrid(const ReferenceGrid& reference) {
  using OutTree = typename OutGrid::TreeType;
  // The TopologyCopy tag selects the constructor that takes structure alone, so the reference may
  // hold another value type than OutGrid. The one zero serves as background and as every active
  // and inactive value.
  auto tree = std::make_shared<OutTree>(reference.tree(), openvdb::zeroVal<typename OutGrid::ValueType>(),
                                        openvdb::TopologyCopy());
  return std::make_shared<OutGrid>(tree);
}

// The topology grid on a reference of any of the nine grid types, tested in
// the order of AllGridTypes; null for a reference of any other type.
template <class OutGrid>
typename OutGrid::Ptr TopologyGridOn(const openvdb::GridBase& reference) {
  typename OutGrid::Ptr grid;
  // The lambda runs for the matching type alone. Without a match the pointer stays null, which is
  // how the caller learns of it.
  reference.apply<AllGridTypes>([&](const auto& typed) { grid = CreateTopologyGrid<OutGrid>(typed); });
  return grid;
}

}  // namespace

bool VDB_CreateGrid_InputsChanged(CreateGridCache& record, const XSI::CValue& backgroundValue,
                                  const XSI::CString& gridName, const NodeGridCache* reference, float voxelSize,
                                  ValueTypeCode valueType) {
  // A missing record and a record without a grid both count as -1, so gaining or losing a
  // reference is a change, as in -1 to 5. The stamp is just tested for equality here, so its sign
  // has no meaning.
  const std::int32_t referenceStamp =
      reference && reference->grid ? static_cast<std::int32_t>(reference->stamp) : std::int32_t(-1);
  return StoreIfChanged(
      std::tie(record.backgroundValue, record.voxelSize, record.gridName, record.valueType, record.referenceStamp),
      std::make_tuple(backgroundValue, voxelSize, gridName, valueType, referenceStamp));
}

void VDB_CreateGrid_Compute(CreateGridCache& record, const NodeGridCache* reference) {
  const std::uint32_t startTicks = ReadClock();
  // Settled before any grid work: without a usable name the record's grid and stamp stay as they
  // are.
  const std::optional<std::string> gridName = GridNameOf(kNode.tag, record.gridName, L"kept the previous result");
  if (!gridName) return;
  // Made on every run; used only without a reference.
  const openvdb::math::Transform::Ptr linear =
      openvdb::math::Transform::createLinearTransform(static_cast<double>(record.voxelSize));
  RunGuarded(kNode, [&] {
    // The lambda's argument is a tag that carries the grid type in its nested type; the body is
    // compiled once for each type it can be called with.
    WithGridTypeOf(record.valueType, [&](auto outType) {
      using OutGrid = typename decltype(outType)::type;
      const auto background = GridValueOf<typename OutGrid::ValueType>(record.backgroundValue);
      const openvdb::GridBase::Ptr referenceGrid = reference ? reference->grid : nullptr;
      // Null in two cases, no reference or one of an unsupported type. Both take the else branch,
      // which warns in the second case alone.
      typename OutGrid::Ptr grid = referenceGrid ? TopologyGridOn<OutGrid>(*referenceGrid) : nullptr;
      if (grid) {
        // Replacing the background rewrites inactive values that equal the old one and leaves
        // active values alone. With a background of 5, inactive voxels read 5 and the voxels
        // active in the reference read 0.
        record.grid = grid;
        // Every inactive value is the factory's zero, the old background.
        grid->tree().root().setBackground(background, /*updateChildNodes=*/true);
        // Index coordinates are those of the reference, so its transform applies and the voxel
        // size port has no effect on this path.
        grid->setTransform(referenceGrid->transformPtr());
      } else {
        if (referenceGrid) {
          LogTagged(kNode.tag,
                    XSI::CString(L"Topology reference of grid type ") + HostText(referenceGrid->type()) +
                        L" is not supported, grid made without it",
                    XSI::siWarningMsg);
        }
        grid = OutGrid::create(background);
        grid->setTransform(linear);
        record.grid = grid;
      }
      // Needed on both paths: neither the topology copy nor the newly created grid carries a class
      // or name yet.
      grid->setGridClass(openvdb::GRID_FOG_VOLUME);
      grid->setName(*gridName);
      StampAndTime(record, kNode, startTicks);
    });
  });
}

}  // namespace tessarine

using namespace tessarine;

XSI::CStatus VDB_CreateGrid_Register(XSI::PluginRegistrar& registrar) { return RegisterNode(registrar, kNode); }

XSIPLUGINCALLBACK XSI::CStatus VDB_CreateGrid_Init(XSI::CRef& context) {
  return InitNode<CreateGridCache>(context, kNode);
}

XSIPLUGINCALLBACK XSI::CStatus VDB_CreateGrid_Evaluate(XSI::ICENodeContext& context) {
  return EvaluateGridNode<CreateGridCache>(context, kNode, kOutGrid, [&](CreateGridCache& record) {
    // The reference is optional: none is not reported.
    const XSI::CDataArrayCustomType referenceInput(context, kTopoRefGrid);
    const NodeGridCache* reference = GetInputGridCache(record, referenceInput);
    // Clamped ahead of the change test, so two raw inputs that clamp to the same size do not cause
    // a rebuild.
    const float voxelSize = ClampVoxelSize(ReadFloat(context, kVoxelSize));
    // The code has to be known first, since it decides how the background is read. It is also part
    // of the change test, so a switch of type alone counts as a change.
    const ValueTypeCode valueType = PortValueTypeCode(context, kBackgroundValue);
    const XSI::CValue backgroundValue = ReadValueByCode(context, kBackgroundValue, valueType);
    const XSI::CString gridName = ReadString(context, kGridName);
    const bool changed =
        VDB_CreateGrid_InputsChanged(record, backgroundValue, gridName, reference, voxelSize, valueType);
    ComputeIfChanged(record, kNode, changed, kSourceUnchanged, [&] { VDB_CreateGrid_Compute(record, reference); });
  });
}

XSIPLUGINCALLBACK XSI::CStatus VDB_CreateGrid_Term(XSI::CRef& context) {
  return TermNode<CreateGridCache>(context, kNode);
}
