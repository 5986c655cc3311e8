// Integer steps shared by the two noise generators, defined for every input:
// far-off or non-finite coordinates give garbage noise, never undefined
// behaviour; and the end of their fractal sums.
#pragma once

#include <cmath>
#include <cstdint>

namespace tessarine::noise_integers {

// a + b in wrapping 32-bit arithmetic.
inline std::int32_t WrappingAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Truncation toward zero into 32 bits. Outside the 32-bit range, or not a
// number, it gives INT32_MIN, as the processor's truncating conversion does.
inline std::int32_t TruncateToInt32(double value) {
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

// The fast floor of the generators: truncate toward zero, then subtract 1
// when the value is below its truncation.
inline std::int32_t FastFloor(float value) {
  const std::int32_t truncated = TruncateToInt32(value);
  return value < static_cast<float>(truncated) ? WrappingAdd(truncated, -1) : truncated;
}

// True when the octaves still to come, with `amplitude` the next one's
// weight, can no longer change a fractal sum normalised by `norm` in single
// precision: with a persistence below 1 in magnitude the weights left add up
// to at most amplitude / (1 - |persistence|), and once that is below 2^-26 of
// the weights so far (a quarter of the float resolution) the result stays as
// it is. With a persistence of 1 or more every octave counts.
inline bool RestIsUnresolved(float amplitude, float norm, float persistence) {
  const float shrink = std::fabs(persistence);
  if (!(shrink < 1.0f)) return false;
  return std::fabs(amplitude) < 1.4901161e-8f * std::fabs(norm) * (1.0f - shrink);
}

}  // namespace tessarine::noise_integers
