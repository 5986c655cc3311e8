// The cellular generator as plain arithmetic: its cell hash and feature
// points, the cubic through four time states, the pruned neighbour search and
// the fractal sum.
#include <algorithm>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "nodes/operators/cellular_noise.h"

namespace tessarine {
namespace {

CellularNoise Noise(std::int32_t seed = 12345) {
  CellularNoise noise;
  noise.Init(seed);
  return noise;
}

// F1 over all 27 cells around the scaled position, at the noise's time slot.
float BruteForceNearest(const CellularNoise& noise, float mu, float px, float py, float pz) {
  const int cx = static_cast<int>(std::floor(px));
  const int cy = static_cast<int>(std::floor(py));
  const int cz = static_cast<int>(std::floor(pz));
  float nearest = 999999.9f;
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dz = -1; dz <= 1; ++dz) noise.TestCellFeaturePoints(cx + dx, cy + dy, cz + dz, mu, px, py, pz, nearest);
  return nearest;
}

// The result mapping: 1 - sqrt(F1) (1 / d) 0.9.
float Mapped(const CellularNoise& noise, float nearest) {
  return 1.0f - std::sqrt(nearest) * (1.0f / noise.distanceNormaliser) * 0.9f;
}

// Lowers a large start value when the cell holds a point at (x, y, z).
float NearestInCell(const CellularNoise& noise, int cx, int cy, int cz, float mu, float x, float y, float z) {
  float nearest = 1.0e9f;
  noise.TestCellFeaturePoints(cx, cy, cz, mu, x, y, z, nearest);
  return nearest;
}

TEST(CellularNoiseTest, InitStoresSeedTableAndConstants) {
  const CellularNoise noise = Noise(-3);
  EXPECT_EQ(noise.seed, -3);
  EXPECT_EQ(noise.inputScale, 0.22119445f);
  EXPECT_EQ(noise.distanceNormaliser, 0.71666998f);
  int total = 0, empty = 0;
  for (int count : noise.pointCounts) {
    total += count;
    empty += count == 0;
  }
  EXPECT_EQ(total, 665);  // 2.6 points per cell
  EXPECT_EQ(empty, 6);
  EXPECT_EQ(noise.pointCounts[0], 4);
  EXPECT_EQ(noise.pointCounts[12], 0);
  EXPECT_EQ(noise.pointCounts[255], 2);
}

// Worked out by hand for seed 12345, in wrapping 32-bit arithmetic, with
// L(u) = 1402024253 u + 586950981 and a fraction (float(u) + 0.5) 2^-32:
// - cell (0, 0, 0): h = 12345; h >> 24 = 0; count table[0] = 4 points.
// - time slot 0: stream state L(12345) = 4153118682. Point 1: x = L(4153118682)
//   = 4265617975, y = L(x) = 3196174176, z = L(y) = 3806864165, fractions
//   0.99316657, 0.74416727, 0.88635463. The state then becomes L(z); point 4
//   is (4156047963, 2233623540, 713272937): 0.96765530, 0.52005601, 0.16607180;
//   a fifth point would be (3242340839, 69616720, 343785557): 0.75491631,
//   0.01620891, 0.08004382.
// - time slot 1: state L(12346) = 1260175639; point 1 is (1557304000,
//   3992969477, 3856383094): 0.36258811, 0.92968565, 0.89788413; a fifth
//   point (3442151344, 921671221, 1490557158): 0.80143833, 0.21459331, 0.34704739.
// - cell (-1, 1, 0): h = -702395077 + 915488749 + 12345 = 213106017;
//   h >> 24 = 12; table[12] = 0 points.
TEST(CellularNoiseTest, FeaturePointsWorkedOutByHand) {
  CellularNoise noise = Noise();
  noise.timeSlot = 0;
  // At the time fraction 0 each point sits at its slot's position.
  EXPECT_EQ(NearestInCell(noise, 0, 0, 0, 0.0f, 0.99316657f, 0.74416727f, 0.88635463f), 0.0f);
  EXPECT_EQ(NearestInCell(noise, 0, 0, 0, 0.0f, 0.96765530f, 0.52005601f, 0.16607180f), 0.0f);
  EXPECT_GT(NearestInCell(noise, 0, 0, 0, 0.0f, 0.75491631f, 0.01620891f, 0.08004382f), 0.01f) << "only 4 points";
  // A point of the cell one to the +x side: the cell is added to the offset.
  const float moved = NearestInCell(noise, 1, 0, 0, 0.0f, 1.99316657f, 0.74416727f, 0.88635463f);
  EXPECT_GT(moved, 0.0f) << "another cell, other points";

  noise.timeSlot = 1;
  EXPECT_EQ(NearestInCell(noise, 0, 0, 0, 0.0f, 0.36258811f, 0.92968565f, 0.89788413f), 0.0f);
  EXPECT_GT(NearestInCell(noise, 0, 0, 0, 0.0f, 0.80143833f, 0.21459331f, 0.34704739f), 0.01f) << "still 4 points";
  // Slot 0 at the time fraction 1 reaches slot 1's position.
  noise.timeSlot = 0;
  EXPECT_LT(NearestInCell(noise, 0, 0, 0, 1.0f, 0.36258811f, 0.92968565f, 0.89788413f), 1e-12f);

  for (std::int32_t slot : {0, 1, -40}) {
    noise.timeSlot = slot;
    EXPECT_EQ(NearestInCell(noise, -1, 1, 0, 0.3f, -0.5f, 1.5f, 0.5f), 1.0e9f) << "an empty cell";
  }
}

TEST(CellularNoiseTest, TheResultIsOneAtAFeaturePoint) {
  CellularNoise noise = Noise();
  const float x = 0.99316657f / noise.inputScale, y = 0.74416727f / noise.inputScale,
              z = 0.88635463f / noise.inputScale;
  EXPECT_NEAR(noise.Eval(0.0, x, y, z), 1.0f, 1e-5f);
  EXPECT_LT(noise.Eval(0.0, x + 0.5f, y, z), 0.99f);
}

TEST(CellularNoiseTest, PointCountsDoNotChangeWithTime) {
  // Slots many multiples of 2^24 apart would move the count's table index if
  // the time slot entered the hash before the count lookup.
  CellularNoise noise = Noise();
  const std::int32_t slots[] = {0, 1 << 24, 3 << 24, -(1 << 24), 0x7F000000};
  int emptyCells = 0;
  for (int cx = -6; cx <= 6; ++cx) {
    for (int cy = -6; cy <= 6; ++cy) {
      for (int cz = -6; cz <= 6; ++cz) {
        noise.timeSlot = 0;
        const bool empty = NearestInCell(noise, cx, cy, cz, 0.5f, 0.0f, 0.0f, 0.0f) == 1.0e9f;
        emptyCells += empty;
        for (std::int32_t slot : slots) {
          noise.timeSlot = slot;
          ASSERT_EQ(NearestInCell(noise, cx, cy, cz, 0.5f, 0.0f, 0.0f, 0.0f) == 1.0e9f, empty)
              << cx << " " << cy << " " << cz << " at slot " << slot;
        }
      }
    }
  }
  EXPECT_GT(emptyCells, 10);
  EXPECT_LT(emptyCells, 13 * 13 * 13 / 10);
}

TEST(CellularNoiseTest, PrunedSearchFindsTheNearestOfAll27CellsAtIntegerTimes) {
  // At an integer time every point lies inside its cell, so a neighbour
  // whose bound is not below F1 cannot hold a nearer point.
  const struct {
    const char* name;
    float low, high;  // world coordinates
  } ranges[] = {
      {"around the origin", -10.0f, 10.0f},
      {"negative coordinates", -300.0f, -0.01f},
      {"far out", 1.0e4f, 1.1e4f},
  };
  std::mt19937 random(3);
  for (std::int32_t seed : {12345, 7}) {
    CellularNoise noise = Noise(seed);
    for (const auto& range : ranges) {
      std::uniform_real_distribution<float> coordinate(range.low, range.high);
      for (double time : {0.0, 3.0, -2.0}) {
        for (int n = 0; n < 3000; ++n) {
          const float x = coordinate(random), y = coordinate(random), z = coordinate(random);
          const float value = noise.Eval(time, x, y, z);
          ASSERT_EQ(noise.timeSlot, static_cast<std::int32_t>(time));
          const float nearest = BruteForceNearest(noise, 0.0f, noise.inputScale * x, noise.inputScale * y,
                                                  noise.inputScale * z);
          ASSERT_EQ(value, Mapped(noise, nearest)) << range.name << " seed " << seed << " at " << x << ", " << y
                                                   << ", " << z << ", time " << time;
        }
      }
    }
  }
}

TEST(CellularNoiseTest, NegativeCoordinatesUseTheFloor) {
  CellularNoise noise = Noise();
  // Scaled position (-0.4, 0.5, 0.5) lies in cell (-1, 0, 0): its F1 is that
  // of the search around that cell, not around cell (0, 0, 0).
  const float x = -0.4f / noise.inputScale, y = 0.5f / noise.inputScale, z = 0.5f / noise.inputScale;
  const float value = noise.Eval(0.0, x, y, z);
  const float px = noise.inputScale * x, py = noise.inputScale * y, pz = noise.inputScale * z;
  EXPECT_EQ(value, Mapped(noise, BruteForceNearest(noise, 0.0f, px, py, pz)));
}

TEST(CellularNoiseTest, TheFieldIsContinuousAcrossIntegerTimes) {
  CellularNoise noise = Noise();
  std::mt19937 random(8);
  std::uniform_real_distribution<float> coordinate(-20.0f, 20.0f);
  int moved = 0;
  for (double time : {-3.0, 0.0, 1.0, 7.0}) {
    for (int n = 0; n < 2000; ++n) {
      const float x = coordinate(random), y = coordinate(random), z = coordinate(random);
      const float at = noise.Eval(time, x, y, z);
      EXPECT_EQ(noise.timeSlot, static_cast<std::int32_t>(time));
      const float justBelow = noise.Eval(time - 1.0e-6, x, y, z);
      EXPECT_EQ(noise.timeSlot, static_cast<std::int32_t>(time) - 1);
      ASSERT_NEAR(at, justBelow, 1.0e-4f) << x << ", " << y << ", " << z << " at time " << time;
      moved += std::abs(noise.Eval(time + 0.5, x, y, z) - at) > 1.0e-3f;
    }
  }
  EXPECT_GT(moved, 4000) << "the points move with time";
}

TEST(CellularNoiseTest, FractalSum) {
  CellularNoise noise = Noise();
  const float t = 2.25f, x = 3.1f, y = -7.4f, z = 12.0f;
  const float first = noise.Eval(t, x, y, z);
  const float second = noise.Eval(2.0f * t, 2.0f * x, 2.0f * y, 2.0f * z);
  const float third = noise.Eval(4.0f * t, 4.0f * x, 4.0f * y, 4.0f * z);
  const struct {
    const char* name;
    std::int32_t octaves;
    float persistence;
    float expected;
  } cases[] = {
      {"one octave", 1, 0.8f, first},
      {"no octaves: one", 0, 0.8f, first},
      {"negative octaves: one", -5, 0.8f, first},
      {"two octaves", 2, 0.5f, (first + 0.5f * second) / 1.5f},
      {"three octaves, persistence -1", 3, -1.0f, (first - second + third) / 1.0f},
      {"two octaves, persistence -1: no sum to divide", 2, -1.0f, 0.0f},
      {"four octaves, persistence -1", 4, -1.0f, 0.0f},
  };
  for (const auto& c : cases)
    EXPECT_EQ(noise.EvalFbm(t, x, y, z, c.octaves, 2.0f, c.persistence), c.expected) << c.name;
}

TEST(CellularNoiseTest, FractalSumStaysFiniteWhereTheAmplitudesCancel) {
  CellularNoise noise = Noise();
  std::mt19937 random(2);
  std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
  for (int n = 0; n < 500; ++n) {
    const float x = coordinate(random), y = coordinate(random), z = coordinate(random);
    ASSERT_EQ(noise.EvalFbm(0.5f, x, y, z, 2, 2.0f, -1.0f), 0.0f);
    ASSERT_TRUE(std::isfinite(noise.EvalFbm(0.5f, x, y, z, 5, 2.0f, -1.0f)));
  }
}

TEST(CellularNoiseTest, NonFiniteAndFarOffInputsGiveAValueWithoutUndefinedBehaviour) {
  CellularNoise noise = Noise();
  const float huge = 3.0e38f;
  const float values[] = {noise.Eval(0.0, huge, -huge, 1.0f), noise.Eval(1.0e30, 1.0f, 2.0f, 3.0f),
                          noise.Eval(0.0, std::nanf(""), 0.0f, 0.0f), noise.Eval(-1.0e300, 0.0f, 0.0f, 0.0f)};
  for (float value : values) EXPECT_TRUE(std::isnan(value) || value <= 1.0f);
}

// The fractal sum of `octaves` octaves, every one of them computed.
template <class Eval>
float EveryOctave(Eval&& eval, std::int32_t octaves, float lacunarity, float persistence) {
  float frequency = 1.0f, amplitude = 1.0f, sum = 0.0f, norm = 0.0f;
  for (std::int32_t round = 0; round < octaves; ++round) {
    sum += amplitude * eval(frequency);
    norm += amplitude;
    frequency *= lacunarity;
    amplitude *= persistence;
  }
  return sum / norm;
}

TEST(CellularNoiseTest, OctavesPastWhatSinglePrecisionResolvesAreNotComputed) {
  CellularNoise noise = Noise();
  const float x = 0.37f, y = -1.2f, z = 2.9f;
  for (float persistence : {0.8f, 0.5f, -0.7f, 0.99f}) {
    SCOPED_TRACE(persistence);
    const float all = EveryOctave([&](float f) { return noise.Eval(0.0, f * x, f * y, f * z); }, 3000, 1.01f,
                                  persistence);
    const float bounded = noise.EvalFbm(0.0f, x, y, z, 1000000000, 1.01f, persistence);
    EXPECT_NEAR(bounded, all, 1e-6f * std::max(1.0f, std::fabs(all)));
  }
  // A persistence of 1 weighs every octave alike: none is left out.
  const float all = EveryOctave([&](float f) { return noise.Eval(0.0, f * x, f * y, f * z); }, 200, 1.01f, 1.0f);
  EXPECT_EQ(noise.EvalFbm(0.0f, x, y, z, 200, 1.01f, 1.0f), all);
}

}  // namespace
}  // namespace tessarine
