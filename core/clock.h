// The plug-in's clock: ticks for timing and the stamps of produced grids.
#pragma once

#include <cstdint>
#include <functional>

namespace tessarine {

// Milliseconds of wall-clock time since the plug-in was loaded, in 32 bits,
// so that a duration of n ticks times 0.001 is n milliseconds in seconds.
std::uint32_t ReadClock();

// Replaces the tick source (tests); an empty function restores the wall clock.
void SetClockSource(std::function<std::uint32_t()> source);

// A new stamp for a produced grid: the current tick, but never a value handed
// out before in this process (when the tick has not advanced, the previous
// stamp plus one), and never 0 (the stamp of a record that produced nothing)
// nor 0xFFFFFFFF (the stored stamp of a consumer that has seen none).
std::uint32_t NextStamp();

}  // namespace tessarine
