// The scheme numbers of the level-set motion nodes (AdvectLevelSet and
// Morpher): a port value picks one of OpenVDB's finite-difference and
// time-integration schemes by its own enumerator number.
#pragma once

#include <cstdint>
#include <vector>

#include <openvdb/math/FiniteDifference.h>
#include <xsi_icenodecontext.h>

#include "node_definition.h"

namespace tessarine {

// 0 FIRST_BIAS, 1 SECOND_BIAS, 2 THIRD_BIAS, 3 WENO5_BIAS, 4 HJWENO5_BIAS;
// every other value FIRST_BIAS.
inline openvdb::math::BiasedGradientScheme SpatialSchemeFromPort(std::int32_t value) {
  if (value < openvdb::math::FIRST_BIAS || value > openvdb::math::HJWENO5_BIAS) return openvdb::math::FIRST_BIAS;
  return static_cast<openvdb::math::BiasedGradientScheme>(value);
}

// 0 TVD_RK1, 1 TVD_RK2, 2 TVD_RK3; every other value TVD_RK1.
inline openvdb::math::TemporalIntegrationScheme TemporalSchemeFromPort(std::int32_t value) {
  if (value < openvdb::math::TVD_RK1 || value > openvdb::math::TVD_RK3) return openvdb::math::TVD_RK1;
  return static_cast<openvdb::math::TemporalIntegrationScheme>(value);
}

// The five scheme ports as read, shared by both nodes' records and change tests.
struct LevelSetSchemePorts {
  std::int32_t advectionSpatial = 0;
  std::int32_t advectionTemporal = 0;
  std::int32_t renormSteps = 0;
  std::int32_t renormSpatial = 0;
  std::int32_t renormTemporal = 0;

  bool operator==(const LevelSetSchemePorts& other) const {
    return advectionSpatial == other.advectionSpatial && advectionTemporal == other.advectionTemporal &&
           renormSteps == other.renormSteps && renormSpatial == other.renormSpatial &&
           renormTemporal == other.renormTemporal;
  }
  bool operator!=(const LevelSetSchemePorts& other) const { return !(*this == other); }
};

// Both nodes' scheme ports, ids 4 to 8: "AdvectionSpatialScheme",
// "AdvectionTemporalScheme", "RenormSteps", "RenormSpatialScheme" and
// "RenormTemporalScheme", longs with the defaults 1, 1, 3, 1, 1, declared with
// empty limits.
std::vector<PortSpec> SchemePortRows();

// Element 0 of ports 4 to 8, as read (no data reads as 0).
LevelSetSchemePorts ReadSchemePorts(XSI::ICENodeContext& context);

// Sets the schemes and the renormalisation count on an OpenVDB level-set
// motion (LevelSetAdvection or LevelSetMorphing): the two advection schemes
// mapped, the tracker's two schemes mapped, the count as read.
template <class Motion>
void ApplySchemes(Motion& motion, const LevelSetSchemePorts& ports) {
  motion.setSpatialScheme(SpatialSchemeFromPort(ports.advectionSpatial));
  motion.setTemporalScheme(TemporalSchemeFromPort(ports.advectionTemporal));
  motion.setTrackerSpatialScheme(SpatialSchemeFromPort(ports.renormSpatial));
  motion.setTrackerTemporalScheme(TemporalSchemeFromPort(ports.renormTemporal));
  motion.setNormCount(ports.renormSteps);
}

}  // namespace tessarine
