/*
 * Samples the input grid at the points of "Positions" and writes the results to whichever output
 * the host is pulling. The evaluate callback fetches the upstream grid and the position shape, a
 * switch on the port picks the grid type, host arrays and reading function, and one shared
 * template walks the elements. A position sampler does the lookup in the grid, and small overloads
 * turn its results into host values. No result is kept between pulls, so a pull of a second output
 * samples the grid again.
 */
#include "nodes/access/get_value_at_coordinate.h"

#include <string>
#include <type_traits>

#include <xsi_dataarray.h>
#include <xsi_dataarray2D.h>
#include <xsi_indexset.h>

#include "core/grid_types.h"
#include "core/node_frame.h"
#include "core/port_values.h"
#include "nodes/access/position_sampler.h"

namespace tessarine {

namespace {

// The output ids from 250 to 256 must stay contiguous, because the port test before evaluation is
// a plain range check. An output added outside that range would be ignored without a message until
// the check is widened.
enum Port : ULONG {
  kInGrid = 0,
  kPositions = 1,
  kIndexSpace = 2,
  kFloatData = 250,
  kVec3Data = 251,
  kLongData = 252,
  kBoolData = 253,
  kStringData = 254,
  kSdfVector = 255,
  kSdfDirectionNorm = 256,
};

// Every output takes the structure and the context of "Positions".
PortSpec FollowsPositions(PortSpec port) {
  // Structure and context are both left open here, then tied together through shared constraint
  // groups. This is what lets the same ports carry either one vector per element or an array per
  // element, and why the shape has to be asked for at evaluation time.
  return WithConstraints(WithContext(WithStructure(port, XSI::siICENodeStructureAny), XSI::siICENodeContextAny),
                         kNoConstraint, kStructureConstraint, kContextConstraint);
}

// The one name serves as both script name and display name.
PortSpec ValueOutput(ULONG id, const wchar_t* name, ULONG dataType) {
  return FollowsPositions(Output(id, name, name, dataType));
}

const NodeSpec kNode{L"VDB_GetValueAtCoordinate", L"VDB Get Value At Coordinate", L"GETVALAT",
                     {
                         GridInput(kInGrid, L"VDBGrid", L"VDBGrid"),
                         FollowsPositions(Input(kPositions, L"Positions", L"Positions", XSI::siICENodeDataVector3)),
                         Input(kIndexSpace, L"IndexSpace", L"IndexSpace", XSI::siICENodeDataBool, XSI::CValue(false)),
                         ValueOutput(kFloatData, L"FloatData", XSI::siICENodeDataFloat),
                         ValueOutput(kVec3Data, L"Vec3Data", XSI::siICENodeDataVector3),
                         ValueOutput(kLongData, L"LongData", XSI::siICENodeDataLong),
                         ValueOutput(kBoolData, L"BoolData", XSI::siICENodeDataBool),
                         ValueOutput(kStringData, L"StringData", XSI::siICENodeDataString),
                         ValueOutput(kSdfVector, L"SDFVector", XSI::siICENodeDataVector3),
                         ValueOutput(kSdfDirectionNorm, L"SDFDirectionNorm", XSI::siICENodeDataVector3),
                     }};

// ---------------------------------------------------------------- host values

XSI::MATH::CVector3f HostVector(const openvdb::Vec3s& vector) {
  return XSI::MATH::CVector3f(vector.x(), vector.y(), vector.z());
}

// What each value type gives the host.
float HostOf(float value) { return value; }
bool HostOf(bool value) { return value; }
// The overload is picked by the type the sampler returns, so a new output whose reading gives
// another type needs its own overload here.
LONG HostOf(openvdb::Int32 value) { return static_cast<LONG>(value); }
XSI::MATH::CVector3f HostOf(const openvdb::Vec3s& value) { return HostVector(value); }
XSI::CString HostOf(const std::string& value) { return HostText(value); }

// Element e of a 1D output: booleans are set bit by bit, strings through the
// host's string call.
template <class Array, class Value>
void PutElement(Array& output, ULONG e, const Value& value) {
  // The choice is made at compile time because the array classes differ in how they are written:
  // only the branch that fits the given array type is instantiated, so the others need not compile
  // for it.
  if constexpr (std::is_same_v<Array, XSI::CDataArrayBool>)
    output.Set(e, value);
  else if constexpr (std::is_same_v<Array, XSI::CDataArrayString>)
    output.SetData(e, value);
  else
    output[e] = value;
}

// Entry m of a resized output sub-array.
template <class Array, class SubArray, class Value>
void PutEntry(SubArray& subArray, ULONG m, const Value& value) {
  // The sub-array must already have been resized, and m must lie below its count; neither is
  // checked here.
  if constexpr (std::is_same_v<Array, XSI::CDataArray2DBool>)
    subArray.Set(m, value);
  else if constexpr (std::is_same_v<Array, XSI::CDataArray2DString>)
    subArray.SetData(m, value);
  else
    subArray[m] = value;
}

openvdb::Vec3s GridPosition(const XSI::MATH::CVector3f& position) {
  return openvdb::Vec3s(position.GetX(), position.GetY(), position.GetZ());
}

// ---------------------------------------------------------------- outputs

// One output: the grid type it takes, the host arrays it writes, its
// warnings for a grid of another type (single shape, array shape) and how it
// reads a position.
template <class GridT, class SingleArray, class NestedArray>
struct OutputKind {
  using Grid = GridT;
  using Single = SingleArray;
  using Nested = NestedArray;
};

// Writes read(sampler, position) for every element of the index set of
// "Positions": one value per element, or a sub-array per element sized like
// its positions (an empty one is left as the host gives it).
template <class Kind, class Read>
void WriteOutput(XSI::ICENodeContext& context, const openvdb::GridBase::ConstPtr& grid, bool arrays, bool indexSpace,
                 const wchar_t* singleWarning, const wchar_t* arrayWarning, Read read) {
  using GridT = typename Kind::Grid;
  // Shared by both shapes. The callers construct the output and position arrays first, so a return
  // from the type checks leaves the output without any write from this node.
  auto serve = [&](auto& output, auto& positions, auto write) {
    // The grid type must match exactly and nothing is converted: a double grid pulled through
    // "FloatData" gives the warning, not rounded values.
    if (!grid->isType<GridT>()) {
      LogTagged(kNode.tag, arrays ? arrayWarning : singleWarning, XSI::siWarningMsg);
      return;
    }
    const typename GridT::ConstPtr typed = openvdb::gridConstPtrCast<GridT>(grid);
    if (!typed) {
      LogTagged(kNode.tag, L"Unable to get derived grid, bypassed", XSI::siErrorMsg);
      return;
    }
    // One sampler is built per pull and reused for all elements. It is given a reference to the
    // grid, which the pointer above keeps alive until the loop ends.
    PositionSampler<GridT> sampler(*typed, indexSpace);
    XSI::CIndexSet elements(context, kPositions);
    // The index set gives the elements to evaluate, which need not run from 0 without gaps. With
    // indices 2 and 5, only output elements 2 and 5 are written.
    for (XSI::CIndexSet::Iterator it = elements.Begin(); it.HasNext(); it.Next())
      write(output, positions, it.GetIndex(), sampler);
  };
  if (arrays) {
    typename Kind::Nested output(context);
    XSI::CDataArray2DVector3f positions(context, kPositions);
    serve(output, positions, [&](auto& out, auto& in, ULONG e, PositionSampler<GridT>& sampler) {
      ULONG index = 0;
      // Reading and writing use different indices: the input is read at the located index, the
      // output is written at e. An element that cannot be located is skipped, so its output
      // sub-array is not resized.
      if (!LocateElement(in, e, index)) return;
      const auto subArray = in[index];
      const ULONG n = subArray.GetCount();
      if (n == 0) return;  // left as the host gives it
      auto written = out.Resize(e, n);
      const ULONG sized = written.GetCount();  // what the host gave, written no further
      // Both bounds are needed: with 5 positions but only 3 entries granted by the resize, the
      // loop stops after entry 2.
      for (ULONG m = 0; m < n && m < sized; ++m)
        PutEntry<typename Kind::Nested>(written, m, HostOf(read(sampler, GridPosition(subArray[m]))));
    });
  } else {
    typename Kind::Single output(context);
    XSI::CDataArrayVector3f positions(context, kPositions);
    serve(output, positions, [&](auto& out, auto& in, ULONG e, PositionSampler<GridT>& sampler) {
      ULONG index = 0;
      // Unlike the array shape, an element without a position is not skipped: the grid is sampled
      // at (0, 0, 0), so the output element still gets a value.
      const openvdb::Vec3s p = LocateElement(in, e, index) ? GridPosition(in[index]) : openvdb::Vec3s(0.0f);
      PutElement(out, e, HostOf(read(sampler, p)));
    });
  }
}

using FloatOutput = OutputKind<openvdb::FloatGrid, XSI::CDataArrayFloat, XSI::CDataArray2DFloat>;
using Vec3Output = OutputKind<openvdb::Vec3SGrid, XSI::CDataArrayVector3f, XSI::CDataArray2DVector3f>;
using LongOutput = OutputKind<openvdb::Int32Grid, XSI::CDataArrayLong, XSI::CDataArray2DLong>;
using BoolOutput = OutputKind<openvdb::BoolGrid, XSI::CDataArrayBool, XSI::CDataArray2DBool>;
using StringOutput = OutputKind<StringGrid, XSI::CDataArrayString, XSI::CDataArray2DString>;
using GradientOutput = OutputKind<openvdb::FloatGrid, XSI::CDataArrayVector3f, XSI::CDataArray2DVector3f>;

// Generic over the sampler, so the same reading serves the five data outputs.
auto ReadValue = [](auto& sampler, const openvdb::Vec3s& p) { return sampler.Value(p); };

void Serve(XSI::ICENodeContext& context, ULONG port, const openvdb::GridBase::ConstPtr& grid, bool arrays,
           bool indexSpace) {
  switch (port) {
    case kFloatData: {
      const wchar_t* warning = L"Trying to get non-float grid value on float outport!";
      WriteOutput<FloatOutput>(context, grid, arrays, indexSpace, warning, warning, ReadValue);
      break;
    }
    case kVec3Data: {
      const wchar_t* warning = L"Trying to get non-vec3s grid value on vec3s outport!";
      WriteOutput<Vec3Output>(context, grid, arrays, indexSpace, warning, warning, ReadValue);
      break;
    }
    case kLongData: {
      const wchar_t* warning = L"Trying to get non-int32 grid value on int32 outport!";
      WriteOutput<LongOutput>(context, grid, arrays, indexSpace, warning, warning, ReadValue);
      break;
    }
    case kBoolData: {
      const wchar_t* warning = L"Trying to get non-bool grid value on bool outport!";
      WriteOutput<BoolOutput>(context, grid, arrays, indexSpace, warning, warning, ReadValue);
      break;
    }
    case kStringData: {
      const wchar_t* warning = L"Trying to get non-string grid value on string outport!";
      WriteOutput<StringOutput>(context, grid, arrays, indexSpace, warning, warning, ReadValue);
      break;
    }
    // The single-shape warnings of the two gradient outputs have two blanks
    // after the tag's colon: the node's own texts, kept as they are.
    case kSdfVector:
      // Both gradient outputs read a float grid but write vectors, so their output kind pairs the
      // float grid type with vector arrays. They differ only in the sampler method called and in
      // the warnings.
      WriteOutput<GradientOutput>(context, grid, arrays, indexSpace, L" Trying to get non-float grid SDF vector!",
                                  L"Trying to get non-float grid SDF vector!",
                                  [](auto& sampler, const openvdb::Vec3s& p) { return sampler.SdfVector(p); });
      break;
    case kSdfDirectionNorm:
      WriteOutput<GradientOutput>(context, grid, arrays, indexSpace, L" Trying to get non-float grid SDF direction!",
                                  L"Trying to get non-float grid SDF direction!",
                                  [](auto& sampler, const openvdb::Vec3s& p) { return sampler.Direction(p); });
      break;
    default: break;
  }
}

// Both ends are included.
bool IsOutput(ULONG port) { return port >= kFloatData && port <= kSdfDirectionNorm; }

}  // namespace

}  // namespace tessarine

