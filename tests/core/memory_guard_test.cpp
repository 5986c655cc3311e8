// The memory guard: one estimate of what a grid to be built holds, one limit,
// and the nodes that ask before they build.
#include <cmath>
#include <unistd.h>

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/memory_guard.h"
#include "log_capture.h"
#include "nodes/sources/platonic.h"

namespace tessarine {
namespace {

const NodeSpec kProbe{L"VDB_Probe", L"VDB Probe", L"PROBE", {}};

// The limit lowered for one test, and the default again after it.
class LoweredLimit {
 public:
  explicit LoweredLimit(std::uint64_t bytes) { SetGridMemoryLimit(bytes); }
  ~LoweredLimit() { SetGridMemoryLimit(0); }
};

TEST(MemoryGuardTest, AGridBeyondTheLimitIsRefusedWithItsEstimate) {
  const LoweredLimit limit(std::uint64_t(64) << 20);  // 64 MB
  EXPECT_EQ(GridMemoryLimit(), std::uint64_t(64) << 20);
  testing::LogCapture log;
  EXPECT_TRUE(GridFitsInMemory(kProbe, 1e6, 4.0));
  EXPECT_TRUE(log.lines.empty());
  EXPECT_FALSE(GridFitsInMemory(kProbe, 1e8, 4.0));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].first, 4);
  EXPECT_EQ(log.lines[0].second.rfind("[VDB][PROBE]: Grid of about 100000000 voxels (", 0), 0u) << log.lines[0].second;
  EXPECT_NE(log.lines[0].second.find(" MB) would exceed the memory limit of 64 MB, kept the previous result"),
            std::string::npos)
      << log.lines[0].second;
}

TEST(MemoryGuardTest, CountsThatAreNotFiniteNeverFit) {
  testing::LogCapture log;
  for (double voxels : {std::numeric_limits<double>::infinity(), std::nan("")})
    EXPECT_FALSE(GridFitsInMemory(kProbe, voxels, 4.0));
  EXPECT_EQ(log.lines.size(), 2u);
}

TEST(MemoryGuardTest, TheDefaultLimitLeavesTheHostRoom) {
  SetGridMemoryLimit(0);
  EXPECT_GT(GridMemoryLimit(), std::uint64_t(0));
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) {
    EXPECT_LT(GridMemoryLimit(), static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize));
  }
}

TEST(MemoryGuardTest, ShellsOfSpheresAndTrailsGrowWithRadiusBandAndLength) {
  const double pi = 3.14159265358979323846;
  // A band that reaches the center fills the ball.
  EXPECT_NEAR(SphereShellVoxels(1.0, 2.0), 4.0 / 3.0 * pi * 27.0, 1e-9);
  // A thin band about a large sphere is about its area times the band.
  EXPECT_NEAR(SphereShellVoxels(100.0, 1.0) / (4.0 * pi * 100.0 * 100.0 * 2.0), 1.0, 1e-3);
  EXPECT_NEAR(CapsuleShellVoxels(1.0, 2.0, 10.0), SphereShellVoxels(1.0, 2.0) + pi * 9.0 * 10.0, 1e-9);
  EXPECT_TRUE(std::isinf(CapsuleShellVoxels(1.0, 2.0, std::numeric_limits<double>::infinity())));
}

TEST(MemoryGuardTest, PlatonicKeepsItsPreviousSphereBeyondTheLimit) {
  openvdb::initialize();
  PlatonicCache record;
  record.radius = 1.0f;
  record.bandWidth = 3.0f;
  record.voxelSize = 0.1f;
  VDB_Platonic_Compute(record);
  ASSERT_TRUE(record.grid);
  const openvdb::GridBase::Ptr first = record.grid;
  const std::uint32_t stamp = record.stamp;

  // 100 times finer: about 100 million voxels, some hundreds of megabytes.
  record.voxelSize = 0.001f;
  const LoweredLimit limit(std::uint64_t(256) << 20);
  testing::LogCapture log;
  VDB_Platonic_Compute(record);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].first, 4);
  EXPECT_EQ(log.lines[0].second.rfind("[VDB][PLATONIC]: Grid of about ", 0), 0u) << log.lines[0].second;
  EXPECT_EQ(record.grid, first);
  EXPECT_EQ(record.stamp, stamp);
}

}  // namespace
}  // namespace tessarine
