// AdvectLevelSet's worker and change test on inputs no graph source makes:
// double-precision velocities, transforms the tracker refuses.
#include <gtest/gtest.h>
#include <openvdb/tools/LevelSetSphere.h>

#include "log_capture.h"
#include "nodes/operators/advect_level_set.h"
#include "support/sample_grids.h"

namespace tessarine {
namespace {

// Calls the worker and the change test directly, with cache records filled by hand instead of by a
// graph. The fixture supplies a sphere level set with stamp 42 and a record with known settings,
// and each test adds its own velocity record. The outcome is then read from the record and from
// the captured log lines.
class AdvectLevelSetWorkerTest : public ::testing::Test {
 protected:
  AdvectLevelSetWorkerTest() {
    // Registers OpenVDB's grid types; repeating it for each test does no harm.
    openvdb::initialize();
    // Radius 1 with voxels of 0.1 and a half width of 3 voxels, so the narrow band reaches 0.3 to
    // either side.
    levelSet.grid = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(1.0f, openvdb::Vec3f(0.0f), 0.1f, 3.0f);
    levelSet.stamp = 42;
    record.timeStep = 0.1f;
    record.multithreaded = true;
    record.schemes = {1, 1, 3, 1, 0};
  }

  // Counts lines whose severity and whole text both match; a partial match does not count.
  int Count(int severity, const std::string& text) const {
    int count = 0;
    for (const auto& line : log.lines) count += line.first == severity && line.second == text;
    return count;
  }

  AdvectLevelSetCache record;
  NodeGridCache levelSet;
  testing::LogCapture log;
};

TEST_F(AdvectLevelSetWorkerTest, ADoubleVelocityGridGivesTheUnadvectedCopyUnderTheInputStamp) {
  NodeGridCache velocity;
  velocity.grid = openvdb::Vec3DGrid::create(openvdb::Vec3d(1, 0, 0));
  velocity.stamp = 7;
  VDB_AdvectLevelSet_Compute(record, levelSet, &velocity);
  EXPECT_EQ(Count(4, "[VDB][ADVECTLS]: Input velocity grid is invalid or has non-supported type"), 1);
  ASSERT_TRUE(record.grid);
  // A different pointer with equal contents shows a copy and not the shared input grid.
  EXPECT_NE(record.grid, levelSet.grid);
  EXPECT_TRUE(testing::SameGrid(*record.grid, *levelSet.grid));
  // The level set's stamp, not the velocity's 7.
  EXPECT_EQ(record.stamp, 42u);
}

TEST_F(AdvectLevelSetWorkerTest, AnOpenVDBErrorIsLoggedAndThePreviousResultStays) {
  // The tracker refuses a level set whose voxels are not cubes.
  const auto stretched = openvdb::gridPtrCast<openvdb::FloatGrid>(levelSet.grid->deepCopyGrid());
  openvdb::math::Mat4d matrix = openvdb::math::Mat4d::identity();
  // Scales y by 0.2 against 0.1 for x and z, which makes the voxels oblong.
  matrix.preScale(openvdb::Vec3d(0.1, 0.2, 0.1));
  stretched->setTransform(openvdb::math::Transform::createLinearTransform(matrix));
  levelSet.grid = stretched;
  NodeGridCache velocity;
  velocity.grid = openvdb::Vec3SGrid::create(openvdb::Vec3s(1, 0, 0));
  // A recognisable earlier result, so that the pointer and stamp checks at the end can show that
  // neither was replaced.
  const openvdb::GridBase::Ptr previous = openvdb::FloatGrid::create();
  record.grid = previous;
  record.stamp = 5;
  VDB_AdvectLevelSet_Compute(record, levelSet, &velocity);
  // Stops the test here if nothing was logged, since the next lines read the first entry.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].first, 2);
  EXPECT_EQ(log.lines[0].second,
            "[VDB][ADVECTLS]: RuntimeError: The transform must have uniform scale for the LevelSetTracker to function");
  EXPECT_EQ(record.grid, previous);
  EXPECT_EQ(record.stamp, 5u);
}

TEST_F(AdvectLevelSetWorkerTest, TheChangeTestStoresEverythingAndWithoutVelocityAlwaysReportsAChange) {
  NodeGridCache velocity;
  velocity.grid = openvdb::Vec3SGrid::create();
  velocity.stamp = 9;
  // Differs from the fixture's schemes in each place, so a port that was not stored would show up.
  const LevelSetSchemePorts schemes{7, -1, 2, 3, 4};
  EXPECT_TRUE(VDB_AdvectLevelSet_InputsChanged(record, levelSet, &velocity, 0.5f, schemes, false));
  EXPECT_EQ(record.levelSetStamp, 42u);
  EXPECT_EQ(record.velocityStamp, 9u);
  EXPECT_EQ(record.timeStep, 0.5f);
  EXPECT_EQ(record.schemes, schemes);
  EXPECT_FALSE(record.multithreaded);
  // The same inputs again: the first call must have stored them for this one to find no change.
  EXPECT_FALSE(VDB_AdvectLevelSet_InputsChanged(record, levelSet, &velocity, 0.5f, schemes, false));
  // No velocity record: a change every time, the velocity stamp stored as 0.
  EXPECT_TRUE(VDB_AdvectLevelSet_InputsChanged(record, levelSet, nullptr, 0.5f, schemes, false));
  EXPECT_EQ(record.velocityStamp, 0u);
  // Repeats the call with nothing altered, so the reported change can only come from the absent
  // velocity.
  EXPECT_TRUE(VDB_AdvectLevelSet_InputsChanged(record, levelSet, nullptr, 0.5f, schemes, false));
}

}  // namespace
}  // namespace tessarine
