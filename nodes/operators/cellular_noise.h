// Animated three-dimensional cellular noise: unit cells hold a few feature
// points placed by hashing the cell (as in Worley's cellular texturing), the
// points move with time along a cubic through the positions of four integer
// time states, and the noise is 1 - 0.9 * sqrt(F1) / normaliser, F1 the
// squared distance to the nearest point. Plain arithmetic; the integer steps
// are unsigned 32-bit and wrap.
#pragma once

#include <cstdint>

namespace tessarine {

class CellularNoise {
 public:
  // Stores the seed, the point-count table, the input scale and the distance
  // normaliser.
  void Init(std::int32_t seed);

  // Noise at a point and time. Writes the time slot first, so two
  // evaluations on one object must not overlap.
  float Eval(double time, float x, float y, float z);

  // Lowers `nearest` (a squared distance) to that of the nearest feature
  // point of the cell at the scaled position, at the time fraction `mu`
  // after the time slot.
  void TestCellFeaturePoints(std::int32_t cellX, std::int32_t cellY, std::int32_t cellZ, float mu, float x, float y,
                             float z, float& nearest) const;

  // Fractal sum of Eval over max(octaves, 1) octaves, divided by the summed
  // amplitudes; 0 where those sum to exactly 0. The time comes first.
  float EvalFbm(float time, float x, float y, float z, std::int32_t octaves, float lacunarity, float persistence);

  std::int32_t seed = 0;
  std::int32_t pointCounts[256] = {};  // feature points per cell, by the top 8 bits of the cell hash
  float inputScale = 0.0f;             // positions are multiplied by it before the cell search
  float distanceNormaliser = 0.0f;
  std::int32_t timeSlot = 0;           // floor of the time of the evaluation under way
};

}  // namespace tessarine
