// ParticlesToGrid: a narrow-band level set of per-point spheres, or of trails
// of spheres along each point's velocity, optionally turned into a fog volume.
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

#include <openvdb/openvdb.h>
#include <xsi_pluginregistrar.h>
#include <xsi_string.h>

#include "core/node_cache.h"

namespace tessarine {

// The particles as OpenVDB's particle rasteriser reads them: particle n is
// element n of each array, and the arrays always have the same length. The
// rasteriser calls the getters from several threads at once.
struct ParticleList {
  // The rasteriser's point partitioner asks for the type of a position.
  using PosType = openvdb::Vec3R;

  std::vector<openvdb::Vec3s> positions;   // world space
  std::vector<openvdb::Vec3s> velocities;
  std::vector<float> radii;                // world units

  ParticleList() = default;
  // `count` particles, every value zero.
  explicit ParticleList(std::size_t count)
      : positions(count, openvdb::Vec3s::zero()), velocities(count, openvdb::Vec3s::zero()), radii(count, 0.0f) {}

  std::size_t size() const { return positions.size(); }

  void getPos(std::size_t n, openvdb::Vec3R& position) const { position = positions[n]; }
  void getPosRad(std::size_t n, openvdb::Vec3R& position, openvdb::Real& radius) const {
    position = positions[n];
    radius = radii[n];
  }
  void getPosRadVel(std::size_t n, openvdb::Vec3R& position, openvdb::Real& radius,
                    openvdb::Vec3R& velocity) const {
    getPosRad(n, position, radius);
    velocity = velocities[n];
  }

  // Same lengths and the same bytes: 0.0 and -0.0 differ, a NaN equals the
  // same NaN. Lengths first, then positions, velocities and radii.
  bool IsEqualTo(const std::vector<openvdb::Vec3s>& otherPositions, const std::vector<openvdb::Vec3s>& otherVelocities,
                 const std::vector<float>& otherRadii) const {
    return positions.size() == otherPositions.size() && velocities.size() == otherVelocities.size() &&
           radii.size() == otherRadii.size() && SameBytes(positions, otherPositions) &&
           SameBytes(velocities, otherVelocities) && SameBytes(radii, otherRadii);
  }

 private:
  template <class T>
  static bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
  }
};

struct ParticlesToGridCache : NodeGridCache {
  ParticleList particles;    // the particles of the last computation
  float voxelSize = -1.0f;   // no clamped voxel size equals it: the first evaluation computes
  XSI::CString gridName;
  bool fog = false;
  float halfWidth = 0.0f;    // of the narrow band, in world units
  bool rasterizeVelocity = false;
  float velocitySpacing = 0.0f;
};

// Rasterises the record's particles with its stored settings and stamps the result.
void VDB_ParticlesToGrid_Compute(ParticlesToGridCache& record);

}  // namespace tessarine

XSI::CStatus VDB_ParticlesToGrid_Register(XSI::PluginRegistrar& registrar);
