/*
 * Moves a copy of a float level set through a velocity grid and offers the result as a node's
 * output grid. An evaluation resolves the level set, reads the remaining ports and passes them to
 * the change test, which stores them in the record. The worker then takes its time step, schemes
 * and threading from that record rather than from arguments, so the change test has to run first.
 * The upstream grids are only read; the advection changes a copy.
 */
#include "nodes/operators/advect_level_set.h"

#include <cmath>

#include <openvdb/tools/Interpolation.h>
#include <openvdb/tools/LevelSetAdvect.h>
#include <openvdb/tools/VelocityFields.h>

#include "core/node_frame.h"
#include "core/port_values.h"
#include "core/uniform_voxels.h"

namespace tessarine {

namespace {

enum Port : ULONG {
  kInLevelSet = 0,
  kInVelocity = 1,
  kMultithreaded = 2,
  kTimeStep = 3,
  kOutGrid = 101,
};

// The scheme rows come from a shared list, so they are appended in a loop, after the node's own
// inputs and before the output port.
NodeSpec MakeNode() {
  NodeSpec node{L"VDB_AdvectLevelSet", L"VDB Advect Level Set", L"ADVECTLS",
                {
                    GridInput(kInLevelSet, L"inVDBLSGrid", L"In VDB LevelSet Grid"),
                    GridInput(kInVelocity, L"inVDBVELGrid", L"In VDB Velocity Grid"),
                    WithRange(Input(kMultithreaded, L"Multithreaded", L"Multithreaded", XSI::siICENodeDataBool,
                                    XSI::CValue(true))),
                    WithRange(Input(kTimeStep, L"AdvectionTimeStep", L"AdvectionTimeStep", XSI::siICENodeDataFloat,
                                    XSI::CValue(0.04f))),
                }};
  for (const PortSpec& port : SchemePortRows()) node.ports.push_back(port);
  node.ports.push_back(GridOutput(kOutGrid, L"outVDBGrid", L"Out VDB Grid"));
  return node;
}

const NodeSpec kNode = MakeNode();

// The velocity at a world position: trilinear in the velocity grid's own
// index space, read in place.
using VelocityField = openvdb::tools::DiscreteField<openvdb::Vec3SGrid, openvdb::tools::BoxSampler>;
using Advection = openvdb::tools::LevelSetAdvection<openvdb::FloatGrid, VelocityField>;

}  // namespace

// The two stamps have the same type, so a swap in one of the tuples would still compile: keep both
// in the same order. The comparison runs before the test for a missing velocity, so the record
// holds the current values even when the answer is true for lack of a velocity.
bool VDB_AdvectLevelSet_InputsChanged(AdvectLevelSetCache& record, const NodeGridCache& levelSet,
                                      const NodeGridCache* velocity, float timeStep,
                                      const LevelSetSchemePorts& schemes, bool multithreaded) {
  const std::uint32_t velocityStamp = velocity ? velocity->stamp : 0;
  const bool changed = StoreIfChanged(
      std::tie(record.levelSetStamp, record.velocityStamp, record.timeStep, record.schemes, record.multithreaded),
      std::make_tuple(levelSet.stamp, velocityStamp, timeStep, schemes, multithreaded));
  // Without a velocity input every evaluation computes again.
  return changed || !velocity;
}

void VDB_AdvectLevelSet_Compute(AdvectLevelSetCache& record, const NodeGridCache& levelSet,
                                const NodeGridCache* velocity) {
  const std::uint32_t startTicks = ReadClock();
  RunGuarded(kNode, [&] {
    const openvdb::GridBase& input = *levelSet.grid;
    // The type test has to come before the cast below, which is unchecked. The class test turns
    // away float grids such as fog volumes, whose values are not distances.
    if (!input.isType<openvdb::FloatGrid>() || input.getGridClass() != openvdb::GRID_LEVEL_SET) {
      // "or type" twice is the node's own wording.
      LogTagged(kNode.tag, L"Input scalar grid is invalid or has non-supported type or type", XSI::siInfoMsg);
      record.grid.reset();
      return;
    }
    openvdb::FloatGrid::Ptr copy = static_cast<const openvdb::FloatGrid&>(input).deepCopy();
    // The null test must stay first, since the second operand reads through the pointer.
    if (!velocity || !velocity->grid->isType<openvdb::Vec3SGrid>()) {
      LogTagged(kNode.tag, L"Input velocity grid is invalid or has non-supported type", XSI::siWarningMsg);
      // The unadvected copy under the input's stamp: a consumer that has
      // computed from that input already sees no change.
      record.grid = copy;
      record.stamp = levelSet.stamp;
      return;
    }
    // A time that is not a number advects nothing, an infinite one never ends.
    if (!std::isfinite(record.timeStep)) {
      RefuseInput(record, kNode, L"AdvectionTimeStep must be finite, kept the previous result");
      return;
    }
    // OpenVDB's level-set tracking works with a single voxel size, so this stands before the
    // advection object is built.
    RequireUniformVoxels(*copy);
    const VelocityField field(static_cast<const openvdb::Vec3SGrid&>(*velocity->grid));
    // The advection holds a reference to the copy and changes it in place, so the copy itself is
    // the result.
    Advection advection(*copy, field);
    ApplySchemes(advection, record.schemes);
    // Grain size 0 runs every loop of the advection and its renormalisation
    // on the calling thread.
    if (!record.multithreaded) advection.setGrainSize(0);
    // Time starts at 0 on a fresh copy, so steps do not add up: going from 0.04 to 0.08 moves the
    // input by 0.08 in total, not by 0.12. A negative step advects backwards.
    advection.advect(0.0f, record.timeStep);
    // Assigned only after the advection has returned: if it throws, the record still holds its
    // earlier grid.
    record.grid = copy;
    record.grid->setName(input.getName());
    StampAndTime(record, kNode, startTicks);
  });
}

}  // namespace tessarine

