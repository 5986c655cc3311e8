/*
 * Supplies tick counts from a replaceable source, or from a steady clock when none is set, and
 * turns them into grid stamps. One mutex guards the source and a second one guards the last stamp,
 * so neither is held while a source runs.
 */
#include "clock.h"

#include <chrono>
#include <mutex>

namespace tessarine {

namespace {

std::mutex& ClockMutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<std::uint32_t()>& Source() {
  static std::function<std::uint32_t()> source;
  return source;
}

std::uint32_t WallTicks() {
  // Counted from the first reading, which the plug-in's load makes.
  static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace

std::uint32_t ReadClock() {
  std::function<std::uint32_t()> source;
  {
    // The source is copied under the lock and called after its release, so a source that itself
    // calls SetClockSource does not deadlock.
    std::lock_guard<std::mutex> lock(ClockMutex());
    source = Source();
  }
  return source ? source() : WallTicks();
}

void SetClockSource(std::function<std::uint32_t()> source) {
  std::lock_guard<std::mutex> lock(ClockMutex());
  Source() = std::move(source);
}

std::uint32_t NextStamp() {
  static std::mutex stampMutex;
  static std::uint32_t lastStamp = 0;
  const std::uint32_t tick = ReadClock();
  std::lock_guard<std::mutex> lock(stampMutex);
  // With a last stamp of 500, tick 742 gives 742, while tick 500 or 480 gives 501.
  std::uint32_t stamp = tick > lastStamp ? tick : lastStamp + 1;
  if (stamp == 0 || stamp == 0xFFFFFFFFu) stamp = 1;
  lastStamp = stamp;
  return stamp;
}

}  // namespace tessarine
