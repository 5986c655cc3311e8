/*
 * Computes animated cellular noise from the distance to the nearest feature point, alone or as a
 * fractal sum. Init has to run first, because until then the point counts, the input scale and the
 * normaliser are all 0. Eval splits the time into a slot and a fraction, searches the point's own
 * cell and then those of the 26 neighbours that could still matter, and all these searches lower
 * one shared squared distance. The slot reaches the cell search through a member, not an argument,
 * so one object serves one evaluation at a time.
 */
#include "nodes/operators/cellular_noise.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "nodes/operators/noise_integers.h"

namespace tessarine {

using noise_integers::FastFloor;
using noise_integers::RestIsUnresolved;
using noise_integers::TruncateToInt32;
using noise_integers::WrappingAdd;

namespace {

// Worley's feature-point counts: 2.6 points per cell on average, six empty entries.
constexpr std::int32_t kPointCounts[256] = {
    4, 3, 1, 1, 1, 2, 4, 2, 2, 2, 5, 1, 0, 2, 1, 2,  //
    2, 0, 4, 3, 2, 1, 2, 1, 3, 2, 2, 4, 2, 2, 5, 1,  //
    2, 3, 2, 2, 2, 2, 2, 3, 2, 4, 2, 5, 3, 2, 2, 2,  //
    5, 3, 3, 5, 2, 1, 3, 3, 4, 4, 2, 3, 0, 4, 2, 2,  //
    2, 1, 3, 2, 2, 2, 3, 3, 3, 1, 2, 0, 2, 1, 1, 2,  //
    2, 2, 2, 5, 3, 2, 3, 2, 3, 2, 2, 1, 0, 2, 1, 1,  //
    2, 1, 2, 2, 1, 3, 4, 2, 2, 2, 5, 4, 2, 4, 2, 2,  //
    5, 4, 3, 2, 2, 5, 4, 3, 3, 3, 5, 2, 2, 2, 2, 2,  //
    3, 1, 1, 4, 2, 1, 3, 3, 4, 3, 2, 4, 3, 3, 3, 4,  //
    5, 1, 4, 2, 4, 3, 1, 2, 3, 5, 3, 2, 1, 3, 1, 3,  //
    3, 3, 2, 3, 1, 5, 5, 4, 2, 2, 4, 1, 3, 4, 1, 5,  //
    3, 3, 5, 3, 4, 3, 2, 2, 1, 1, 1, 1, 1, 2, 4, 5,  //
    4, 5, 4, 2, 1, 5, 1, 1, 2, 3, 3, 3, 2, 5, 2, 3,  //
    3, 2, 0, 2, 1, 1, 4, 2, 1, 3, 2, 1, 2, 2, 3, 2,  //
    5, 5, 3, 4, 5, 5, 2, 4, 4, 5, 3, 2, 2, 2, 1, 4,  //
    2, 3, 3, 4, 2, 5, 4, 2, 4, 2, 2, 2, 4, 5, 3, 2,  //
};

// Named apart from Next because the cell search also adds it directly, to move from one time
// slot's stream to the next.
constexpr std::uint32_t kStep = 1402024253u;

// The generator's linear congruential step.
inline std::uint32_t Next(std::uint32_t state) { return kStep * state + 586950981u; }

// A coordinate fraction in (0, 1] from a 32-bit number.
inline float Fraction(std::uint32_t number) { return (static_cast<float>(number) + 0.5f) * 2.3283064e-10f; }

}  // namespace

void CellularNoise::Init(std::int32_t newSeed) {
  seed = newSeed;
  std::copy(std::begin(kPointCounts), std::end(kPointCounts), std::begin(pointCounts));
  inputScale = 0.22119445f;
  distanceNormaliser = 0.71666998f;
}

float CellularNoise::Eval(double time, float x, float y, float z) {
  // floor through a 64-bit integer; a time beyond that range is left as it is.
  double slotTime = time;
  if (time >= -9223372036854775808.0 && time < 9223372036854775808.0) slotTime = std::floor(time);
  timeSlot = TruncateToInt32(slotTime);
  // The fraction lies between 0 and 1 for negative times too: 2.25 gives slot 2 and 0.25, while
  // -0.25 gives slot -1 and 0.75. A finite time beyond the 64-bit range gives 0.
  const float mu = static_cast<float>(time - slotTime);

  const float px = inputScale * x;
  const float py = inputScale * y;
  const float pz = inputScale * z;
  // A start value far above the neighbours' bounds. If the own cell is empty it stays in place, so
  // neighbours keep being searched until one of them lowers it.
  float nearest = 999999.9f;

  const std::int32_t cx = FastFloor(px);
  const std::int32_t cy = FastFloor(py);
  const std::int32_t cz = FastFloor(pz);
  // The own cell goes first because a small distance found here lets many of the neighbours below
  // be skipped.
  TestCellFeaturePoints(cx, cy, cz, mu, px, py, pz, nearest);

  // Squared distances to the cell's faces: a neighbour can hold a nearer
  // point only when its bound is below the nearest found so far.
  const float fx = px - static_cast<float>(cx);
  const float fy = py - static_cast<float>(cy);
  const float fz = pz - static_cast<float>(cz);
  // For px = 3.2 the cell is 3 and fx is 0.2, so the lower face has the bound 0.04 and the upper
  // one 0.64. With a nearest squared distance of 0.1 the lower neighbour is searched and the upper
  // one skipped.
  const float lx = fx * fx, ly = fy * fy, lz = fz * fz;
  const float ux = (1.0f - fx) * (1.0f - fx), uy = (1.0f - fy) * (1.0f - fy), uz = (1.0f - fz) * (1.0f - fz);

  // The lambda sees `nearest` by reference, so a point found in one neighbour tightens the test
  // for those after it. Faces come before edges and corners because an edge or corner bound is a
  // sum of face bounds and cannot be smaller than its parts. The wrapping addition keeps cells at
  // the ends of the 32-bit range free of signed overflow.
  auto test = [&](int dx, int dy, int dz, float bound) {
    if (bound < nearest)
      TestCellFeaturePoints(WrappingAdd(cx, dx), WrappingAdd(cy, dy), WrappingAdd(cz, dz), mu, px, py, pz, nearest);
  };
  // Faces.
  test(-1, 0, 0, lx);
  test(0, -1, 0, ly);
  test(0, 0, -1, lz);
  test(1, 0, 0, ux);
  test(0, 1, 0, uy);
  test(0, 0, 1, uz);
  // Edges.
  test(-1, -1, 0, lx + ly);
  test(-1, 0, -1, lx + lz);
  test(0, -1, -1, ly + lz);
  test(1, 1, 0, ux + uy);
  test(1, 0, 1, ux + uz);
  test(0, 1, 1, uy + uz);
  test(-1, 1, 0, lx + uy);
  test(-1, 0, 1, lx + uz);
  test(0, -1, 1, ly + uz);
  test(1, -1, 0, ux + ly);
  test(1, 0, -1, ux + lz);
  test(0, 1, -1, uy + lz);
  // Corners.
  test(-1, -1, -1, lx + ly + lz);
  test(-1, -1, 1, lx + ly + uz);
  test(-1, 1, -1, lx + uy + lz);
  test(-1, 1, 1, lx + uy + uz);
  test(1, -1, -1, ux + ly + lz);
  test(1, -1, 1, ux + ly + uz);
  test(1, 1, -1, ux + uy + lz);
  test(1, 1, 1, ux + uy + uz);

  // A point lying on a feature point gives 1. A squared distance of 1 gives about 1 - 1.256 =
  // -0.256: the result is not clamped and can be negative.
  return 1.0f - std::sqrt(nearest) * (1.0f / distanceNormaliser) * 0.9f;
}

void CellularNoise::TestCellFeaturePoints(std::int32_t cellX, std::int32_t cellY, std::int32_t cellZ, float mu,
                                          float x, float y, float z, float& nearest) const {
  // The casts to unsigned make negative cell coordinates and overflowing products wrap in a
  // defined way. The top 8 bits, used below, give 0 to 255 and so match the table's 256 entries.
  const std::uint32_t hash = 702395077u * static_cast<std::uint32_t>(cellX) +
                             915488749u * static_cast<std::uint32_t>(cellY) +
                             2120969693u * static_cast<std::uint32_t>(cellZ) + static_cast<std::uint32_t>(seed);
  // The count comes before the time slot enters: it never changes with time.
  const std::int32_t count = pointCounts[hash >> 24];
  if (count == 0) return;

  // One stream per integer time slot - 1 ... slot + 2, advancing together.
  const std::uint32_t start = Next(hash + static_cast<std::uint32_t>(timeSlot));
  // Adding kStep to a result of Next equals raising its argument by 1, so these are the streams of
  // the neighbouring slots without further calls. One slot's third stream is the following slot's
  // second, which lets the points move on without a jump when the slot changes.
  std::uint32_t streams[4] = {start - kStep, start, start + kStep, start + 2u * kStep};
  const float cell[3] = {static_cast<float>(cellX), static_cast<float>(cellY), static_cast<float>(cellZ)};
  const float position[3] = {x, y, z};
  const float muSquared = mu * mu;

  for (std::int32_t point = 0; point < count; ++point) {
    float fractions[4][3];
    for (int stream = 0; stream < 4; ++stream) {
      const std::uint32_t fx = Next(streams[stream]);
      const std::uint32_t fy = Next(fx);
      const std::uint32_t fz = Next(fy);
      // A point takes four generator steps per stream, three for the coordinates and one more
      // here. Changing that number would move the points after the first.
      streams[stream] = Next(fz);
      fractions[stream][0] = Fraction(fx);
      fractions[stream][1] = Fraction(fy);
      fractions[stream][2] = Fraction(fz);
    }
    float distance = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
      const float p0 = fractions[0][axis], p1 = fractions[1][axis];
      const float p2 = fractions[2][axis], p3 = fractions[3][axis];
      // The cubic starts at p1 for mu = 0 and ends at p2 for mu = 1, with slopes p2 - p0 and p3 -
      // p1, so position and speed both carry over into the next slot. With 0.2, 0.4, 0.6, 0.8 and
      // mu = 0.5, a0 is 0.4, a1 is -0.6, a2 is 0.4 and the offset 0.5.
      const float a0 = p3 - p2 - p0 + p1;
      const float a1 = p0 - p1 - a0;
      const float a2 = p2 - p0;
      const float offset = ((a1 + a0 * mu) * muSquared + a2 * mu) + p1;
      const float delta = cell[axis] + offset - position[axis];
      distance += delta * delta;
    }
    if (distance < nearest) nearest = distance;
  }
}

float CellularNoise::EvalFbm(float time, float x, float y, float z, std::int32_t octaves, float lacunarity,
                             float persistence) {
  const std::int32_t rounds = octaves >= 1 ? octaves : 1;
  float frequency = 1.0f;
  float amplitude = 1.0f;
  float sum = 0.0f;
  float norm = 0.0f;
  for (std::int32_t round = 0; round < rounds; ++round) {
    // Time is scaled along with the position, so octaves of higher frequency also change faster.
    // For three octaves, lacunarity 2 and persistence 0.5, the frequencies are 1, 2, 4, the
    // amplitudes 1, 0.5, 0.25, and the divisor is 1.75.
    sum += amplitude * Eval(static_cast<double>(frequency * time), frequency * x, frequency * y, frequency * z);
    norm += amplitude;
    frequency *= lacunarity;
    amplitude *= persistence;
    // Amplitude has already been advanced, so the test judges the octave to come against the sum
    // of those done.
    if (RestIsUnresolved(amplitude, norm, persistence)) break;
  }
  // Amplitudes that cancel (persistence -1, an even count) leave no sum to
  // divide: the field is 0 there rather than infinite or not a number.
  return norm == 0.0f ? 0.0f : sum / norm;
}

}  // namespace tessarine
