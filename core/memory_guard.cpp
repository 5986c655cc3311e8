/*
 * Turns a voxel count into an estimated byte size and compares it with a limit taken from physical
 * memory or set by hand. The shell functions supply the count from a surface, a sphere or a
 * capsule, and GridFitsInMemory makes the decision and logs a refusal. The figures are doubles
 * throughout, so a huge count does not wrap round to a small one, and infinity stands for a count
 * that cannot be used.
 */
#include "memory_guard.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include <xsi_string.h>
#include <xsi_value.h>

#include "log.h"

namespace tessarine {
namespace {

// 0 means that no limit is set and the default applies.
std::atomic<std::uint64_t> limitOverride{0};

std::uint64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // With this fallback of 4 GiB the default limit becomes 2 GiB.
  if (pages <= 0 || pageSize <= 0) return std::uint64_t(4) << 30;  // unknown: assume a small machine
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

XSI::CString Megabytes(double bytes) {
  return XSI::CValue(std::floor(bytes / (1024.0 * 1024.0))).GetAsText();
}

}  // namespace

std::uint64_t GridMemoryLimit() {
  // Loaded once, so the value tested is the value returned even if another thread sets the limit
  // in between.
  const std::uint64_t set = limitOverride.load();
  return set != 0 ? set : PhysicalMemoryBytes() / 2;
}

void SetGridMemoryLimit(std::uint64_t bytes) { limitOverride.store(bytes); }

double EstimateGridBytes(double activeVoxels, double valueBytes) {
  if (!std::isfinite(activeVoxels) || !std::isfinite(valueBytes)) return std::numeric_limits<double>::infinity();
  if (activeVoxels <= 0.0) return 0.0;
  // A leaf of 8^3 voxels holds its values and two bit masks; leaves on a band
  // are about half full, so count each active voxel twice. Internal nodes add
  // a small share on top.
  const double perVoxel = 2.0 * (valueBytes + 2.0 / 8.0);
  // One million active float voxels count 2 x (4 + 0.25) = 8.5 bytes each, and with the 5 percent
  // on top about 8.9 million bytes.
  return activeVoxels * perVoxel * 1.05;
}

double ShellVoxels(double surfaceVoxels, double bandVoxels) {
  if (!std::isfinite(surfaceVoxels) || !std::isfinite(bandVoxels)) return std::numeric_limits<double>::infinity();
  // A band under one voxel counts as one, since the surface still cuts that layer.
  return std::max(surfaceVoxels, 0.0) * std::max(bandVoxels, 1.0);
}

double SphereShellVoxels(double radiusVoxels, double halfBandVoxels) {
  if (!std::isfinite(radiusVoxels) || !std::isfinite(halfBandVoxels)) return std::numeric_limits<double>::infinity();
  const double pi = 3.14159265358979323846;
  const double outer = std::max(radiusVoxels, 0.0) + std::max(halfBandVoxels, 0.0);
  // Radius 10 and half band 3 leave an inner ball of radius 7; radius 2 and half band 3 would give
  // -1, so the inner radius stops at 0 and the whole outer ball counts.
  const double inner = std::max(radiusVoxels - std::max(halfBandVoxels, 0.0), 0.0);
  return 4.0 / 3.0 * pi * (outer * outer * outer - inner * inner * inner);
}

double CapsuleShellVoxels(double radiusVoxels, double halfBandVoxels, double lengthVoxels) {
  if (!std::isfinite(lengthVoxels)) return std::numeric_limits<double>::infinity();
  const double pi = 3.14159265358979323846;
  const double outer = std::max(radiusVoxels, 0.0) + std::max(halfBandVoxels, 0.0);
  const double inner = std::max(radiusVoxels - std::max(halfBandVoxels, 0.0), 0.0);
  // The two end caps together make one sphere shell, and the tube adds its ring area times the
  // length: radius 10, half band 3 and length 5 add pi x (169 - 49) x 5, about 1885 voxels.
  return SphereShellVoxels(radiusVoxels, halfBandVoxels) +
         pi * (outer * outer - inner * inner) * std::max(lengthVoxels, 0.0);
}

bool GridFitsInMemory(const NodeSpec& node, double activeVoxels, double valueBytes) {
  const double bytes = EstimateGridBytes(activeVoxels, valueBytes);
  const double limit = static_cast<double>(GridMemoryLimit());
  // An infinite estimate fails this test against every limit, as the limit is a finite number.
  if (bytes <= limit) return true;
  const XSI::CString voxels =
      std::isfinite(activeVoxels) ? XSI::CValue(std::floor(activeVoxels)).GetAsText() : XSI::CString(L"inf");
  const XSI::CString size = std::isfinite(bytes) ? Megabytes(bytes) : XSI::CString(L"inf");
  LogTagged(node.tag,
            XSI::CString(L"Grid of about ") + voxels + L" voxels (" + size +
                L" MB) would exceed the memory limit of " + Megabytes(limit) + L" MB, kept the previous result",
            XSI::siWarningMsg);
  return false;
}

}  // namespace tessarine
