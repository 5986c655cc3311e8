#include "nodes/sources/particles_to_grid.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include <openvdb/tools/ParticlesToLevelSet.h>
#include <xsi_dataarray.h>
#include <xsi_indexset.h>

#include "core/fog_volume.h"
#include "core/grid_name.h"
#include "core/index_range.h"
#include "core/memory_guard.h"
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
// shrink to nothing and the trail never ends. The rasteriser skips trails
// whose radius is below it without a word, and its own count of them
// (getMinCount) keeps one thread's share, not the sum; so they are counted
// and left out before it runs, with a warning.
constexpr double kTrailMinimumVoxels = 0.001;

// The rasteriser's test for a trail too thin to draw, in its own arithmetic:
// the radius widened to double, times the inverse of the voxel size.
bool IsBelowTrailMinimum(float radius, double voxelSize) {
  return (1.0 / voxelSize) * static_cast<double>(radius) < kTrailMinimumVoxels;
}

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

bool IsFinite(const openvdb::Vec3s& v) { return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()); }

// The particles of the record that the rasteriser can place: finite, and with
// their sphere, band and trail (which runs back from the position along the
// velocity, its length the speed) inside the grid's coordinate range. With
// trails, particles whose radius is below the trail's minimum are left out
// too and counted in `thinTrails`.
ParticleList PlaceableParticles(const ParticlesToGridCache& record, double halfWidthVoxels, std::size_t& thinTrails) {
  const ParticleList& all = record.particles;
  const double voxelSize = static_cast<double>(record.voxelSize);
  ParticleList placeable;
  placeable.positions.reserve(all.size());
  placeable.velocities.reserve(all.size());
  placeable.radii.reserve(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    const openvdb::Vec3s& position = all.positions[i];
    const openvdb::Vec3s& velocity = all.velocities[i];
    if (!IsFinite(position) || !std::isfinite(all.radii[i])) continue;
    double reach = static_cast<double>(all.radii[i]) / voxelSize + halfWidthVoxels;
    if (record.rasterizeVelocity) {
      if (!IsFinite(velocity)) continue;
      reach += openvdb::Vec3d(velocity).length() / voxelSize;
    }
    if (!CanBePlacedInIndexSpace(openvdb::Vec3d(position) / voxelSize, reach)) continue;
    if (record.rasterizeVelocity && IsBelowTrailMinimum(all.radii[i], voxelSize)) {
      ++thinTrails;
      continue;
    }
    placeable.positions.push_back(position);
    placeable.velocities.push_back(velocity);
    placeable.radii.push_back(all.radii[i]);
  }
  return placeable;
}

// Active voxels of the level set to be built: the band around each sphere or
// trail, summed, but no more than the box that holds all of them.
double EstimatedVoxels(const ParticleList& particles, double voxelSize, double halfWidthVoxels, bool trails) {
  if (particles.size() == 0) return 0.0;
  double summed = 0.0;
  openvdb::BBoxd box;
  for (std::size_t i = 0; i < particles.size(); ++i) {
    const double radius = static_cast<double>(particles.radii[i]) / voxelSize;
    const double length = trails ? openvdb::Vec3d(particles.velocities[i]).length() / voxelSize : 0.0;
    summed += CapsuleShellVoxels(radius, halfWidthVoxels, length);
    const double reach = radius + halfWidthVoxels + length;
    const openvdb::Vec3d center = openvdb::Vec3d(particles.positions[i]) / voxelSize;
    box.expand(center - openvdb::Vec3d(reach));
    box.expand(center + openvdb::Vec3d(reach));
  }
  const openvdb::Vec3d extent = box.extents();
  return std::min(summed, extent.x() * extent.y() * extent.z());
}

}  // namespace

void VDB_ParticlesToGrid_Compute(ParticlesToGridCache& record) {
  const std::uint32_t startTicks = ReadClock();
  const std::optional<std::string> gridName = GridNameOf(kNode.tag, record.gridName, L"kept the previous result");
  if (!gridName) return;
  const double voxelSize = static_cast<double>(record.voxelSize);
  const double halfWidthVoxels = static_cast<double>(record.halfWidth) / voxelSize;
  // OpenVDB's rasteriser throws from inside its parallel loops on a band that
  // is not positive, and a band that is not finite reaches no voxel.
  if (!(record.halfWidth > 0.0f) || !std::isfinite(halfWidthVoxels)) {
    LogTagged(kNode.tag,
              L"BandWidth must be positive and finite, kept the previous result", XSI::siWarningMsg);
    return;
  }

  // Particles that cannot be placed in the grid are left out: a position,
  // radius or velocity that is not finite, or a particle whose sphere or
  // trail reaches beyond the grid's coordinate range.
  std::size_t thinTrails = 0;
  const ParticleList placeable = PlaceableParticles(record, halfWidthVoxels, thinTrails);
  const std::size_t leftOut = record.particles.size() - placeable.size() - thinTrails;
  if (leftOut > 0) {
    LogTagged(kNode.tag,
              XSI::CString(L"Left out ") + XSI::CValue(static_cast<ULONG>(leftOut)).GetAsText() +
                  L" particles that cannot be placed in the grid (not finite, or beyond the grid's coordinate "
                  L"range with their radius or trail)",
              XSI::siWarningMsg);
  }
  if (thinTrails > 0) {
    LogTagged(kNode.tag,
              XSI::CString(L"Left out ") + XSI::CValue(static_cast<ULONG>(thinTrails)).GetAsText() +
                  L" particles whose radius is below 0.001 voxels, the smallest a velocity trail takes (give them a "
                  L"larger radius, or use smaller voxels)",
              XSI::siWarningMsg);
  }
  if (!GridFitsInMemory(kNode, EstimatedVoxels(placeable, voxelSize, halfWidthVoxels, record.rasterizeVelocity),
                        peak_bytes_per_voxel::kParticles, sizeof(float)))
    return;

  RunGuarded(kNode, [&] {
    openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(record.halfWidth);
    grid->setGridClass(openvdb::GRID_LEVEL_SET);
    grid->setTransform(openvdb::math::Transform::createLinearTransform(voxelSize));

    // Without particles the level set is its background alone; the
    // rasteriser's point partitioner would index an empty array.
    if (placeable.size() > 0) {
      // The rasteriser's band is the grid's background over its voxel size.
      openvdb::tools::ParticlesToLevelSet<openvdb::FloatGrid> rasteriser(*grid);
      rasteriser.setRmin(record.rasterizeVelocity ? kTrailMinimumVoxels : kSphereMinimumVoxels);
      rasteriser.setRmax(kMaximumVoxels);
      if (record.rasterizeVelocity)
        rasteriser.rasterizeTrails(placeable, static_cast<double>(record.velocitySpacing));
      else
        rasteriser.rasterizeSpheres(placeable);
      rasteriser.finalize();
    }

    MakeFogVolumeOrLevelSet(*grid, record.fog);
    record.grid = grid;
    grid->setName(*gridName);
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
    if (particlesChanged) record.particles = std::move(particles);
    ComputeIfChanged(record, kNode, particlesChanged || settingsChanged, kSourceUnchanged,
                     [&] { VDB_ParticlesToGrid_Compute(record); });
  });
}

XSIPLUGINCALLBACK XSI::CStatus VDB_ParticlesToGrid_Term(XSI::CRef& context) {
  return TermNode<ParticlesToGridCache>(context, kNode);
}
