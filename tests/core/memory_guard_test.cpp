// The memory guard: one estimate of what a grid to be built holds, one limit,
// and the nodes that ask before they build.
#include <cmath>
#include <unistd.h>

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/memory_guard.h"
#include "log_capture.h"
#include <climits>
#include <vector>

#include <openvdb/tools/LevelSetSphere.h>

#include "core/port_values.h"
#include "nodes/access/set_value_at_coordinate.h"
#include "nodes/operators/morphological_filter.h"
#include "nodes/operators/rebuild_level_set.h"
#include "nodes/sources/mesh_to_grid.h"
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
  EXPECT_TRUE(GridFitsInMemory(kProbe, 1e6, peak_bytes_per_voxel::kFinishedGrid, 4.0));
  EXPECT_TRUE(log.lines.empty());
  EXPECT_FALSE(GridFitsInMemory(kProbe, 1e8, peak_bytes_per_voxel::kFinishedGrid, 4.0));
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
    EXPECT_FALSE(GridFitsInMemory(kProbe, voxels, peak_bytes_per_voxel::kFinishedGrid, 4.0));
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

// The one warning of a refusal: the node's tag, "kept the previous result".
void ExpectOneRefusal(const testing::LogCapture& log, const std::string& tag) {
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].first, 4);
  EXPECT_EQ(log.lines[0].second.rfind("[VDB][" + tag + "]: ", 0), 0u) << log.lines[0].second;
  EXPECT_NE(log.lines[0].second.find("kept the previous result"), std::string::npos) << log.lines[0].second;
}

