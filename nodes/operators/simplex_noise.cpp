/*
 * Computes seeded noise in four dimensions by summing the contributions of the five corners of the
 * simplex around a point, and layers it into a fractal sum. Initialisation fills the skew factors
 * and the gradient table, then builds the permutation; reseeding replaces the permutation alone.
 * Evaluation only reads these members, so it needs a finished initialisation and must not overlap
 * a reseed of the same object.
 */
#include "nodes/operators/simplex_noise.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "nodes/operators/noise_integers.h"

namespace tessarine {

using noise_integers::FastFloor;
using noise_integers::RestIsUnresolved;
using noise_integers::WrappingAdd;

SimplexNoise::SimplexNoise() { Init(12345); }

void SimplexNoise::Init(std::int32_t newSeed) {
  skewFactor = static_cast<float>((std::sqrt(5.0) - 1.0) / 4.0);
  unskewFactor = static_cast<float>((5.0 - std::sqrt(5.0)) / 20.0);
  // Four groups of eight, the zero in x, y, z, then w; the other three
  // components count through their signs, a set bit meaning -1 and the first
  // non-zero component the most significant bit.
  for (int zeroAt = 0; zeroAt < 4; ++zeroAt) {
    // The row is zeroAt * 8 + signs. For zeroAt = 1 and signs = 5 (binary 101), row 13 becomes
    // (-1, 0, 1, -1).
    for (int signs = 0; signs < 8; ++signs) {
      float* gradient = gradients[zeroAt * 8 + signs];
      int bit = 2;
      for (int component = 0; component < 4; ++component) {
        if (component == zeroAt) {
          gradient[component] = 0.0f;
        } else {
          gradient[component] = (signs >> bit) & 1 ? -1.0f : 1.0f;
          --bit;
        }
      }
    }
  }
  // Must precede the reseed, which writes through indices and does not grow the vector.
  permutation.resize(512);
  // Passing false forces the build even when the new seed equals the stored one, as seed 0 does on
  // a fresh object.
  Reseed(newSeed, false);
}

void SimplexNoise::Reseed(std::int32_t newSeed, bool onlyIfChanged) {
  if (onlyIfChanged && newSeed == seed) return;
  seed = newSeed;
  std::srand(static_cast<unsigned>(newSeed));
  for (int i = 0; i < 256; ++i) {
    permutation[i].value = static_cast<std::int16_t>(i);
    // The key wraps to signed 16 bits: a random number of 40000 becomes -25536 and sorts before
    // all non-negative keys.
    permutation[i].key = static_cast<std::int16_t>(static_cast<std::uint16_t>(std::rand() & 0xFFFF));
  }
  // Only the first half is sorted, since the second is merely its copy. Entries with equal keys
  // may land in either order.
  std::sort(permutation.begin(), permutation.begin() + 256,
            [](const PermutationEntry& a, const PermutationEntry& b) { return a.key < b.key; });
  std::copy(permutation.begin(), permutation.begin() + 256, permutation.begin() + 256);
}

// Finds the cell in skewed space, ranks the offsets within it and steps from corner 0 to corner 4,
// adding one axis at a time, largest offset first. For (0.5, 0.2, 0, 0) the cell is 0 on each axis
// and the ranks are 3, 2, 0, 1, so the middle corners are (1,0,0,0), (1,1,0,0) and (1,1,0,1).
float SimplexNoise::Eval4D(float x, float y, float z, float w) const {
  const float F = skewFactor;
  const float G = unskewFactor;

  const float s = (x + y + z + w) * F;
  const std::int32_t i = FastFloor(x + s);
  const std::int32_t j = FastFloor(y + s);
  const std::int32_t k = FastFloor(z + s);
  const std::int32_t l = FastFloor(w + s);
  // Unskews the cell's origin, so that x0 to w0 are distances from it in the original space. The
  // wrapping sum keeps far-off cells from overflowing a signed integer.
  const float t = static_cast<float>(WrappingAdd(WrappingAdd(WrappingAdd(i, j), k), l)) * G;
  const float x0 = x - (static_cast<float>(i) - t);
  const float y0 = y - (static_cast<float>(j) - t);
  const float z0 = z - (static_cast<float>(k) - t);
  const float w0 = w - (static_cast<float>(l) - t);

  // Ranks of the four coordinates; a tie goes to the later one.
  int rankX = 0, rankY = 0, rankZ = 0, rankW = 0;
  (x0 > y0 ? rankX : rankY)++;
  (x0 > z0 ? rankX : rankZ)++;
  (x0 > w0 ? rankX : rankW)++;
  (y0 > z0 ? rankY : rankZ)++;
  (y0 > w0 ? rankY : rankW)++;
  (z0 > w0 ? rankZ : rankW)++;

  // Offsets of corners 1 to 3 (corner 0 has none, corner 4 has 1 on each axis).
  const int offsets[3][4] = {
      {rankX >= 3, rankY >= 3, rankZ >= 3, rankW >= 3},
      {rankX >= 2, rankY >= 2, rankZ >= 2, rankW >= 2},
      {rankX >= 1, rankY >= 1, rankZ >= 1, rankW >= 1},
  };

  // The mask also brings negative cells into 0 to 255 (-1 becomes 255), so the lattice of
  // gradients repeats every 256 cells along each skewed axis.
  const int ii = i & 255;
  const int jj = j & 255;
  const int kk = k & 255;
  const int ll = l & 255;
  const PermutationEntry* P = permutation.data();
  auto gradientIndex = [&](int a, int b, int d, int e) {
    // Each index is at most 255 + 1 + 255 = 511, which is why the permutation is stored twice and
    // needs no further mask.
    return P[ii + a + P[jj + b + P[kk + d + P[ll + e].value].value].value].value % 32;
  };
  auto contribution = [&](int gradient, float cx, float cy, float cz, float cw) {
    // A corner's influence ends at a squared distance of 0.6. Inside, it fades with the fourth
    // power of q, so it reaches zero smoothly.
    float q = 0.6f - cx * cx - cy * cy - cz * cz - cw * cw;
    if (q < 0.0f) return 0.0f;
    const float* g = gradients[gradient];
    q *= q;
    return q * q * (g[0] * cx + g[1] * cy + g[2] * cz + g[3] * cw);
  };

  const float n0 = contribution(gradientIndex(0, 0, 0, 0), x0, y0, z0, w0);
  float corners[3];
  for (int c = 0; c < 3; ++c) {
    const int* o = offsets[c];
    // Corner c + 1 has stepped along c + 1 axes, and each step shifts all four coordinates by G
    // when unskewed.
    const float unskew = static_cast<float>(c + 1) * G;
    corners[c] = contribution(gradientIndex(o[0], o[1], o[2], o[3]), x0 - static_cast<float>(o[0]) + unskew,
                              y0 - static_cast<float>(o[1]) + unskew, z0 - static_cast<float>(o[2]) + unskew,
                              w0 - static_cast<float>(o[3]) + unskew);
  }
  const float unskew4 = 4.0f * G;
  const float n4 = contribution(gradientIndex(1, 1, 1, 1), x0 - 1.0f + unskew4, y0 - 1.0f + unskew4,
                                z0 - 1.0f + unskew4, w0 - 1.0f + unskew4);
  return 27.0f * (n0 + corners[0] + corners[1] + corners[2] + n4);
}

float SimplexNoise::EvalFbm(float time, float x, float y, float z, std::int32_t octaves, float lacunarity,
                            float persistence) const {
  const std::int32_t rounds = octaves >= 1 ? octaves : 1;
  float frequency = 1.0f;
  float amplitude = 1.0f;
  float sum = 0.0f;
  float norm = 0.0001f;  // keeps the division defined
  for (std::int32_t round = 0; round < rounds; ++round) {
    // The time is the fourth coordinate and is scaled by the frequency too, so finer octaves also
    // change faster.
    sum += amplitude * Eval4D(x * frequency, y * frequency, z * frequency, time * frequency);
    norm += amplitude;
    frequency *= lacunarity;
    amplitude *= persistence;
    // Tested after the update because it needs the next octave's weight. A persistence of 0 stops
    // after one octave, and 0.5 after about 26, however many were asked for.
    if (RestIsUnresolved(amplitude, norm, persistence)) break;
  }
  return sum / norm;
}

}  // namespace tessarine
