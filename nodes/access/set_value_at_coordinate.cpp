#include "nodes/access/set_value_at_coordinate.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>

#include <xsi_dataarray.h>
#include <xsi_dataarray2D.h>
#include <xsi_indexset.h>

#include "core/memory_guard.h"
#include "core/node_frame.h"
#include "core/port_values.h"
#include "core/tree_growth.h"
#include "core/voxel_coordinate.h"

namespace tessarine {

namespace {

// These ids serve both the port definitions in kNode and the reads in Evaluate and the gatherers,
// so a change here moves both sides together.
enum Port : ULONG {
  kInGrid = 0,
  kPositions = 1,
  kIndexSpace = 2,
  kValue = 3,
  kOutGrid = 200,
};

// "Positions" and "Value" take any context and either structure; the
// outputs of the graph follow "Positions".
PortSpec PerElementInput(ULONG id, const wchar_t* name, ULONG dataType, ULONG structureConstraint) {
  return WithConstraints(WithContext(WithStructure(Input(id, name, name, dataType), XSI::siICENodeStructureAny),
                                     XSI::siICENodeContextAny),
                         kNoConstraint, structureConstraint, kContextConstraint);
}

// "Value" carries no structure constraint, so the graph may connect single values beside arrays of
// positions. Evaluate therefore compares the two structures itself before it gathers.
const NodeSpec kNode{L"VDB_SetValueAtCoordinate", L"VDB Set Value At Coordinate", L"SETVALAT",
                     {
                         GridInput(kInGrid, L"VDBGrid", L"VDBGrid"),
                         PerElementInput(kPositions, L"Positions", XSI::siICENodeDataVector3, kStructureConstraint),
                         Input(kIndexSpace, L"IndexSpace", L"IndexSpace", XSI::siICENodeDataBool, XSI::CValue(false)),
                         PerElementInput(kValue, L"Value", kAnyValueDataType, kNoConstraint),
                         GridOutput(kOutGrid, L"outVDBGrid", L"VDB Grid"),
                     }};

// Padding inside the vector would let two equal positions differ in bytes that hold no coordinate,
// and the memcmp below would report a change.
static_assert(std::is_standard_layout_v<XSI::MATH::CVector3f> && sizeof(XSI::MATH::CVector3f) == 3 * sizeof(float),
              "a position is three floats, compared byte for byte");

// Comparing bytes also makes a NaN equal to the same NaN, so a position that is not finite does
// not force a new computation on every pull. The test for an empty list keeps a possibly null data
// pointer away from memcmp.
bool SamePositions(const std::vector<XSI::MATH::CVector3f>& a, const std::vector<XSI::MATH::CVector3f>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

openvdb::Vec3s GridPosition(const XSI::MATH::CVector3f& position) {
  return openvdb::Vec3s(position.GetX(), position.GetY(), position.GetZ());
}

// ---------------------------------------------------------------- gathering

// The first element whose lists of positions and values differ in length.
struct UnequalLists {
  ULONG element = 0;
  ULONG positions = 0;
  ULONG values = 0;
};

struct Gathered {
  std::vector<XSI::MATH::CVector3f> positions;
  std::vector<XSI::CValue> values;
  std::optional<UnequalLists> unequal;  // lists only
};

// Element e of a vector3 input array; no such element reads as the zero vector.
XSI::MATH::CVector3f PositionAt(XSI::CDataArrayVector3f& positions, ULONG e) {
  ULONG index = 0;
  return LocateElement(positions, e, index) ? XSI::MATH::CVector3f(positions[index]) : XSI::MATH::CVector3f();
}

// One position and one value per element.
template <class Values>
Gathered GatherSingles(XSI::ICENodeContext& context) {
  Gathered gathered;
  XSI::CDataArrayVector3f positions(context, kPositions);
  Values values(context, kValue);
  XSI::CIndexSet elements(context, kPositions);
  // The count only sizes the reservation; the index set decides which elements are visited.
  const ULONG count = context.GetNumberOfElementsToProcess();
  gathered.positions.reserve(count);
  gathered.values.reserve(count);
  for (XSI::CIndexSet::Iterator it = elements.Begin(); it.HasNext(); it.Next()) {
    const ULONG e = it.GetIndex();
    // An element is not skipped when its position is missing: the zero vector goes in, so its
    // value is written at the origin of the chosen space.
    gathered.positions.push_back(PositionAt(positions, e));
    gathered.values.push_back(ElementValue(values, e));
  }
  return gathered;
}

// A list of positions and a list of values per element; empty lists add
// nothing. Lists that differ in length pair nothing up: the first such
// element is noted and nothing is gathered, so that the node refuses them.
template <class Values>
Gathered GatherArrays(XSI::ICENodeContext& context) {
  Gathered gathered;
  XSI::CDataArray2DVector3f positions(context, kPositions);
  Values values(context, kValue);
  XSI::CIndexSet elements(context, kPositions);
  // Room for exactly what is gathered: the lists of one element say nothing
  // about the others.
  std::size_t total = 0;
  for (XSI::CIndexSet::Iterator it = elements.Begin(); it.HasNext(); it.Next()) {
    const ULONG e = it.GetIndex();
    const ULONG positionCount = SubArrayCount(positions, e);
    const ULONG valueCount = SubArrayCount(values, e);
    if (positionCount != valueCount) {
      gathered.unequal = UnequalLists{e, positionCount, valueCount};
      return gathered;
    }
    total += positionCount;
  }
  gathered.positions.reserve(total);
  gathered.values.reserve(total);
  for (XSI::CIndexSet::Iterator it = elements.Begin(); it.HasNext(); it.Next()) {
    const ULONG e = it.GetIndex();
    const ULONG n = SubArrayCount(positions, e);
    if (n == 0) continue;
    const auto positionList = SubArrayOf(positions, e);
    const auto valueList = SubArrayOf(values, e);
    for (ULONG m = 0; m < n; ++m) {
      gathered.positions.push_back(positionList[m]);
      gathered.values.push_back(HostValue(valueList[m]));
    }
  }
  return gathered;
}

// ---------------------------------------------------------------- refusals

// The grid type of a kind; None has none.
bool GridTakesKind(const openvdb::GridBase& grid, ValueTypeCode kind) {
  // Stays false when the kind has no grid type. The grid must be of exactly the matching type, as
  // values are not converted to suit another one.
  bool takes = false;
  WithGridTypeOf(kind, [&](auto type) { takes = grid.isType<typename decltype(type)::type>(); });
  return takes;
}

// A refusal empties the record's grid. Its stored upstream stamp goes back
// to its start value, so that the next accepted evaluation computes even with
// the inputs of the last computation: otherwise the node would say "not
// changed" and keep no grid.
void Refuse(SetValueAtCoordinateCache& record, const wchar_t* warning) {
  // Only this record lets go of the grid; a holder of another shared pointer to it keeps it alive.
  record.grid.reset();
  record.upstreamStamp = kNoStamp;
  LogTagged(kNode.tag, warning, XSI::siWarningMsg);
}

// Lists of unequal length pair no position with a value: refused with both
// counts, and the previous grid stays under its stamp. The stored upstream
// stamp goes back to its start value, so that the next accepted evaluation
// computes and the record stops counting as failed.
void RefuseUnequalLists(SetValueAtCoordinateCache& record, const UnequalLists& unequal) {
  record.upstreamStamp = kNoStamp;
  RefuseInput(record, kNode,
              XSI::CString(L"Lists of unequal length in element ") + XSI::CValue(unequal.element).GetAsText() +
                  L" (positions: " + XSI::CValue(unequal.positions).GetAsText() + L", values: " +
                  XSI::CValue(unequal.values).GetAsText() + L"), kept the previous result");
}

}  // namespace

bool VDB_SetValueAtCoordinate_InputsChanged(SetValueAtCoordinateCache& record, ValueTypeCode kind,
                                            std::uint32_t upstreamStamp,
                                            std::vector<XSI::MATH::CVector3f>&& positions,
                                            std::vector<XSI::CValue>&& values, bool indexSpace) {
  // The list sizes are compared before std::equal, which takes just the start of the stored list
  // and would read past its end if that list were shorter. The value comparison comes last, so a
  // cheaper difference found earlier skips it.
  const bool same = record.kind == kind && record.upstreamStamp == upstreamStamp &&
                    SamePositions(record.positions, positions) && record.values.size() == values.size() &&
                    record.indexSpace == indexSpace && std::equal(values.begin(), values.end(), record.values.begin());
  if (same) return false;
  record.kind = kind;
  record.upstreamStamp = upstreamStamp;
  // The caller's lists are taken only on this path. When nothing changed they stay with the caller
  // and are freed there.
  record.positions = std::move(positions);
  record.values = std::move(values);
  record.indexSpace = indexSpace;
  return true;
}

void VDB_SetValueAtCoordinate_Compute(SetValueAtCoordinateCache& record, const NodeGridCache& upstream) {
  const std::uint32_t startTicks = ReadClock();
  // The voxel of each position first: the memory guard counts the copy and
  // the tree nodes the writes add to it before the copy is made.
  std::vector<std::optional<openvdb::Coord>> voxels(record.values.size());
  std::vector<openvdb::Coord> written;
  written.reserve(voxels.size());
  const openvdb::math::Transform& transform = upstream.grid->transform();
  for (std::size_t i = 0; i < voxels.size(); ++i) {
    voxels[i] = VoxelAtPosition(transform, record.indexSpace, GridPosition(record.positions[i]));
    if (voxels[i]) written.push_back(*voxels[i]);
  }
  bool fits = true;
  WithGridTypeOf(record.kind, [&](auto type) {
    using GridT = typename decltype(type)::type;
    if (!upstream.grid->isType<GridT>()) return;
    const auto& input = static_cast<const GridT&>(*upstream.grid);
    const double bytes = static_cast<double>(input.memUsage()) + NewNodeBytes(input.tree(), written);
    fits = FitsInMemory(kNode, bytes,
                        XSI::CString(L"A copy of the grid with ") +
                            XSI::CValue(static_cast<ULLONG>(written.size())).GetAsText() + L" values written");
  });
  if (!fits) return;

  const openvdb::GridBase::Ptr copy = upstream.grid->deepCopyGrid();
  std::size_t leftOut = 0;
  WithGridTypeOf(record.kind, [&](auto type) {
    using GridT = typename decltype(type)::type;
    using Value = typename GridT::ValueType;
    const typename GridT::Ptr typed = openvdb::gridPtrCast<GridT>(copy);
    if (!typed) return;
    typename GridT::Accessor accessor = typed->getAccessor();
    for (std::size_t i = 0; i < record.values.size(); ++i) {
      if (!voxels[i]) {
        ++leftOut;
        continue;
      }
      // A later entry in the same voxel overwrites an earlier one.
      accessor.setValue(*voxels[i], GridValueOf<Value>(record.values[i]));
    }
  });
  if (leftOut > 0) {
    LogTagged(kNode.tag,
              XSI::CString(L"Left out ") + XSI::CValue(static_cast<ULLONG>(leftOut)).GetAsText() +
                  L" positions that have no voxel (a component that is not finite or beyond the grid's "
                  L"coordinate range)",
              XSI::siWarningMsg);
  }
  record.grid = copy;
  StampAndTime(record, kNode, startTicks);
}

}  // namespace tessarine

using namespace tessarine;

XSI::CStatus VDB_SetValueAtCoordinate_Register(XSI::PluginRegistrar& registrar) {
  return RegisterNode(registrar, kNode);
}

XSIPLUGINCALLBACK XSI::CStatus VDB_SetValueAtCoordinate_Init(XSI::CRef& context) {
  return InitNode<SetValueAtCoordinateCache>(context, kNode);
}

// The output gets the record's address only once the input resolved.
XSIPLUGINCALLBACK XSI::CStatus VDB_SetValueAtCoordinate_Evaluate(XSI::ICENodeContext& context) {
  return EvaluateGridNodePublishingLate<SetValueAtCoordinateCache>(
      context, kNode, kOutGrid, [&](SetValueAtCoordinateCache& record, XSI::CDataArrayCustomType& output) {
        const NodeGridCache* upstream = ResolveGridInput(context, kInGrid, record, kNode);
        if (!upstream) return;
        PublishRecord(output, record);

        const XSI::siICENodeStructureType structure = PortStructure(context, kPositions);
        if (PortStructure(context, kValue) != structure) {
          Refuse(record, L"Position and value ports structure mismatch!");
          return;
        }
        const bool indexSpace = ReadBool(context, kIndexSpace);
        // A type outside the five makes no grid type to write into: refused too.
        const ValueTypeCode kind = PortValueTypeCode(context, kValue);
        if (!GridTakesKind(*upstream->grid, kind)) {
          Refuse(record, L"Grid type and Value type mismatch!");
          return;
        }

        Gathered gathered;
        WithHostArraysOf(kind, [&](auto arrays) {
          using Arrays = typename decltype(arrays)::type;
          gathered = structure == XSI::siICENodeStructureArray ? GatherArrays<typename Arrays::Nested>(context)
                                                                : GatherSingles<typename Arrays::Single>(context);
        });
        if (gathered.unequal) {
          RefuseUnequalLists(record, *gathered.unequal);
          return;
        }
        const bool changed = VDB_SetValueAtCoordinate_InputsChanged(
            record, kind, upstream->stamp, std::move(gathered.positions), std::move(gathered.values), indexSpace);
        ComputeIfChanged(record, kNode, changed, kSourceUnchanged,
                         [&] { VDB_SetValueAtCoordinate_Compute(record, *upstream); });
      });
}

// Init, Evaluate and Term name the same record type and node spec, and have to be changed
// together.
XSIPLUGINCALLBACK XSI::CStatus VDB_SetValueAtCoordinate_Term(XSI::CRef& context) {
  return TermNode<SetValueAtCoordinateCache>(context, kNode);
}
