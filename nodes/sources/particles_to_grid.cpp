#include "nodes/sources/particles_to_grid.h"

#include <cfloat>
#include <utility>

#include <openvdb/tools/ParticlesToLevelSet.h>
#include <xsi_dataarray.h>
#include <xsi_indexset.h>

#include "core/fog_volume.h"
#include "core/node_frame.h"
#include "core/port_values.h"

namespace tessarine {

namespace {

enum Port : ULONG {
  kVoxelSize = 0,
  kGridName = 1,
  kConvertToFog = 2,
  kBandWidth = 3,
  kBandWidthInVoxels = 4,
  kPointPosition = 7,
  kPointRadius = 8,
  kPointVelocity = 9,
  kRasterizeVelocity = 13,
  kVelocitySpacing = 14,
  kOutGrid = 200,
};

// The per-point ports share one structure and one element context.
PortSpec PerPoint(ULONG id, const wchar_t* name, ULONG dataType) {
  return WithConstraints(WithContext(Input(id, name, name, dataType), XSI::siICENodeContextAny), kNoConstraint,
                         kStructureConstraint, kContextConstraint);
}

const NodeSpec kNode{L"VDB_ParticlesToGrid", L"VDB Particles To Grid", L"PARTICLESTOGRID",
                     {
                         Input(kGridName, L"gridName", L"Grid Name", XSI::siICENodeDataString, XSI::CValue(L"")),
                         Input(kVoxelSize, L"voxelSize", L"Voxel Size", XSI::siICENodeDataFloat, XSI::CValue(0.1)),
                         Input(kBandWidth, L"BandWidth", L"BandWidth", XSI::siICENodeDataFloat, XSI::CValue(2.0)),
                         Input(kBandWidthInVoxels, L"BandWidthInVoxels", L"BandWidthInVoxels", XSI::siICENodeDataBool,
                               XSI::CValue(true)),
                         Input(kConvertToFog, L"ConvertToFogvolume", L"ConvertToFogvolume", XSI::siICENodeDataBool,
                               XSI::CValue(true)),
                         PerPoint(kPointPosition, L"PointPosition", XSI::siICENodeDataVector3),
                         PerPoint(kPointRadius, L"PointRadius", XSI::siICENodeDataFloat),
                         PerPoint(kPointVelocity, L"PointVelocity", XSI::siICENodeDataVector3),
                         Input(kRasterizeVelocity, L"RasterizeVelocity", L"RasterizeVelocity", XSI::siICENodeDataBool,
                               XSI::CValue(false)),
                         Input(kVelocitySpacing, L"VelocitySpacing", L"VelocitySpacing", XSI::siICENodeDataFloat,
                               XSI::CValue(2.0f)),
                         GridOutput(kOutGrid, L"outVDBGrid", L"VDB Grid"),
                     }};

// Particle radii in world units, and the rasteriser's accepted radii in voxels.
constexpr float kMinimumRadius = 1e-4f;
constexpr float kMaximumRadius = 1e15f;
constexpr double kSphereMinimumVoxels = 0.0;
constexpr double kMaximumVoxels = 1e15;
// A trail's spheres shrink toward the rasteriser's minimum radius and each
// step advances by half the current radius: with a minimum of 0 the steps
// shrink to nothing and the trail never ends. Radii below it are skipped.
constexpr double kTrailMinimumVoxels = 0.001;

openvdb::Vec3s ToVec3s(const XSI::MATH::CVector3f& v) { return openvdb::Vec3s(v.GetX(), v.GetY(), v.GetZ()); }

// The particles of the evaluated elements, one per element of "PointPosition".
// Elements the index set does not hold stay zero and are particles all the same.
ParticleList ReadParticles(XSI::ICENodeContext& context) {
  XSI::CDataArrayVector3f positions(context, kPointPosition);
  XSI::CDataArrayFloat radii(context, kPointRadius);
  XSI::CDataArrayVector3f velocities(context, kPointVelocity);
  const ULONG count = positions.GetCount();
  ParticleList particles(count);
  XSI::CIndexSet elements(context, kPointPosition);
  for (XSI::CIndexSet::Iterator element = elements.Begin(); element.HasNext(); element.Next()) {
    const ULONG i = element.GetIndex();
    if (i >= count) continue;
    particles.positions[i] = ToVec3s(ReadElement(positions, i, XSI::MATH::CVector3f()));
    particles.velocities[i] = ToVec3s(ReadElement(velocities, i, XSI::MATH::CVector3f()));
    particles.radii[i] = ClampFloat(ReadElement(radii, i, 0.0f), kMinimumRadius, kMaximumRadius);
  }
  return particles;
}

}  // namespace

void VDB_ParticlesToGrid_Compute(ParticlesToGridCache& record) {
  const std::uint32_t startTicks = ReadClock();
  RunGuarded(kNode, [&] {
    openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(record.halfWidth);
    grid->setGridClass(openvdb::GRID_LEVEL_SET);
    grid->setTransform(openvdb::math::Transform::createLinearTransform(static_cast<double>(record.voxelSize)));

    // Without particles the level set is its background alone; the
    // rasteriser's point partitioner would index an empty array.
    if (record.particles.size() > 0) {
      // The rasteriser's band is the grid's background over its voxel size.
      openvdb::tools::ParticlesToLevelSet<openvdb::FloatGrid> rasteriser(*grid);
      rasteriser.setRmin(record.rasterizeVelocity ? kTrailMinimumVoxels : kSphereMinimumVoxels);
      rasteriser.setRmax(kMaximumVoxels);
      if (record.rasterizeVelocity)
        rasteriser.rasterizeTrails(record.particles, static_cast<double>(record.velocitySpacing));
      else
        rasteriser.rasterizeSpheres(record.particles);
      rasteriser.finalize();
    }

    MakeFogVolumeOrLevelSet(*grid, record.fog);
    record.grid = grid;
    grid->setName(record.gridName.GetAsciiString());
    StampAndTime(record, kNode, startTicks);
  });
}

}  // namespace tessarine

