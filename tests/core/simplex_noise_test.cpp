// The simplex generator as plain arithmetic: its tables, its reseeding from
// the C runtime's generator and its evaluation. Values that depend on the
// platform's rand are tested by property, not by value.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "nodes/operators/simplex_noise.h"

namespace tessarine {
namespace {

std::vector<int> Values(const SimplexNoise& noise) {
  std::vector<int> values;
  for (const auto& entry : noise.permutation) values.push_back(entry.value);
  return values;
}

// Identity permutation except for the cycle 0 -> a -> b -> 0: the corner at
// the origin then takes gradient a (four lookups from 0 land on a).
SimplexNoise WithCornerGradient(int a, int b) {
  SimplexNoise noise;
  for (int n = 0; n < 512; ++n) noise.permutation[n].value = static_cast<std::int16_t>(n % 256);
  for (int half : {0, 256}) {
    noise.permutation[half + 0].value = static_cast<std::int16_t>(a);
    noise.permutation[half + a].value = static_cast<std::int16_t>(b);
    noise.permutation[half + b].value = 0;
  }
  return noise;
}

TEST(SimplexNoiseTest, FactorsAndGradientTable) {
  const SimplexNoise noise;
  EXPECT_FLOAT_EQ(noise.skewFactor, 0.309017f);
  EXPECT_FLOAT_EQ(noise.unskewFactor, 0.1381966f);
  const struct {
    int entry;
    float x, y, z, w;
  } listed[] = {{0, 0, 1, 1, 1},  {1, 0, 1, 1, -1}, {2, 0, 1, -1, 1}, {7, 0, -1, -1, -1},
                {8, 1, 0, 1, 1},  {16, 1, 1, 0, 1}, {24, 1, 1, 1, 0},  {31, -1, -1, -1, 0}};
  for (const auto& row : listed) {
    const float* g = noise.gradients[row.entry];
    EXPECT_EQ(std::vector<float>(g, g + 4), (std::vector<float>{row.x, row.y, row.z, row.w})) << row.entry;
  }
  // Every entry: the zero in its group's axis, the others +-1, no two alike.
  std::vector<std::vector<float>> seen;
  for (int entry = 0; entry < 32; ++entry) {
    const float* g = noise.gradients[entry];
    for (int axis = 0; axis < 4; ++axis) {
      if (axis == entry / 8)
        EXPECT_EQ(g[axis], 0.0f) << entry;
      else
        EXPECT_EQ(std::abs(g[axis]), 1.0f) << entry;
    }
    seen.emplace_back(g, g + 4);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
}

TEST(SimplexNoiseTest, PermutationIsSortedByTheSignedLowBitsOfRandAndDoubled) {
  for (std::int32_t seed : {12345, 0, 1, -7, 2000000000}) {
    SCOPED_TRACE(seed);
    SimplexNoise noise;
    noise.Reseed(seed, false);
    ASSERT_EQ(noise.permutation.size(), 512u);
    EXPECT_EQ(noise.seed, seed);
    // The keys the shuffle drew: entry i's is the low 16 bits of the i-th rand().
    std::srand(static_cast<unsigned>(seed));
    std::vector<std::int16_t> keys(256);
    for (auto& key : keys) key = static_cast<std::int16_t>(std::rand() & 0xFFFF);

    std::vector<int> values = Values(noise);
    std::vector<int> firstHalf(values.begin(), values.begin() + 256);
    std::sort(firstHalf.begin(), firstHalf.end());
    for (int n = 0; n < 256; ++n) ASSERT_EQ(firstHalf[n], n);
    for (int n = 0; n < 256; ++n) {
      const auto& entry = noise.permutation[n];
      ASSERT_EQ(entry.key, keys[entry.value]);
      if (n > 0) {
        ASSERT_LE(noise.permutation[n - 1].key, entry.key) << "sorted as signed keys";
      }
      ASSERT_EQ(noise.permutation[n + 256].value, entry.value);
      ASSERT_EQ(noise.permutation[n + 256].key, entry.key);
    }
  }
}

TEST(SimplexNoiseTest, ReseedWithTheStoredSeedDrawsNothingUnlessForced) {
  SimplexNoise noise;
  noise.Reseed(4242, false);
  const std::vector<int> before = Values(noise);

  std::srand(99);
  const int expected = std::rand();
  std::srand(99);
  noise.Reseed(4242, true);
  EXPECT_EQ(std::rand(), expected) << "a skipped reseed calls neither srand nor rand";
  EXPECT_EQ(Values(noise), before);

  // Forced, the same seed builds the same permutation and leaves the C
  // runtime's generator 256 draws into that seed.
  noise.Reseed(4242, false);
  EXPECT_EQ(Values(noise), before);
  const int next = std::rand();
  std::srand(4242);
  for (int i = 0; i < 256; ++i) std::rand();
  EXPECT_EQ(next, std::rand());

  noise.Reseed(4243, true);
  EXPECT_EQ(noise.seed, 4243);
  EXPECT_NE(Values(noise), before);
}

TEST(SimplexNoiseTest, InstancesSeededAlikeAgreeEverywhere) {
  SimplexNoise a, b;
  a.Reseed(777, false);
  std::srand(1);  // whatever the C runtime's generator did in between
  std::rand();
  b.Reseed(777, false);
  std::mt19937 random(5);
  std::uniform_real_distribution<float> coordinate(-300.0f, 300.0f);
  for (int n = 0; n < 2000; ++n) {
    const float x = coordinate(random), y = coordinate(random), z = coordinate(random), w = coordinate(random);
    ASSERT_EQ(a.Eval4D(x, y, z, w), b.Eval4D(x, y, z, w));
  }
}

TEST(SimplexNoiseTest, OriginIsZeroForAnyPermutation) {
  for (std::int32_t seed : {12345, 3, -99}) {
    SimplexNoise noise;
    noise.Reseed(seed, false);
    EXPECT_EQ(noise.Eval4D(0, 0, 0, 0), 0.0f) << seed;
  }
  EXPECT_EQ(WithCornerGradient(9, 100).Eval4D(0, 0, 0, 0), 0.0f);
}

TEST(SimplexNoiseTest, NearTheOriginOnlyTheOriginCornerContributes) {
  // Within a small distance of the origin corners 1 to 4 are too far away
  // (0.6 - r^2 < 0), so the noise is 27 (0.6 - |p|^2)^4 (g . p) with the
  // gradient the hash picks at cell (0, 0, 0, 0).
  const float p[4] = {0.01f, 0.02f, 0.03f, 0.04f};
  const float squared = 0.01f * 0.01f + 0.02f * 0.02f + 0.03f * 0.03f + 0.04f * 0.04f;
  const float falloff = std::pow(0.6f - squared, 4.0f);
  const struct {
    int gradient;
    float dot;  // g . p with the gradient as the table lists it
  } cases[] = {
      {1, 0.02f + 0.03f - 0.04f},    // (0, 1, 1, -1)
      {7, -0.02f - 0.03f - 0.04f},   // (0, -1, -1, -1)
      {8, 0.01f + 0.03f + 0.04f},    // (1, 0, 1, 1)
      {16, 0.01f + 0.02f + 0.04f},   // (1, 1, 0, 1)
      {31, -0.01f - 0.02f - 0.03f},  // (-1, -1, -1, 0)
      {33, 0.02f + 0.03f - 0.04f},   // 33 modulo 32: gradient 1
  };
  for (const auto& c : cases) {
    const SimplexNoise noise = WithCornerGradient(c.gradient, 200);
    EXPECT_NEAR(noise.Eval4D(p[0], p[1], p[2], p[3]), 27.0f * falloff * c.dot, 1e-6f) << c.gradient;
  }
}

TEST(SimplexNoiseTest, NoiseIsContinuousAcrossCellsAndAcrossZero) {
  // A wrong corner, rank or floor shows as a jump between neighbouring samples.
  SimplexNoise noise;
  std::mt19937 random(11);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  const float step = 0.0005f;
  float largestStep = 0.0f;
  float largestValue = 0.0f;
  for (int line = 0; line < 40; ++line) {
    float direction[4], start[4];
    for (int axis = 0; axis < 4; ++axis) {
      direction[axis] = unit(random);
      start[axis] = 3.0f * unit(random);  // lines pass through negative and positive cells
    }
    float previous = 0.0f;
    for (int n = -12000; n <= 12000; ++n) {
      const float t = step * static_cast<float>(n);
      const float value = noise.Eval4D(start[0] + t * direction[0], start[1] + t * direction[1],
                                       start[2] + t * direction[2], start[3] + t * direction[3]);
      if (n > -12000) largestStep = std::max(largestStep, std::abs(value - previous));
      largestValue = std::max(largestValue, std::abs(value));
      previous = value;
    }
  }
  EXPECT_LT(largestStep, 0.01f);
  EXPECT_GT(largestValue, 0.3f) << "the noise is not flat";
  EXPECT_LT(largestValue, 1.1f);
}

TEST(SimplexNoiseTest, ATieBetweenTwoCoordinatesGoesToTheLaterOne) {
  // At x = y the point lies on the face between two simplices, where the
  // noise has a small step; the value there is the one of the side on which
  // y is the larger.
  SimplexNoise noise;
  std::mt19937 random(1);
  std::uniform_real_distribution<float> coordinate(-5.0f, 5.0f);
  int steps = 0;
  for (int n = 0; n < 10000; ++n) {
    const float a = coordinate(random), b = coordinate(random), c = coordinate(random);
    const float beside = std::nextafter(a, 100.0f) + 1.0e-5f;
    const float yLarger = noise.Eval4D(a, beside, b, c);
    const float xLarger = noise.Eval4D(beside, a, b, c);
    if (std::abs(yLarger - xLarger) < 1.0e-3f) continue;
    ++steps;
    ASSERT_NEAR(noise.Eval4D(a, a, b, c), yLarger, 2.0e-4f) << a << ", " << a << ", " << b << ", " << c;
  }
  EXPECT_GT(steps, 20);
}

TEST(SimplexNoiseTest, FractalSum) {
  SimplexNoise noise;
  const float t = 0.7f, x = 1.3f, y = -2.1f, z = 5.9f;
  const float first = noise.Eval4D(x, y, z, t);  // the time is the fourth coordinate
  const float second = noise.Eval4D(x * 2.0f, y * 2.0f, z * 2.0f, t * 2.0f);
  const struct {
    const char* name;
    std::int32_t octaves;
    float persistence;
    float expected;
  } cases[] = {
      {"one octave", 1, 0.8f, first / 1.0001f},
      {"no octaves: one", 0, 0.8f, first / 1.0001f},
      {"negative octaves: one", -5, 0.8f, first / 1.0001f},
      {"persistence 0", 3, 0.0f, first / 1.0001f},
      {"two octaves", 2, 0.5f, (first + 0.5f * second) / (0.0001f + 1.0f + 0.5f)},
      // The amplitudes cancel; what is left of the norm is about 0.0001.
      {"cancelling amplitudes", 2, -1.0f, (first - second) / (0.0001f + 1.0f - 1.0f)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(noise.EvalFbm(t, x, y, z, c.octaves, 2.0f, c.persistence), c.expected) << c.name;
}

TEST(SimplexNoiseTest, NonFiniteAndFarOffInputsGiveAValueWithoutUndefinedBehaviour) {
  SimplexNoise noise;
  const float huge = 3.0e38f;
  const float values[] = {noise.Eval4D(huge, -huge, 1.0f, 0.0f), noise.Eval4D(-huge, -huge, -huge, -huge),
                          noise.Eval4D(std::nanf(""), 0.0f, 0.0f, 0.0f), noise.Eval4D(-3.0e9f, 2.0e9f, 0.0f, 1.0f)};
  for (float value : values) EXPECT_TRUE(std::isnan(value) || std::abs(value) <= 1.1f);
}

}  // namespace
}  // namespace tessarine
