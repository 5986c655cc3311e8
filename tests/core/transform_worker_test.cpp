// Transform's worker: values that are not finite are refused like a singular
// matrix, and the matrix follows the row-vector convention.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "nodes/operators/transform.h"
#include "support/sample_grids.h"

namespace tessarine {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(TransformWorkerTest, MatrixMovesAPointByTranslationThenScaleAboutThePivot) {
  // Translation, scale and pivot differ per axis, so swapped axes or a wrong order of steps show
  // up. The point (1, 1, 1) lands on (3.5, -2, 2.25): for x, 1 + 1 - 0.5 = 1.5, doubled is 3, plus
  // the pivot 0.5.
  const openvdb::Mat4d m = TransformMatrix({1, 2, 3}, {2, -1, 0.5}, {0.5, 0.5, 0.5});
  // x' = S * (x + T - P) + P, component by component.
  const openvdb::Vec3d moved = m.transform(openvdb::Vec3d(1, 1, 1));
  EXPECT_DOUBLE_EQ(moved.x(), 2 * (1 + 1 - 0.5) + 0.5);
  EXPECT_DOUBLE_EQ(moved.y(), -1 * (1 + 2 - 0.5) + 0.5);
  EXPECT_DOUBLE_EQ(moved.z(), 0.5 * (1 + 3 - 0.5) + 0.5);
  // The translation sits in the fourth row.
  EXPECT_DOUBLE_EQ(m(3, 0), 2 * (0 + 1 - 0.5) + 0.5);
}

TEST(TransformWorkerTest, ValuesThatAreNotFiniteLeaveTheCopyUntransformedWithAWarning) {
  openvdb::initialize();
  NodeGridCache upstream;
  upstream.grid = testing::MakeSampleGrid("float");
  upstream.stamp = 5;
  const struct {
    const char* port;
    openvdb::Vec3s translation, scale, pivot;
  } cases[] = {
      {"Translation", {kNaN, 0, 0}, {1, 1, 1}, {0, 0, 0}},
      {"Scale", {0, 0, 0}, {1, kNaN, 1}, {0, 0, 0}},
      {"Scale", {0, 0, 0}, {1, 1, kInf}, {0, 0, 0}},
      {"Pivot", {0, 0, 0}, {2, 2, 2}, {0, -kInf, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    TransformCache record;
    // This call has to come before the compute: it stores the three vectors in the record, and
    // VDB_Transform_Compute is given nothing but that record and the upstream cache.
    ASSERT_TRUE(VDB_Transform_InputsChanged(record, upstream.stamp, c.translation, c.scale, c.pivot));
    testing::LogCapture log;
    VDB_Transform_Compute(record, upstream);
    ASSERT_TRUE(record.grid);
    // A refused transform still yields a grid of its own with equal content, so the node's output
    // never aliases the upstream grid.
    EXPECT_NE(record.grid, upstream.grid);
    EXPECT_TRUE(testing::SameGrid(*record.grid, *upstream.grid));
    // The output is stamped even though nothing was transformed.
    EXPECT_NE(record.stamp, 0u);
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0].first, 4);
    EXPECT_EQ(log.lines[0].second,
              std::string("[VDB][TRANSFORM]: Not a finite number in ") + c.port + ", the grid is not transformed");
    EXPECT_EQ(log.lines[1].second, "[VDB][TRANSFORM]: Stamped at=" + std::to_string(record.stamp));
  }
}

TEST(TransformWorkerTest, AProductBeyondTheDoubleRangeIsRefused) {
  openvdb::initialize();
  NodeGridCache upstream;
  upstream.grid = openvdb::FloatGrid::create();
  // Both factors are finite, so a check of the inputs alone lets them pass: 3e38 fits a float and
  // 1e300 a double. Their product, about 3e338, exceeds the double limit of roughly 1.8e308, and
  // that is what has to be caught.
  upstream.grid->setTransform(openvdb::math::Transform::createLinearTransform(1e300));
  TransformCache record;
  VDB_Transform_InputsChanged(record, 1, {0, 0, 0}, {3e38f, 3e38f, 3e38f}, {0, 0, 0});
  testing::LogCapture log;
  VDB_Transform_Compute(record, upstream);
  ASSERT_TRUE(record.grid);
  // The voxel size is still the upstream one, so the infinite map was dropped before it reached
  // the output grid.
  EXPECT_EQ(record.grid->voxelSize(), openvdb::Vec3d(1e300));
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(log.lines[0].first, 4);
  EXPECT_EQ(log.lines[0].second, "[VDB][TRANSFORM]: The transformed map is not finite, the grid is not transformed");
}

TEST(TransformWorkerTest, ChangeTestComparesStampAndEveryComponentExactly) {
  TransformCache record;
  EXPECT_TRUE(VDB_Transform_InputsChanged(record, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}));  // the first stamp differs
  // The call before stored its arguments, so the same ones now count as unchanged.
  EXPECT_FALSE(VDB_Transform_InputsChanged(record, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}));
  // This is the smallest positive float. A comparison with any tolerance would take it for zero
  // and miss the change.
  const float tiny = std::nextafter(0.0f, 1.0f);
  EXPECT_TRUE(VDB_Transform_InputsChanged(record, 0, {0, 0, 0}, {0, 0, tiny}, {0, 0, 0}));
  EXPECT_EQ(record.scale, openvdb::Vec3s(0, 0, tiny));
  // The scale repeats the stored value, so the pivot alone makes the difference here, and in the
  // next call the stamp alone.
  EXPECT_TRUE(VDB_Transform_InputsChanged(record, 0, {0, 0, 0}, {0, 0, tiny}, {tiny, 0, 0}));
  EXPECT_TRUE(VDB_Transform_InputsChanged(record, 1, {0, 0, 0}, {0, 0, tiny}, {tiny, 0, 0}));
  EXPECT_EQ(record.inputStamp, 1u);
}

}  // namespace
}  // namespace tessarine
