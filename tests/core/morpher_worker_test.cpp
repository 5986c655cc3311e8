// The Morpher's worker on sources no graph node makes yet: a transform with
// an offset, and a target too fine to rebuild in memory.
#include <gtest/gtest.h>
#include <openvdb/tools/LevelSetMorph.h>
#include <openvdb/tools/LevelSetRebuild.h>
#include <openvdb/tools/LevelSetSphere.h>

#include "core/memory_guard.h"
#include "log_capture.h"
#include "nodes/operators/morpher.h"
#include "support/level_set_probe.h"
#include "support/sample_grids.h"

namespace tessarine {
namespace {

class MorpherWorkerTest : public ::testing::Test {
 protected:
  MorpherWorkerTest() {
    openvdb::initialize();
    record.blendTime = 2.0f;
    record.schemes = {0, 1, 3, 1, 0};
  }
  ~MorpherWorkerTest() override { SetGridMemoryLimit(0); }

  // A sphere of radius 1 around the world origin, on a grid whose transform
  // is moved by `offset` along x: its index-space origin is not the world's.
  static openvdb::FloatGrid::Ptr OffsetSphere(double offset) {
    auto sphere = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(
        1.0f, openvdb::Vec3f(static_cast<float>(-offset), 0.0f, 0.0f), 0.1f, 3.0f);
    auto transform = openvdb::math::Transform::createLinearTransform(0.1);
    transform->postTranslate(openvdb::Vec3d(offset, 0.0, 0.0));
    sphere->setTransform(transform);
    return sphere;
  }

  MorpherCache record;
  NodeGridCache source;
  NodeGridCache target;
  testing::LogCapture log;
};

TEST_F(MorpherWorkerTest, ASourceWithAnOffsetMorphsTowardTheTargetRebuiltOnItsOwnTransform) {
  source.grid = OffsetSphere(0.35);
  target.grid = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(1.0f, openvdb::Vec3f(0.5f, 0.0f, 0.0f), 0.1f, 3.0f);
  VDB_Morpher_Compute(record, source, target);
  const auto output = openvdb::gridPtrCast<openvdb::FloatGrid>(record.grid);
  ASSERT_TRUE(output) << (log.lines.empty() ? "" : log.lines[0].second);
  EXPECT_EQ(output->transform(), source.grid->transform());
  // The target spans -0.5 to 1.5 in world x; index 0 of the output lies at 0.35.
  EXPECT_NEAR(testing::SurfaceAlongAxis(*output, 0, 0, 40), 1.5, 0.1);
  EXPECT_NEAR(testing::SurfaceAlongAxis(*output, 0, 0, -40), -0.5, 0.1);
  // OpenVDB's own calls: B rebuilt onto A's transform, bands of 3 voxels,
  // then the morph with the record's schemes.
  const auto& a = static_cast<const openvdb::FloatGrid&>(*source.grid);
  const auto& b = static_cast<const openvdb::FloatGrid&>(*target.grid);
  const openvdb::FloatGrid::Ptr rebuilt = openvdb::tools::levelSetRebuild(b, 0.0f, 3.0f, 3.0f, &a.transform());
  const openvdb::FloatGrid::Ptr direct = a.deepCopy();
  openvdb::tools::LevelSetMorphing<openvdb::FloatGrid> morphing(*direct, *rebuilt);
  morphing.setSpatialScheme(openvdb::math::FIRST_BIAS);
  morphing.setTemporalScheme(openvdb::math::TVD_RK2);
  morphing.setTrackerSpatialScheme(openvdb::math::SECOND_BIAS);
  morphing.setTrackerTemporalScheme(openvdb::math::TVD_RK1);
  morphing.setNormCount(3);
  morphing.advect(0.0f, 2.0f);
  direct->setName("morpherResult");
  EXPECT_TRUE(testing::SameGrid(*output, *direct));
}

TEST_F(MorpherWorkerTest, ASourceWhoseVoxelsAreNotCubesIsRefusedAndThePreviousResultStays) {
  auto stretched = OffsetSphere(0.0);
  openvdb::math::Mat4d matrix = openvdb::math::Mat4d::identity();
  matrix.preScale(openvdb::Vec3d(0.1, 0.2, 0.1));
  stretched->setTransform(openvdb::math::Transform::createLinearTransform(matrix));
  source.grid = stretched;
  target.grid = stretched;
  const openvdb::GridBase::Ptr previous = openvdb::FloatGrid::create();
  record.grid = previous;
  record.stamp = 5;
  VDB_Morpher_Compute(record, source, target);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].first, 2);
  EXPECT_EQ(log.lines[0].second,
            "[VDB][Morpher]: RuntimeError: The transform must have uniform scale for the LevelSetTracker to function");
  EXPECT_EQ(record.grid, previous);
  EXPECT_EQ(record.stamp, 5u);
}

TEST_F(MorpherWorkerTest, ATargetTooLargeToRebuildIsRefusedAndThePreviousResultStays) {
  source.grid = OffsetSphere(0.0);
  target.grid = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(1.0f, openvdb::Vec3f(0.0f), 0.05f, 3.0f);
  SetGridMemoryLimit(1024);
  const openvdb::GridBase::Ptr previous = openvdb::FloatGrid::create();
  record.grid = previous;
  record.stamp = 5;
  VDB_Morpher_Compute(record, source, target);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].first, 4);
  EXPECT_EQ(log.lines[0].second.rfind("[VDB][Morpher]: Grid of about ", 0), 0u) << log.lines[0].second;
  EXPECT_EQ(record.grid, previous);
  EXPECT_EQ(record.stamp, 5u);
}

}  // namespace
}  // namespace tessarine
