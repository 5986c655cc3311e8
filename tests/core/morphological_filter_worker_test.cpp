// MorphologicalFilter's worker on grids no graph source makes: distorted
// level sets, transforms the tracker refuses; and the radius-to-width rule.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <openvdb/math/Operators.h>
#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/LevelSetTracker.h>

#include "log_capture.h"
#include "nodes/operators/morphological_filter.h"
#include "support/sample_grids.h"

namespace tessarine {
namespace {

TEST(FilterWidthTest, TruncatesTowardZeroAndClampsToThe32BitRange) {
  const float inf = std::numeric_limits<float>::infinity();
  // C++ leaves the conversion of an out-of-range float or a NaN to an integer undefined, so these
  // rows need explicit handling: 3e9 is above 2147483647 and must give that maximum, and NaN must
  // give 0. Truncation drops the fraction on both sides of zero, so -1.5 gives -1 and not -2.
  const struct {
    float radius;
    std::int32_t width;
  } cases[] = {
      {1.0f, 1},  {1.9f, 1},          {2.9f, 2},          {0.5f, 0},         {-1.5f, -1},
      {0.0f, 0},  {3e9f, INT32_MAX},  {-3e9f, INT32_MIN}, {inf, INT32_MAX},  {-inf, INT32_MIN},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.radius);
    EXPECT_EQ(FilterWidth(entry.radius), entry.width);
  }
}

class MorphologicalFilterWorkerTest : public ::testing::Test {
 protected:
  // The settings go straight into the record, without the change test. The operation is left for
  // each test that runs the worker to choose.
  MorphologicalFilterWorkerTest() {
    openvdb::initialize();
    sphere = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(1.0f, openvdb::Vec3f(0.0f), 0.1f, 3.0f);
    upstream.grid = sphere;
    upstream.stamp = 42;
    record.isLevelSet = 1;
    record.iterations = 1;
    record.radius = 1.0f;
  }

  // The mean deviation of |grad phi| from 1 over the voxels within one voxel
  // of the surface.
  static double GradientError(const openvdb::FloatGrid& grid) {
    const auto accessor = grid.getConstAccessor();
    const double dx = grid.voxelSize().x();
    double sum = 0.0;
    int count = 0;
    for (auto value = grid.tree().cbeginValueOn(); value; ++value) {
      // Keeps the central difference inside the narrow band: a voxel this close to the surface has
      // neighbours about two voxels out at most, while at the band's edge they would read the
      // constant background.
      if (std::abs(*value) > dx) continue;
      // The gradient is taken per index step, so dividing by the voxel size turns it into a
      // world-space slope. With voxels of 0.1, a true distance changes by 0.1 per step and gives
      // 1; values scaled by 1.5 change by 0.15 and give a deviation of 0.5.
      const auto gradient = openvdb::math::ISGradient<openvdb::math::CD_2ND>::result(accessor, value.getCoord());
      sum += std::abs(gradient.length() / dx - 1.0);
      ++count;
    }
    // A grid with no voxel near the surface gets a huge error, so an empty result cannot pass as a
    // well-normalised one.
    return count ? sum / count : 1e9;
  }

  openvdb::FloatGrid::Ptr sphere;
  NodeGridCache upstream;
  MorphologicalFilterCache record;
  testing::LogCapture log;
};

TEST_F(MorphologicalFilterWorkerTest, RenormalisationBringsTheGradientOfADistortedLevelSetBackToOne) {
  const openvdb::FloatGrid::Ptr distorted = sphere->deepCopy();
  // Scaling leaves the zero crossing in place and only steepens the slope to 1.5, which is why the
  // error before the run should be near 0.5.
  for (auto value = distorted->tree().beginValueOn(); value; ++value) value.setValue(*value * 1.5f);
  upstream.grid = distorted;
  record.operation = 4;
  VDB_MorphologicalFilter_Compute(record, upstream);
  const auto output = openvdb::gridPtrCast<openvdb::FloatGrid>(record.grid);
  ASSERT_TRUE(output);
  const double before = GradientError(*distorted);
  const double after = GradientError(*output);
  EXPECT_GT(before, 0.4);
  EXPECT_LT(after, before / 2.0);
  // OpenVDB's own renormalisation with first-order bias and the tracker's
  // defaults otherwise (TVD_RK1, three iterations).
  const openvdb::FloatGrid::Ptr direct = distorted->deepCopy();
  // The tracker changes its grid in place, so it gets its own copy of the distorted input. The
  // schemes and the count have to be set before normalize() runs.
  openvdb::tools::LevelSetTracker<openvdb::FloatGrid> tracker(*direct);
  tracker.setSpatialScheme(openvdb::math::FIRST_BIAS);
  tracker.setTemporalScheme(openvdb::math::TVD_RK1);
  tracker.setNormCount(3);
  tracker.normalize();
  EXPECT_TRUE(testing::SameGrid(*output, *direct));
}

TEST_F(MorphologicalFilterWorkerTest, AnOpenVDBErrorIsLoggedAndThePreviousResultStays) {
  const openvdb::FloatGrid::Ptr stretched = sphere->deepCopy();
  openvdb::math::Mat4d matrix = openvdb::math::Mat4d::identity();
  // Voxels of 0.1 by 0.2 by 0.1 have no single scale, which the tracker needs, so OpenVDB throws.
  matrix.preScale(openvdb::Vec3d(0.1, 0.2, 0.1));
  stretched->setTransform(openvdb::math::Transform::createLinearTransform(matrix));
  upstream.grid = stretched;
  record.operation = 1;
  // An empty grid and a stamp of 5 serve as markers: the same pointer and number afterwards show
  // that the failed run replaced neither.
  const openvdb::GridBase::Ptr previous = openvdb::FloatGrid::create();
  record.grid = previous;
  record.stamp = 5;
  VDB_MorphologicalFilter_Compute(record, upstream);
  ASSERT_EQ(log.lines.size(), 1u);
  // An OpenVDB exception is logged with severity 2 and its own message after the node's tag.
  EXPECT_EQ(log.lines[0].first, 2);
  EXPECT_EQ(log.lines[0].second,
            "[VDB][MORPHOLOGY]: RuntimeError: The transform must have uniform scale for the LevelSetTracker to "
            "function");
  EXPECT_EQ(record.grid, previous);
  EXPECT_EQ(record.stamp, 5u);
}

TEST_F(MorphologicalFilterWorkerTest, TheChangeTestSeesAClassChangeUnderTheSameStamp) {
  // The first call finds differences and stores the new values, which the lines below read back.
  // The last four arguments are the class flag, iterations, operation and radius.
  EXPECT_TRUE(VDB_MorphologicalFilter_InputsChanged(record, upstream, 1, 3, 2, 0.5f));
  EXPECT_EQ(record.inputStamp, 42u);
  EXPECT_EQ(record.isLevelSet, 1);
  EXPECT_EQ(record.iterations, 3);
  EXPECT_EQ(record.operation, 2);
  EXPECT_EQ(record.radius, 0.5f);
  // The same arguments again give false only because the call before stored them.
  EXPECT_FALSE(VDB_MorphologicalFilter_InputsChanged(record, upstream, 1, 3, 2, 0.5f));
  // Only the class flag differs here. The stamp is still 42, so a test on the stamp alone would
  // miss the change.
  EXPECT_TRUE(VDB_MorphologicalFilter_InputsChanged(record, upstream, 0, 3, 2, 0.5f));
  EXPECT_EQ(record.isLevelSet, 0);
}

}  // namespace
}  // namespace tessarine
