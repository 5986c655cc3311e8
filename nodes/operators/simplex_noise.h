// Seeded four-dimensional simplex noise and its fractal sum. Plain single
// precision arithmetic; the permutation is shuffled with the C runtime's
// srand and rand.
#pragma once

#include <cstdint>
#include <vector>

namespace tessarine {

class SimplexNoise {
 public:
  // One permutation entry: the value (0 to 255) and the key it was sorted by.
  struct PermutationEntry {
    std::int16_t value = 0;
    std::int16_t key = 0;
  };

  // Initialises with the seed 12345.
  SimplexNoise();

  // Sets the factors and gradients, sizes the permutation to 512 entries and
  // always builds it from the seed.
  void Init(std::int32_t seed);

  // Rebuilds the permutation from the seed: srand(seed), one rand() per entry
  // for its key, an (unstable) sort by the key read as a signed 16-bit
  // number, then the first half copied to the second. With onlyIfChanged and
  // the stored seed, nothing happens: no srand, no rand.
  void Reseed(std::int32_t seed, bool onlyIfChanged);

  // Noise at a four-dimensional point, about -1 to 1.
  float Eval4D(float x, float y, float z, float w) const;

  // Fractal sum of Eval4D at (x, y, z, time) over max(octaves, 1) octaves,
  // divided by the summed amplitudes plus 0.0001. The time comes first.
  float EvalFbm(float time, float x, float y, float z, std::int32_t octaves, float lacunarity,
                float persistence) const;

  float skewFactor = 0.0f;
  float unskewFactor = 0.0f;
  float gradients[32][4] = {};
  std::int32_t seed = 0;
  // 512 entries once Init has run; entry n + 256 repeats entry n.
  std::vector<PermutationEntry> permutation;
};

}  // namespace tessarine
