// VDB_GetValueAtIndex_Evaluate: the float values of a grid at integer voxel
// coordinates given as three long ports, one per element or an array per
// element. Exported for the host, but no node definition of the plug-in
// names it.
#include <type_traits>

#include <openvdb/openvdb.h>
#include <xsi_dataarray.h>
#include <xsi_dataarray2D.h>
#include <xsi_indexset.h>

#include "core/node_frame.h"
#include "core/port_values.h"

namespace tessarine {

namespace {

enum Port : ULONG { kInGrid = 0, kI = 1, kJ = 2, kK = 3, kValues = 250 };

// The callback's two tags: one for the empty input, one for a failed cast
// (and for anything the boundary guard catches).
constexpr const wchar_t* kEmptyInputTag = L"GETVALATPOS";
const NodeSpec kCallback{L"VDB_GetValueAtIndex", L"", L"GETVALATINDEX", {}};

// The grid's value at a voxel, active or not; doubles rounded to float.
template <class Accessor>
float ValueAt(Accessor& accessor, LONG i, LONG j, LONG k) {
  return static_cast<float>(accessor.getValue(openvdb::Coord(i, j, k)));
}

// One value per element. An element that a coordinate port does not hold, or
// that the output does not hold (an output of fewer elements than the
// coordinates, such as a singleton), is left unwritten.
template <class Accessor>
void ReadInto(XSI::CDataArrayFloat& output, XSI::ICENodeContext& context, Accessor& accessor) {
  XSI::CDataArrayLong is(context, kI), js(context, kJ), ks(context, kK);
  XSI::CIndexSet elements(context, kI);
  const ULONG outputCount = output.GetCount();
  for (XSI::CIndexSet::Iterator it = elements.Begin(); it.HasNext(); it.Next()) {
    const ULONG e = it.GetIndex();
    if (e >= outputCount) continue;
    ULONG i = 0, j = 0, k = 0;
    if (LocateElement(is, e, i) && LocateElement(js, e, j) && LocateElement(ks, e, k))
      output[e] = ValueAt(accessor, is[i], js[j], ks[k]);
  }
}

// A sub-array per element: written when the three coordinate sub-arrays
// have one count, not 0; otherwise left as the host gives it. Elements
// beyond the output's own count are not touched, as in the single shape.
template <class Accessor>
void ReadInto(XSI::CDataArray2DFloat& output, XSI::ICENodeContext& context, Accessor& accessor) {
  XSI::CDataArray2DLong is(context, kI), js(context, kJ), ks(context, kK);
  XSI::CIndexSet elements(context, kI);
  const ULONG outputCount = output.GetCount();
  for (XSI::CIndexSet::Iterator it = elements.Begin(); it.HasNext(); it.Next()) {
    const ULONG e = it.GetIndex();
    if (e >= outputCount) continue;
    ULONG i = 0, j = 0, k = 0;
    if (!LocateElement(is, e, i) || !LocateElement(js, e, j) || !LocateElement(ks, e, k)) continue;
    const auto iSub = is[i];
    const auto jSub = js[j];
    const auto kSub = ks[k];
    const ULONG n = iSub.GetCount();
    if (n == 0 || jSub.GetCount() != n || kSub.GetCount() != n) continue;
    auto values = output.Resize(e, n);
    const ULONG sized = values.GetCount();  // what the host gave, written no further
    for (ULONG m = 0; m < n && m < sized; ++m) values[m] = ValueAt(accessor, iSub[m], jSub[m], kSub[m]);
  }
}

template <class GridT, class Output>
void ReadGrid(Output& output, XSI::ICENodeContext& context, const openvdb::GridBase::ConstPtr& grid) {
  const typename GridT::ConstPtr typed = openvdb::gridConstPtrCast<GridT>(grid);
  if (!typed) {
    LogTagged(kCallback.tag, L"Unable to get derived grid, bypassed", XSI::siErrorMsg);
    return;
  }
  typename GridT::ConstAccessor accessor = typed->getConstAccessor();
  ReadInto(output, context, accessor);
}

// The output is acquired first; float grids and double grids are read into
// it, a grid of another type leaves it unwritten.
template <class Output>
void Serve(XSI::ICENodeContext& context, const openvdb::GridBase::ConstPtr& grid) {
  Output output(context);
  if (grid->isType<openvdb::FloatGrid>())
    ReadGrid<openvdb::FloatGrid>(output, context, grid);
  else if (grid->isType<openvdb::DoubleGrid>())
    ReadGrid<openvdb::DoubleGrid>(output, context, grid);
}

}  // namespace

}  // namespace tessarine

using namespace tessarine;

XSIPLUGINCALLBACK XSI::CStatus VDB_GetValueAtIndex_Evaluate(XSI::ICENodeContext& context) {
  return GuardCallback(kCallback, [&]() -> XSI::CStatus {
    if (context.GetEvaluatedOutputPortID() != kValues) return XSI::CStatus::OK;
    const XSI::CDataArrayCustomType gridInput(context, kInGrid);
    const NodeGridCache* upstream = GetInputGridCacheNoSelfCheck(gridInput);
    if (!upstream) {
      LogTagged(kEmptyInputTag, L"Empty levelset grid on input", XSI::siInfoMsg);
      return XSI::CStatus::OK;
    }
    // All three coordinates arrays, or none: a mix is not read.
    const bool arrays = IsArrayPort(context, kI);
    if (IsArrayPort(context, kJ) != arrays || IsArrayPort(context, kK) != arrays) return XSI::CStatus::OK;
    const openvdb::GridBase::ConstPtr grid = upstream->grid;  // held for this evaluation
    if (arrays)
      Serve<XSI::CDataArray2DFloat>(context, grid);
    else
      Serve<XSI::CDataArrayFloat>(context, grid);
    return XSI::CStatus::OK;
  });
}