using namespace tessarine;

XSI::CStatus VDB_GetValueAtCoordinate_Register(XSI::PluginRegistrar& registrar) {
  return RegisterNode(registrar, kNode);
}

// Each output is served on its own, from whatever grid the input refers to now.
XSIPLUGINCALLBACK XSI::CStatus VDB_GetValueAtCoordinate_Evaluate(XSI::ICENodeContext& context) {
  return GuardCallback(kNode, [&]() -> XSI::CStatus {
    const ULONG port = context.GetEvaluatedOutputPortID();
    // Tested before any port is read, so a pull of another port costs nothing and reports success.
    if (!IsOutput(port)) return XSI::CStatus::OK;
    const XSI::CDataArrayCustomType gridInput(context, kInGrid);
    const bool indexSpace = ReadBool(context, kIndexSpace);
    const NodeGridCache* upstream = GetInputGridCacheNoSelfCheck(gridInput);
    // A missing grid is reported as information and the callback still succeeds. The output array
    // is never opened in this case, so no default value is written.
    if (!upstream) {
      LogTagged(kNode.tag, L"Empty grid on input", XSI::siInfoMsg);
      return XSI::CStatus::OK;
    }
    // Held for this evaluation, whatever the upstream node does meanwhile.
    const openvdb::GridBase::ConstPtr grid = upstream->grid;
    // The shape is taken from "Positions" on each evaluation, since its structure is not fixed by
    // the node definition.
    Serve(context, port, grid, IsArrayPort(context, kPositions), indexSpace);
    return XSI::CStatus::OK;
  });
}
