// Integer steps shared by the two noise generators, defined for every input:
// far-off or non-finite coordinates give garbage noise, never undefined
// behaviour.
#pragma once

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

}  // namespace tessarine::noise_integers
