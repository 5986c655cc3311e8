// CopyGrid's worker copies a grid of every value type deeply.
#include <gtest/gtest.h>

#include "log_capture.h"
#include "nodes/sources/copy_grid.h"
#include "support/sample_grids.h"

namespace tessarine {
namespace {

// Runs the copy worker on a sample grid of each listed value type and checks that the result
// equals the input without sharing its tree. Each round has its own input, record and log, so the
// types stay independent. The input is altered only after the equality check, to show that the
// copy holds its own values.
TEST(CopyGridWorkerTest, CopiesEveryValueTypeWithTransformNameAndClass) {
  openvdb::initialize();
  for (const std::string& valueType : testing::SampleValueTypes()) {
    SCOPED_TRACE(valueType);
    NodeGridCache upstream;
    upstream.grid = testing::MakeSampleGrid(valueType);
    ASSERT_TRUE(upstream.grid);
    upstream.stamp = 77;
    CopyGridCache record;
    testing::LogCapture log;
    VDB_CopyGrid_Compute(record, upstream);

    ASSERT_TRUE(record.grid);
    EXPECT_NE(record.grid, upstream.grid);
    // A shallow copy would be a new grid object over the same tree, so the trees are compared too.
    EXPECT_NE(record.grid->baseTreePtr(), upstream.grid->baseTreePtr());
    EXPECT_EQ(record.grid->valueType(), valueType);
    EXPECT_EQ(record.grid->getGridClass(), openvdb::GRID_STAGGERED);
    EXPECT_TRUE(testing::SameGrid(*record.grid, *upstream.grid));
    // Later changes to the input do not reach the copy.
    testing::ChangeSampleValue(*upstream.grid);
    EXPECT_FALSE(testing::SameGrid(*record.grid, *upstream.grid));
    EXPECT_NE(record.stamp, 0u);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].second, "[VDB][COPYGRID]: Stamped at=" + std::to_string(record.stamp));
  }
}

}  // namespace
}  // namespace tessarine
