#include "nodes/operators/transform.h"

#include <cmath>
#include <tuple>

#include <openvdb/math/Maps.h>
#include <openvdb/math/Transform.h>

#include "core/node_frame.h"
#include "core/port_values.h"

namespace tessarine {

namespace {

enum Port : ULONG { kInGrid = 0, kTranslation = 1, kScale = 2, kPivot = 3, kOutGrid = 101 };

const NodeSpec kNode{
    L"VDB_Transform",
    L"VDB Transform",
    L"TRANSFORM",
    {
        GridInput(kInGrid, L"inVDBGrid", L"In VDB Grid"),
        Input(kTranslation, L"Translation", L"Translation", XSI::siICENodeDataVector3),
        Input(kScale, L"Scale", L"Scale", XSI::siICENodeDataVector3,
              XSI::CValue(XSI::MATH::CVector3f(1.0f, 1.0f, 1.0f))),
        Input(kPivot, L"Pivot", L"Pivot", XSI::siICENodeDataVector3,
              XSI::CValue(XSI::MATH::CVector3f(0.0f, 0.0f, 0.0f))),
        GridOutput(kOutGrid, L"outVDBGrid", L"Out VDB Grid"),
    }};

// Caught library errors are warnings in this node, and the worker goes on.
const CatchStyle kWarning{XSI::siWarningMsg};

openvdb::Vec3s ReadVec3s(XSI::ICENodeContext& context, ULONG port) {
  const XSI::MATH::CVector3f value = ReadVector3(context, port);
  return openvdb::Vec3s(value.GetX(), value.GetY(), value.GetZ());
}

bool IsFinite(const openvdb::Vec3s& v) { return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()); }

bool IsFinite(const openvdb::Mat4d& m) {
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col)
      if (!std::isfinite(m(row, col))) return false;
  return true;
}

// The first port whose value is not finite, or null. The library's test of a
// singular matrix lets such values through, and a grid whose map holds them
// would poison every consumer (meshers, samplers, files).
const wchar_t* NonFinitePort(const TransformCache& record) {
  if (!IsFinite(record.translation)) return L"Translation";
  if (!IsFinite(record.scale)) return L"Scale";
  if (!IsFinite(record.pivot)) return L"Pivot";
  return nullptr;
}

void Refuse(const XSI::CString& cause) {
  LogTagged(kNode.tag, cause + L", the grid is not transformed", XSI::siWarningMsg);
}

// The copy's map followed by the world-space matrix, reduced to its simplest
// equivalent type, set on the copy. False when the result is refused.
bool TransformCopy(openvdb::GridBase& copy, const openvdb::Mat4d& world) {
  // Refuses a nearly singular matrix (a zero scale component) with the
  // library's arithmetic error.
  const openvdb::math::AffineMap worldMap(world);
  const openvdb::Mat4d own = copy.transform().baseMap()->getAffineMap()->getMat4();
  const openvdb::Mat4d product = own * worldMap.getMat4();
  if (!IsFinite(product)) {
    Refuse(L"The transformed map is not finite");
    return false;
  }
  const auto combined = std::make_shared<openvdb::math::AffineMap>(product);
  copy.setTransform(std::make_shared<openvdb::math::Transform>(openvdb::math::simplify(combined)));
  return true;
}

}  // namespace

bool VDB_Transform_InputsChanged(TransformCache& record, std::uint32_t upstreamStamp,
                                 const openvdb::Vec3s& translation, const openvdb::Vec3s& scale,
                                 const openvdb::Vec3s& pivot) {
  return StoreIfChanged(std::tie(record.inputStamp, record.translation, record.scale, record.pivot),
                        std::tie(upstreamStamp, translation, scale, pivot));
}

openvdb::Mat4d TransformMatrix(const openvdb::Vec3d& translation, const openvdb::Vec3d& scale,
                               const openvdb::Vec3d& pivot) {
  // Each step multiplies from the left: for row vectors the last one applied
  // here acts first on a point.
  openvdb::Mat4d m = openvdb::Mat4d::identity();
  m.preTranslate(pivot);
  m.preScale(scale);
  m.preTranslate(-pivot);
  m.preTranslate(translation);
  return m;
}

void VDB_Transform_Compute(TransformCache& record, const NodeGridCache& upstream) {
  const std::uint32_t startTicks = ReadClock();
  // Consumers see the untransformed copy from here on, also when the matrix
  // work below fails.
  record.grid = upstream.grid->deepCopyGrid();
  bool transformed = false;
  if (const wchar_t* port = NonFinitePort(record)) {
    Refuse(XSI::CString(L"Not a finite number in ") + port);
  } else {
    RunGuarded(
        kNode,
        [&] {
          transformed = TransformCopy(*record.grid, TransformMatrix(openvdb::Vec3d(record.translation),
                                                                    openvdb::Vec3d(record.scale),
                                                                    openvdb::Vec3d(record.pivot)));
        },
        kWarning);
  }
  record.grid->setName(upstream.grid->getName());
  StampAndTime(record, kNode, startTicks);
  // The untransformed copy is handed on under a new stamp, yet it is not what
  // was asked for: evaluations without a change say so.
  record.lastFailed = !transformed;
}

}  // namespace tessarine

using namespace tessarine;

XSI::CStatus VDB_Transform_Register(XSI::PluginRegistrar& registrar) { return RegisterNode(registrar, kNode); }

XSIPLUGINCALLBACK XSI::CStatus VDB_Transform_Init(XSI::CRef& context) {
  return InitNode<TransformCache>(context, kNode, {/*initializeLibrary=*/true, {}});
}

XSIPLUGINCALLBACK XSI::CStatus VDB_Transform_Evaluate(XSI::ICENodeContext& context) {
  return EvaluateGridNode<TransformCache>(context, kNode, kOutGrid, [&](TransformCache& record) {
    // The node takes any float grid, level set or not.
    const NodeGridCache* upstream = ResolveGridInput(context, kInGrid, record, kNode, L"Empty levelset grid on input");
    if (!upstream) return;
    if (!upstream->grid->isType<openvdb::FloatGrid>()) {
      LogTagged(kNode.tag, L"Invalid grid data type! Float only allowed!", XSI::siWarningMsg);
      return;
    }
    const openvdb::Vec3s translation = ReadVec3s(context, kTranslation);
    const openvdb::Vec3s scale = ReadVec3s(context, kScale);
    const openvdb::Vec3s pivot = ReadVec3s(context, kPivot);
    const bool changed = VDB_Transform_InputsChanged(record, upstream->stamp, translation, scale, pivot);
    ComputeIfChanged(record, kNode, changed, kInputUnchanged, [&] { VDB_Transform_Compute(record, *upstream); });
  });
}

XSIPLUGINCALLBACK XSI::CStatus VDB_Transform_Term(XSI::CRef& context) {
  return TermNode<TransformCache>(context, kNode);
}
