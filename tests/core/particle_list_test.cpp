// ParticlesToGrid's particle list: what the rasteriser reads, and the byte
// comparison of the change test.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "nodes/sources/particles_to_grid.h"

namespace tessarine {
namespace {

// Builds the two-particle list from which both tests start. One test reads it back through the
// particle interface and expects float members to arrive as doubles. The other alters one of two
// identically built lists and passes its three arrays to the other's IsEqualTo. The values are
// exact in binary, so the widened results can be compared with plain equality.
ParticleList TwoParticles() {
  ParticleList list(2);
  list.positions[1] = openvdb::Vec3s(1.0f, 2.0f, 3.0f);
  list.velocities[1] = openvdb::Vec3s(0.0f, -4.0f, 0.5f);
  list.radii = {0.25f, 0.5f};
  return list;
}

TEST(ParticleListTest, GivesEachParticleWidenedToDouble) {
  const ParticleList list = TwoParticles();
  EXPECT_EQ(list.size(), 2u);
  openvdb::Vec3R position, velocity;
  openvdb::Real radius = 0.0;
  list.getPosRadVel(1, position, radius, velocity);
  EXPECT_EQ(position, openvdb::Vec3R(1.0, 2.0, 3.0));
  EXPECT_EQ(radius, 0.5);
  EXPECT_EQ(velocity, openvdb::Vec3R(0.0, -4.0, 0.5));
  // Particle 0 never gets a position in TwoParticles, so this also expects the sizing constructor
  // to leave it at zero.
  list.getPos(0, position);
  EXPECT_EQ(position, openvdb::Vec3R(0.0, 0.0, 0.0));
}

TEST(ParticleListTest, IsEqualToComparesLengthsAndBytes) {
  const float quietNaN = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    void (*change)(ParticleList&);
    bool equal;
  } cases[] = {
      {"the same particles", [](ParticleList&) {}, true},
      {"0.0 against -0.0", [](ParticleList& l) { l.positions[0].x() = -0.0f; }, false},
      {"a velocity differs", [](ParticleList& l) { l.velocities[0].z() = 1e-30f; }, false},
      {"a radius differs", [](ParticleList& l) { l.radii[1] = std::nextafter(0.5f, 1.0f); }, false},
      {"one more particle", [](ParticleList& l) {
         // All three arrays grow together, so this is a consistent list of three particles. The
         // next case lengthens the radii alone, which a comparison of the position count would not
         // notice.
         l.positions.emplace_back(0.0f);
         l.velocities.emplace_back(0.0f);
         l.radii.push_back(0.0f);
       }, false},
      {"a longer radius array alone", [](ParticleList& l) { l.radii.push_back(0.0f); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ParticleList stored = TwoParticles();
    ParticleList current = TwoParticles();
    c.change(current);
    EXPECT_EQ(stored.IsEqualTo(current.positions, current.velocities, current.radii), c.equal);
  }

  // The same NaN in both lists is equal, unlike a comparison of floats.
  ParticleList stored = TwoParticles();
  ParticleList current = TwoParticles();
  // A NaN never equals itself as a float, so a match here needs the bytes to be compared.
  stored.radii[0] = current.radii[0] = quietNaN;
  EXPECT_TRUE(stored.IsEqualTo(current.positions, current.velocities, current.radii));
  EXPECT_TRUE(ParticleList().IsEqualTo({}, {}, {}));
}

}  // namespace
}  // namespace tessarine
