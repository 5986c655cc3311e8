/*
 * Turns voxel counts into byte estimates and compares them with one process-wide limit before a
 * build starts. The shell functions give counts, PeakBytes turns a count into bytes, and
 * FitsInMemory makes the decision and logs a refusal. Sizes are kept as doubles, so a huge count
 * grows towards infinity instead of wrapping round to a small number that would pass. The limit is
 * shared by all threads, while the last estimate belongs to the thread that asked.
 */
#include "memory_guard.h"

#include <unistd.h>

#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <limits>

#include <xsi_value.h>

#include "log.h"

namespace tessarine {
namespace {

// 0 means no override, so a limit of zero bytes cannot be set.
std::atomic<std::uint64_t> limitOverride{0};
thread_local double lastEstimate = 0.0;

std::uint64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf reports failure as -1, which must be caught before the casts to unsigned make it
  // enormous.
  if (pages <= 0 || pageSize <= 0) return std::uint64_t(4) << 30;  // unknown: assume a small machine
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

XSI::CString Megabytes(double bytes) {
  if (!std::isfinite(bytes)) return L"inf";
  return XSI::CValue(std::floor(bytes / (1024.0 * 1024.0))).GetAsText();
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

std::uint64_t GridMemoryLimit() {
  const std::uint64_t set = limitOverride.load();
  return set != 0 ? set : PhysicalMemoryBytes() / 2;
}

void SetGridMemoryLimit(std::uint64_t bytes) { limitOverride.store(bytes); }

// One million voxels of 12-byte vectors at 24 bytes per float voxel give 1,000,000 x 24 x 3 =
// 72,000,000 bytes.
double PeakBytes(double activeVoxels, double floatBytesPerVoxel, double valueBytes) {
  if (!std::isfinite(activeVoxels) || !std::isfinite(floatBytesPerVoxel) || !std::isfinite(valueBytes))
    return kInfinity;
  if (activeVoxels <= 0.0) return 0.0;
  // The figures are measured on floats; values wider than that widen the
  // values' share, which is most of the tree.
  return activeVoxels * floatBytesPerVoxel * std::max(valueBytes / 4.0, 1.0);
}

double DenseStencilBytes(double width, double valueBytes) {
  if (!std::isfinite(width) || !std::isfinite(valueBytes)) return kInfinity;
  const double side = 2.0 * std::max(width, 1.0) + 1.0;  // the filters take a width below 1 as 1
  const double values = side * side * side;
  // Width 644 gives 1289 cubed, about 2.142 billion values, and still passes; width 645 gives 1291
  // cubed, about 2.152 billion, and is refused.
  if (values > double(INT_MAX)) return kInfinity;
  // Each thread fills its stencil and sorts a copy of it for the median;
  // the filter's leaf buffers and accessors add some 200 KB a thread
  // (measured at width 10), counted as 256 KB.
  const double threads = std::max(tbb::this_task_arena::max_concurrency(), 1);
  return threads * (2.0 * values * valueBytes + 256.0 * 1024.0);
}

// The thread count is that of the calling thread's task arena, so ask from the arena the build
// will run in.
double MeshConverterThreadBytes() {
  return 10.0 * 1024.0 * 1024.0 * std::max(tbb::this_task_arena::max_concurrency(), 1);
}

bool FitsInMemory(const NodeSpec& node, double bytes, const XSI::CString& what) {
  lastEstimate = bytes;
  const double limit = static_cast<double>(GridMemoryLimit());
  if (bytes <= limit) return true;  // false for NaN too
  LogTagged(node.tag,
            what + L" (" + Megabytes(bytes) + L" MB) would exceed the memory limit of " + Megabytes(limit) +
                L" MB, kept the previous result",
            XSI::siWarningMsg);
  return false;
}

bool GridFitsInMemory(const NodeSpec& node, double activeVoxels, double floatBytesPerVoxel, double valueBytes,
                      double extraBytes) {
  // A negative extra counts as 0 and cannot lower the grid's own peak.
  const double bytes = PeakBytes(activeVoxels, floatBytesPerVoxel, valueBytes) + std::max(extraBytes, 0.0);
  const XSI::CString voxels =
      std::isfinite(activeVoxels) ? XSI::CValue(std::floor(activeVoxels)).GetAsText() : XSI::CString(L"inf");
  return FitsInMemory(node, std::isnan(extraBytes) ? kInfinity : bytes,
                      XSI::CString(L"Grid of about ") + voxels + L" voxels");
}

double LastEstimatedBytes() { return lastEstimate; }

double ShellVoxels(double surfaceVoxels, double bandVoxels) {
  if (!std::isfinite(surfaceVoxels) || !std::isfinite(bandVoxels)) return kInfinity;
  // A band thinner than one voxel still counts as one layer: 600 faces with a band of 0.5 give 600
  // voxels.
  return std::max(surfaceVoxels, 0.0) * std::max(bandVoxels, 1.0);
}

double SphereShellVoxels(double radiusVoxels, double halfBandVoxels) {
  if (!std::isfinite(radiusVoxels) || !std::isfinite(halfBandVoxels)) return kInfinity;
  const double pi = 3.14159265358979323846;
  const double outer = std::max(radiusVoxels, 0.0) + std::max(halfBandVoxels, 0.0);
  // Radius 10 with half band 3 gives 4/3 pi (2197 - 343), about 7766 voxels; with radius 2 the
  // inner radius stops at 0 and the whole ball of radius 5 counts.
  const double inner = std::max(radiusVoxels - std::max(halfBandVoxels, 0.0), 0.0);
  return 4.0 / 3.0 * pi * (outer * outer * outer - inner * inner * inner);
}

double CapsuleShellVoxels(double radiusVoxels, double halfBandVoxels, double lengthVoxels) {
  // Only the length is tested here; a radius or band that is not finite leaves the sum infinite or
  // NaN, and PeakBytes turns both into infinity.
  if (!std::isfinite(lengthVoxels)) return kInfinity;
  const double pi = 3.14159265358979323846;
  const double outer = std::max(radiusVoxels, 0.0) + std::max(halfBandVoxels, 0.0);
  const double inner = std::max(radiusVoxels - std::max(halfBandVoxels, 0.0), 0.0);
  return SphereShellVoxels(radiusVoxels, halfBandVoxels) +
         pi * (outer * outer - inner * inner) * std::max(lengthVoxels, 0.0);
}

}  // namespace tessarine
