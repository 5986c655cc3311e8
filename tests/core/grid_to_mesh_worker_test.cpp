// GridToMesh's worker on grids no graph source makes yet: a grid of each
// other value type is bypassed, and the description follows the mesher's
// polygon pools.
#include <gtest/gtest.h>
#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/VolumeToMesh.h>

#include "log_capture.h"
#include "nodes/operators/grid_to_mesh.h"
#include "support/sample_grids.h"

namespace tessarine {
namespace {

// A record that already holds a mesh, with settings stored as the change test stores them.
GridToMeshCache RecordWithAMesh(const NodeGridCache& upstream, float adaptivity) {
  GridToMeshCache record;
  record.points = {openvdb::Vec3s(0, 0, 0), openvdb::Vec3s(1, 0, 0), openvdb::Vec3s(0, 1, 0)};
  // One triangle in the flat encoding: its point indices, then -2 to close the polygon.
  record.polygonDescription = {0, 1, 2, -2};
  // Called for what it stores, so its answer is dropped. It takes the stamp from upstream, which
  // is why callers must set upstream.stamp before they build the record.
  VDB_GridToMesh_InputsChanged(record, 0.0f, adaptivity, false, upstream.stamp, 1, 0);
  return record;
}

TEST(GridToMeshWorkerTest, GridsOfOtherValueTypesAreBypassedWithEmptyArrays) {
  openvdb::initialize();
  for (const std::string& valueType : testing::SampleValueTypes()) {
    if (valueType == "float") continue;
    SCOPED_TRACE(valueType);
    NodeGridCache upstream;
    upstream.grid = testing::MakeSampleGrid(valueType);
    // With any other class the worker would log its class notice first, and the count of one line
    // below would fail.
    upstream.grid->setGridClass(openvdb::GRID_LEVEL_SET);
    upstream.stamp = 41;
    // The record starts with a triangle, so empty arrays afterwards show that the worker cleared
    // them and not that they were never filled.
    GridToMeshCache record = RecordWithAMesh(upstream, 0.0f);
    // Local to each pass, so the lines are counted from zero for each value type.
    testing::LogCapture log;
    VDB_GridToMesh_Compute(record, upstream);

    EXPECT_TRUE(record.points.empty());
    EXPECT_TRUE(record.polygonDescription.empty());
    // No stamp or timing line after the warning; the stored settings stay.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], std::make_pair(4, std::string("[VDB][MESHER]: Non-float grid on input, bypassed")));
    EXPECT_EQ(record.inputStamp, 41u);
    EXPECT_FALSE(record.grid);
  }
}

TEST(GridToMeshWorkerTest, TheClassNoticeComesBeforeTheTypeWarning) {
  openvdb::initialize();
  NodeGridCache upstream;
  upstream.grid = testing::MakeSampleGrid("double");  // class staggered
  upstream.stamp = 7;
  GridToMeshCache record = RecordWithAMesh(upstream, 0.0f);
  testing::LogCapture log;
  VDB_GridToMesh_Compute(record, upstream);
  // The class notice does not end the run: the worker goes on to the type check, which adds the
  // second line.
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0],
            std::make_pair(8, std::string("[VDB][MESHER]: Grid is not level set, possible incorrect result, use "
                                          "positive isoValue if so")));
  EXPECT_EQ(log.lines[1].first, 4);
}

TEST(GridToMeshWorkerTest, EachPoolGivesItsTrianglesThenItsQuads) {
  openvdb::initialize();
  NodeGridCache upstream;
  upstream.grid = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(1.0f, openvdb::Vec3f(0.2f), 0.1f, 3.0f);
  upstream.stamp = 12;
  const float adaptivity = 0.6f;  // adaptive meshing mixes triangles into the quads
  GridToMeshCache record = RecordWithAMesh(upstream, adaptivity);
  testing::LogCapture log;
  VDB_GridToMesh_Compute(record, upstream);

  // The reference is a second mesher with isovalue 0 and the same adaptivity. The comparisons
  // below are element by element, so the worker must keep the mesher's own order of points and
  // polygons.
  openvdb::tools::VolumeToMesh mesher(0.0, adaptivity);
  mesher(*openvdb::gridConstPtrCast<openvdb::FloatGrid>(upstream.grid));
  std::vector<std::int32_t> expected;
  size_t triangles = 0, quads = 0;
  // Builds the expected list pool by pool, triangles before quads within each. The -1 in the
  // corner lists only marks where the closing -2 goes: a triangle on points 5, 6, 7 becomes 5, 6,
  // 7, -2.
  for (size_t p = 0; p < mesher.polygonPoolListSize(); ++p) {
    const openvdb::tools::PolygonPool& pool = mesher.polygonPoolList()[p];
    for (size_t t = 0; t < pool.numTriangles(); ++t, ++triangles)
      for (int corner : {0, 1, 2, -1}) expected.push_back(corner < 0 ? -2 : std::int32_t(pool.triangle(t)[corner]));
    for (size_t q = 0; q < pool.numQuads(); ++q, ++quads)
      for (int corner : {0, 1, 2, 3, -1}) expected.push_back(corner < 0 ? -2 : std::int32_t(pool.quad(q)[corner]));
  }
  // Without at least one polygon of each kind, the order of triangles and quads would not be
  // tested at all.
  ASSERT_GT(triangles, 0u);
  ASSERT_GT(quads, 0u);
  // Three corners and a marker make 4 entries, four corners and a marker make 5: 2 triangles and 3
  // quads would give 8 + 15 = 23.
  EXPECT_EQ(record.polygonDescription.size(), 4 * triangles + 5 * quads);
  EXPECT_EQ(record.polygonDescription, expected);
  ASSERT_EQ(record.points.size(), mesher.pointListSize());
  for (size_t i = 0; i < record.points.size(); ++i) ASSERT_EQ(record.points[i], mesher.pointList()[i]) << i;

  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], std::make_pair(8, std::string("[VDB][MESHER]: Stamped by=12")));
  // rfind with position 0 matches only at the start of the line, so the elapsed time that follows
  // is free to vary.
  EXPECT_EQ(log.lines[1].second.rfind("[VDB][MESHER]: Done in=", 0), 0u);
}

TEST(GridToMeshWorkerTest, PartitionClamps) {
  // The count is raised to at least 1, and the active id is held between 0 and the last partition:
  // id 100 of 4 gives 3. A count of zero or less is the odd case: a non-negative id then gives -1,
  // while a negative id still gives 0. The INT32_MAX row checks that the limits do not overflow.
  const struct {
    std::int32_t partitionsNb, activeId, count, active;
  } cases[] = {
      {1, 0, 1, 0},  {4, 2, 4, 2},   {4, 4, 4, 3},   {4, 100, 4, 3}, {4, -1, 4, 0},
      {0, 0, 1, -1}, {0, 3, 1, -1},  {-5, 2, 1, -1}, {0, -2, 1, 0},  {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX - 1},
  };
  for (const auto& c : cases) {
    const MeshPartition partition = ClampPartition(c.partitionsNb, c.activeId);
    EXPECT_EQ(partition.count, c.count) << c.partitionsNb << ", " << c.activeId;
    EXPECT_EQ(partition.active, c.active) << c.partitionsNb << ", " << c.activeId;
  }
}

}  // namespace
}  // namespace tessarine
