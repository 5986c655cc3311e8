/*
 * Builds a sphere as an OpenVDB float grid, kept as a level set or turned into a fog volume, and
 * offers it to the host as an ICE node. An evaluation reads and clamps the inputs, then compares
 * them with the values in the node's PlatonicCache. The comparison also stores new values, and it
 * has to run first because the compute step takes its inputs from that record alone.
 */
#include "nodes/sources/platonic.h"

#include <cfloat>

#include <openvdb/tools/LevelSetSphere.h>

#include "core/fog_volume.h"
#include "core/index_range.h"
#include "core/memory_guard.h"
#include "core/node_frame.h"
#include "core/port_values.h"

namespace tessarine {

namespace {

enum Port : ULONG {
  kCenter = 0,
  kRadius = 1,
  kVoxelSize = 2,
  kBandWidth = 3,
  kConvertToFog = 4,
  kOutGrid = 200,
};

// With the defaults, a band of 1.5 voxels of size 0.1 reaches 0.15 units to each side of the
// surface.
const NodeSpec kNode{L"VDB_Platonic", L"VDB Platonic", L"PLATONIC",
                     {
                         Input(kCenter, L"Center", L"Center", XSI::siICENodeDataVector3),
                         Input(kRadius, L"Radius", L"Radius", XSI::siICENodeDataFloat),
                         Input(kVoxelSize, L"voxelSize", L"Voxel Size", XSI::siICENodeDataFloat, XSI::CValue(0.1)),
                         Input(kBandWidth, L"BandWidth", L"BandWidth", XSI::siICENodeDataFloat, XSI::CValue(1.5f)),
                         Input(kConvertToFog, L"ConvertToFogvolume", L"ConvertToFogvolume", XSI::siICENodeDataBool,
                               XSI::CValue(true)),
                         GridOutput(kOutGrid, L"outVDBGrid", L"VDB Grid"),
                     }};

// The help line's spelling is the node's own and kept as it is.
const wchar_t* const kHelpLine =
    L"This node simply creates a signle sphere volume eqither sdf of gof for demonstration purposes. "
    L"Note, bandwith is in voxels on this example.";

}  // namespace

bool VDB_Platonic_InputsChanged(PlatonicCache& record, const XSI::MATH::CVector3f& center, float radius,
                                float bandWidth, float voxelSize, bool fog) {
  // The tie holds references, so the record itself can be updated through it. Both tuples must
  // list the values in the same order: most are floats, and a swapped pair would still compile.
  return StoreIfChanged(std::tie(record.centerX, record.centerY, record.centerZ, record.radius, record.bandWidth,
                                 record.voxelSize, record.fog),
                        std::make_tuple(center.GetX(), center.GetY(), center.GetZ(), radius, bandWidth, voxelSize, fog));
}

void VDB_Platonic_Compute(PlatonicCache& record) {
  const std::uint32_t startTicks = ReadClock();
  // The center may be anything the host gives; the clamps keep radius, voxel
  // size and band width positive and finite.
  const double radiusVoxels = static_cast<double>(record.radius) / static_cast<double>(record.voxelSize);
  // Dividing as double keeps a huge center or radius over a tiny voxel size from overflowing to
  // infinity, as it could in float.
  const openvdb::Vec3d centerVoxels =
      openvdb::Vec3d(record.centerX, record.centerY, record.centerZ) / static_cast<double>(record.voxelSize);
  // The band width is already in voxels and is added undivided: radius 1, voxel size 0.1 and band
  // 1.5 give a reach of about 11.5 voxels.
  if (!CanBePlacedInIndexSpace(centerVoxels, radiusVoxels + static_cast<double>(record.bandWidth))) {
    LogTagged(kNode.tag,
              L"The sphere cannot be placed in the grid (a center that is not finite, or beyond the grid's "
              L"coordinate range with its radius), kept the previous result",
              XSI::siWarningMsg);
    return;
  }
  if (!GridFitsInMemory(kNode, SphereShellVoxels(radiusVoxels, record.bandWidth),
                        peak_bytes_per_voxel::kSphere, sizeof(float))) return;
  RunGuarded(kNode, [&] {
    openvdb::FloatGrid::Ptr sphere = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(
        record.radius, openvdb::Vec3f(record.centerX, record.centerY, record.centerZ), record.voxelSize,
        record.bandWidth);
    MakeFogVolumeOrLevelSet(*sphere, record.fog);
    // Stored only once built and converted, so an exception in either step leaves the earlier grid
    // in the record.
    record.grid = sphere;
    sphere->setName("PlatonicSphere");
    StampAndTime(record, kNode, startTicks);
  });
}

}  // namespace tessarine

using namespace tessarine;

XSI::CStatus VDB_Platonic_Register(XSI::PluginRegistrar& registrar) { return RegisterNode(registrar, kNode); }

XSIPLUGINCALLBACK XSI::CStatus VDB_Platonic_Init(XSI::CRef& context) {
  // The library needs no initialization here because XSILoadPlugin has already called
  // openvdb::initialize.
  return InitNode<PlatonicCache>(context, kNode, {/*initializeLibrary=*/false, {Tagged(kNode.tag, kHelpLine)}});
}

XSIPLUGINCALLBACK XSI::CStatus VDB_Platonic_Evaluate(XSI::ICENodeContext& context) {
  return EvaluateGridNode<PlatonicCache>(context, kNode, kOutGrid, [&](PlatonicCache& record) {
    const float voxelSize = ClampVoxelSize(ReadFloat(context, kVoxelSize));
    const bool fog = ReadBool(context, kConvertToFog);
    const float bandWidth = ClampFloat(ReadFloat(context, kBandWidth), 1.0f, FLT_MAX);
    const float radius = ClampFloat(ReadFloat(context, kRadius), 0.000001f, FLT_MAX);
    const XSI::MATH::CVector3f center = ReadVector3(context, kCenter);
    // Clamped values are compared, so a radius going from -1 to 0 is no change: both become
    // 0.000001.
    const bool changed = VDB_Platonic_InputsChanged(record, center, radius, bandWidth, voxelSize, fog);
    ComputeIfChanged(record, kNode, changed, kSourceUnchanged, [&] { VDB_Platonic_Compute(record); });
  });
}

XSIPLUGINCALLBACK XSI::CStatus VDB_Platonic_Term(XSI::CRef& context) { return TermNode<PlatonicCache>(context, kNode); }