using namespace tessarine;

XSI::CStatus VDB_AdvectLevelSet_Register(XSI::PluginRegistrar& registrar) { return RegisterNode(registrar, kNode); }

XSIPLUGINCALLBACK XSI::CStatus VDB_AdvectLevelSet_Init(XSI::CRef& context) {
  return InitNode<AdvectLevelSetCache>(context, kNode, {/*initializeLibrary=*/true, {}});
}

XSIPLUGINCALLBACK XSI::CStatus VDB_AdvectLevelSet_Evaluate(XSI::ICENodeContext& context) {
  return EvaluateGridNode<AdvectLevelSetCache>(context, kNode, kOutGrid, [&](AdvectLevelSetCache& record) {
    const NodeGridCache* levelSet =
        ResolveGridInput(context, kInLevelSet, record, kNode, L"Empty levelset grid on input");
    if (!levelSet) return;
    // No velocity record is allowed here: the worker refuses it.
    XSI::CDataArrayCustomType velocityInput(context, kInVelocity);
    const NodeGridCache* velocity = GetInputGridCache(record, velocityInput);
    const float timeStep = ReadFloat(context, kTimeStep);
    const LevelSetSchemePorts schemes = ReadSchemePorts(context);
    const bool multithreaded = ReadBool(context, kMultithreaded);
    // This call writes the ports into the record, which the worker reads, so it cannot move below
    // the computation.
    const bool changed =
        VDB_AdvectLevelSet_InputsChanged(record, *levelSet, velocity, timeStep, schemes, multithreaded);
    ComputeIfChanged(record, kNode, changed, kInputUnchanged,
                     [&] { VDB_AdvectLevelSet_Compute(record, *levelSet, velocity); });
  });
}

XSIPLUGINCALLBACK XSI::CStatus VDB_AdvectLevelSet_Term(XSI::CRef& context) {
  return TermNode<AdvectLevelSetCache>(context, kNode);
}
