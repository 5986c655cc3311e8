/*
 * Gives the node's output its own deep copy of the input grid, remade when the input's stamp
 * changes. Evaluate resolves the upstream record, compares its stamp with the one kept in the
 * node's record, and runs VDB_CopyGrid_Compute on a difference.
 */
#include "nodes/sources/copy_grid.h"

#include "core/node_frame.h"

namespace tessarine {

namespace {

enum Port : ULONG { kInGrid = 0, kOutGrid = 101 };

const NodeSpec kNode{L"VDB_CopyGrid", L"VDB Deep Copy Grid", L"COPYGRID",
                     {
                         GridInput(kInGrid, L"inVDBGrid", L"In VDB Grid"),
                         GridOutput(kOutGrid, L"outVDBGrid", L"Out VDB Grid"),
                     }};

}  // namespace

void VDB_CopyGrid_Compute(CopyGridCache& record, const NodeGridCache& upstream) {
  const std::uint32_t startTicks = ReadClock();
  // A throw in deepCopyGrid comes before the assignment, so the record keeps its former grid and
  // stamp.
  RunGuarded(kNode, [&] {
    // The grid's own deep copy handles every value type; the copy has its own
    // tree, transform and metadata, so it keeps the input's class and name.
    record.grid = upstream.grid->deepCopyGrid();
    record.grid->setName(upstream.grid->getName());
    StampAndTime(record, kNode, startTicks);
  });
}

}  // namespace tessarine

using namespace tessarine;

XSI::CStatus VDB_CopyGrid_Register(XSI::PluginRegistrar& registrar) { return RegisterNode(registrar, kNode); }

XSIPLUGINCALLBACK XSI::CStatus VDB_CopyGrid_Init(XSI::CRef& context) {
  return InitNode<CopyGridCache>(context, kNode, {/*initializeLibrary=*/true, {}});
}

XSIPLUGINCALLBACK XSI::CStatus VDB_CopyGrid_Evaluate(XSI::ICENodeContext& context) {
  return EvaluateGridNode<CopyGridCache>(context, kNode, kOutGrid, [&](CopyGridCache& record) {
    const NodeGridCache* upstream = ResolveGridInput(context, kInGrid, record, kNode);
    if (!upstream) return;
    // Compared before the next line overwrites the stored stamp; the other way round no change
    // would ever show. Grid contents are not compared: stored 7 against upstream 8 means a new
    // copy.
    const bool changed = upstream->stamp != record.inputStamp;
    record.inputStamp = upstream->stamp;
    ComputeIfChanged(record, kNode, changed, kInputUnchanged, [&] { VDB_CopyGrid_Compute(record, *upstream); });
  });
}

XSIPLUGINCALLBACK XSI::CStatus VDB_CopyGrid_Term(XSI::CRef& context) { return TermNode<CopyGridCache>(context, kNode); }
