// The scheme numbers of the level-set motion nodes.
#include <gtest/gtest.h>

#include "core/level_set_schemes.h"

namespace tessarine {
namespace {

TEST(LevelSetSchemesTest, PortValuesPickOpenVDBSchemesAndEveryOtherValueZero) {
  using namespace openvdb::math;
  // Numbers 3 and 4 mean something only on the spatial side: 3 picks WENO5_BIAS there, but as a
  // temporal number it falls back to TVD_RK1. Numbers outside 0 to 4, negatives and the 32-bit
  // limits included, act like 0.
  const struct {
    std::int32_t value;
    BiasedGradientScheme spatial;
    TemporalIntegrationScheme temporal;
  } cases[] = {
      {0, FIRST_BIAS, TVD_RK1},   {1, SECOND_BIAS, TVD_RK2},  {2, THIRD_BIAS, TVD_RK3},
      {3, WENO5_BIAS, TVD_RK1},   {4, HJWENO5_BIAS, TVD_RK1}, {5, FIRST_BIAS, TVD_RK1},
      {7, FIRST_BIAS, TVD_RK1},   {-1, FIRST_BIAS, TVD_RK1},  {INT32_MIN, FIRST_BIAS, TVD_RK1},
      {INT32_MAX, FIRST_BIAS, TVD_RK1},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.value);
    EXPECT_EQ(SpatialSchemeFromPort(entry.value), entry.spatial);
    EXPECT_EQ(TemporalSchemeFromPort(entry.value), entry.temporal);
  }
}

}  // namespace
}  // namespace tessarine
