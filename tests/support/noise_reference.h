// The Noise node's fractal sum, from generators of the test's own seeded as
// the node seeds its generators, for comparing the node's output with.
#pragma once

#include <cstdint>

#include "nodes/operators/cellular_noise.h"
#include "nodes/operators/simplex_noise.h"

namespace tessarine::testing {

struct NoiseSettings {
  std::int32_t noiseType = 0;  // 0 cellular, other values simplex
  std::int32_t seed = 12345;
  float time = 0.0f;
  std::int32_t octaves = 1;
  float lacunarity = 2.0f;
  float persistence = 0.8f;
};

class ReferenceNoise {
 public:
  explicit ReferenceNoise(const NoiseSettings& settings) : settings_(settings) {
    simplex_.Reseed(settings.seed, false);
    cellular_.Init(settings.seed);
  }

  float operator()(float x, float y, float z) {
    const NoiseSettings& s = settings_;
    return s.noiseType != 0 ? simplex_.EvalFbm(s.time, x, y, z, s.octaves, s.lacunarity, s.persistence)
                            : cellular_.EvalFbm(s.time, x, y, z, s.octaves, s.lacunarity, s.persistence);
  }

 private:
  NoiseSettings settings_;
  SimplexNoise simplex_;
  CellularNoise cellular_;
};

}  // namespace tessarine::testing