using namespace tessarine;

XSI::CStatus VDB_ParticlesToGrid_Register(XSI::PluginRegistrar& registrar) { return RegisterNode(registrar, kNode); }

XSIPLUGINCALLBACK XSI::CStatus VDB_ParticlesToGrid_Init(XSI::CRef& context) {
  return InitNode<ParticlesToGridCache>(context, kNode);
}

XSIPLUGINCALLBACK XSI::CStatus VDB_ParticlesToGrid_Evaluate(XSI::ICENodeContext& context) {
  return EvaluateGridNode<ParticlesToGridCache>(context, kNode, kOutGrid, [&](ParticlesToGridCache& record) {
    ParticleList particles = ReadParticles(context);
    const float voxelSize = ClampVoxelSize(ReadFloat(context, kVoxelSize));
    // The band's port counts voxels, or is a world length; the rasteriser takes world units.
    const float bandWidth = ReadFloat(context, kBandWidth);
    const float halfWidth = ReadBool(context, kBandWidthInVoxels) ? voxelSize * bandWidth : bandWidth;
    const float spacing = ClampFloat(ReadFloat(context, kVelocitySpacing), 0.001f, FLT_MAX);
    const bool rasterizeVelocity = ReadBool(context, kRasterizeVelocity);
    const bool fog = ReadBool(context, kConvertToFog);
    const XSI::CString gridName = ReadString(context, kGridName);

    const bool particlesChanged =
        !record.particles.IsEqualTo(particles.positions, particles.velocities, particles.radii);
    const bool settingsChanged = StoreIfChanged(
        std::tie(record.voxelSize, record.gridName, record.fog, record.halfWidth, record.rasterizeVelocity,
                 record.velocitySpacing),
        std::make_tuple(voxelSize, gridName, fog, halfWidth, rasterizeVelocity, spacing));
    if (!particlesChanged && !settingsChanged) {
      LogTagged(kNode.tag, kSourceUnchanged, XSI::siInfoMsg);
      return;
    }
    record.particles = std::move(particles);
    VDB_ParticlesToGrid_Compute(record);
  });
}

XSIPLUGINCALLBACK XSI::CStatus VDB_ParticlesToGrid_Term(XSI::CRef& context) {
  return TermNode<ParticlesToGridCache>(context, kNode);
}