// A tetrahedron with corners at the origin and at 1 on each axis, scaled.
void StoreTetrahedron(MeshToGridCache& record, double scale, float voxelSize, const XSI::CString& name) {
  XSI::CDoubleArray points(12);
  const double corners[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (LONG i = 0; i < 12; ++i) points[i] = corners[i] * scale;
  XSI::CLongArray triangles(12);
  const LONG faces[12] = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
  for (LONG i = 0; i < 12; ++i) triangles[i] = faces[i];
  XSI::MATH::CMatrix4f identity;
  identity.SetIdentity();
  VDB_MeshToGrid_InputsChanged(record, points, triangles, identity, 2.0f * voxelSize, 2.0f * voxelSize, voxelSize,
                               name, false, false);
}

// The mesh converter's work space is many times the grid it makes: a limit
// of three times the finished grid's memory (OpenVDB's own count) refuses
// the same build again, which a guard counting the finished grid lets pass.
TEST(MemoryGuardTest, MeshToGridCountsTheConvertersPeakNotTheFinishedGrid) {
  openvdb::initialize();
  MeshToGridCache record;
  StoreTetrahedron(record, 1.0, 0.004f, L"first");
  VDB_MeshToGrid_Compute(record);
  ASSERT_TRUE(record.grid);
  const openvdb::GridBase::Ptr first = record.grid;
  ASSERT_GT(first->activeVoxelCount(), openvdb::Index64(50000));
  const std::uint32_t stamp = record.stamp;

  const LoweredLimit limit(3 * first->memUsage());
  StoreTetrahedron(record, 1.0, 0.004f, L"second");
  testing::LogCapture log;
  VDB_MeshToGrid_Compute(record);
  ExpectOneRefusal(log, "MESHTOGRID");
  EXPECT_EQ(record.grid, first);
  EXPECT_EQ(record.stamp, stamp);
}

// "voxelSize" 0 is raised to 1e-4: a unit tetrahedron then holds some 1e9
// voxels of band, refused before the converter runs.
TEST(MemoryGuardTest, MeshToGridRefusesAUnitTetrahedronAtTheSmallestVoxelSize) {
  openvdb::initialize();
  const LoweredLimit limit(std::uint64_t(1) << 30);
  MeshToGridCache record;
  StoreTetrahedron(record, 1.0, ClampVoxelSize(0.0f), L"");
  testing::LogCapture log;
  VDB_MeshToGrid_Compute(record);
  ExpectOneRefusal(log, "MESHTOGRID");
  EXPECT_FALSE(record.grid);
}

NodeGridCache Upstream(openvdb::GridBase::Ptr grid) {
  NodeGridCache upstream;
  upstream.grid = std::move(grid);
  upstream.stamp = 7;
  return upstream;
}

// Each position far from the others makes a leaf and two internal nodes,
// some 300 KB: thousands of them are refused, as many packed into one corner
// of the grid are not.
TEST(MemoryGuardTest, SetValueAtCoordinateCountsTheTreeNodesOfScatteredWrites) {
  openvdb::initialize();
  const LoweredLimit limit(std::uint64_t(64) << 20);
  const NodeGridCache upstream = Upstream(openvdb::FloatGrid::create(0.0f));
  struct Case {
    float spacing;  // index-space distance between the written voxels
    bool refused;
  };
  for (const Case& c : {Case{5000.0f, true}, Case{1.0f, false}}) {
    SetValueAtCoordinateCache record;
    std::vector<XSI::MATH::CVector3f> positions;
    std::vector<XSI::CValue> values;
    for (int i = 0; i < 3000; ++i) {
      positions.emplace_back(c.spacing * float(i % 30), c.spacing * float(i / 30 % 10), c.spacing * float(i / 300));
      values.emplace_back(1.0f);
    }
    VDB_SetValueAtCoordinate_InputsChanged(record, ValueTypeCode::Float, upstream.stamp, std::move(positions),
                                           std::move(values), /*indexSpace=*/true);
    testing::LogCapture log;
    VDB_SetValueAtCoordinate_Compute(record, upstream);
    if (c.refused) {
      ExpectOneRefusal(log, "SETVALAT");
      EXPECT_FALSE(record.grid);
    } else {
      for (const auto& line : log.lines) EXPECT_NE(line.first, 4) << line.second;
      ASSERT_TRUE(record.grid);
      EXPECT_EQ(record.grid->activeVoxelCount(), openvdb::Index64(3000));
    }
  }
}

// The rebuild's work follows the extent of its input: a single voxel far
// from a small sphere is refused, at 2e9 and at the bottom of the 32-bit
// range, before the mesher runs.
TEST(MemoryGuardTest, RebuildLevelSetRefusesAGridThatSpansTheCoordinateRange) {
  openvdb::initialize();
  const LoweredLimit limit(std::uint64_t(256) << 20);
  for (const openvdb::Int32 x : {openvdb::Int32(2000000000), openvdb::Int32(INT_MIN)}) {
    openvdb::FloatGrid::Ptr sphere =
        openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(1.0f, openvdb::Vec3f(0.0f), 0.1f, 3.0f);
    sphere->tree().setValue(openvdb::Coord(x, 0, 0), -0.05f);
    const NodeGridCache upstream = Upstream(sphere);
    RebuildLevelSetCache record;
    record.exteriorWidth = record.interiorWidth = 1.5f;
    testing::LogCapture log;
    VDB_RebuildLevelSet_Compute(record, upstream);
    ExpectOneRefusal(log, "REBUILDLS");
    EXPECT_NE(log.lines[0].second.find("The grid spans "), std::string::npos) << log.lines[0].second;
    EXPECT_FALSE(record.grid) << x;
  }
}

// The median's stencil of (2 width + 1)^3 values in each thread: a width of
// 100 is some 8 million values a thread, refused; beyond what OpenVDB counts
// in an int, refused at any limit.
TEST(MemoryGuardTest, TheMedianFilterCountsItsDenseStencil) {
  openvdb::initialize();
  const LoweredLimit limit(std::uint64_t(32) << 20);
  openvdb::FloatGrid::Ptr fog = openvdb::FloatGrid::create(0.0f);
  fog->tree().setValue(openvdb::Coord(0), 1.0f);
  fog->setGridClass(openvdb::GRID_FOG_VOLUME);
  const NodeGridCache upstream = Upstream(fog);
  for (const float radius : {100.0f, 1000.0f}) {
    MorphologicalFilterCache record;
    record.isLevelSet = 0;
    record.iterations = 1;
    record.operation = 3;
    record.radius = radius;
    testing::LogCapture log;
    VDB_MorphologicalFilter_Compute(record, upstream);
    ExpectOneRefusal(log, "MORPHOLOGY");
    EXPECT_FALSE(record.grid) << radius;
  }
  EXPECT_TRUE(std::isinf(DenseStencilBytes(1000.0, 4.0)));
  // A width of 1 is a 27-value stencil: nothing to refuse.
  MorphologicalFilterCache record;
  record.isLevelSet = 0;
  record.iterations = 1;
  record.operation = 3;
  record.radius = 1.0f;
  VDB_MorphologicalFilter_Compute(record, upstream);
  EXPECT_TRUE(record.grid);
}

}  // namespace
}  // namespace tessarine
