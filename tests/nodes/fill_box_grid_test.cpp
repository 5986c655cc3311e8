// FillBoxGrid through the host: its ports, the box read from "BoxCorners",
// and the change test.
#include <gtest/gtest.h>

#include "core/grid_types.h"
#include "support/graph_fixture.h"

namespace tessarine::testing {
namespace {

// Drives a single "box" node through the host: each test sets ports, evaluates the node's output
// and checks the grid, its stamp and the log. Port values and the last result stay in the graph
// between evaluations, so within a test a later step is judged against the one before it. A test
// that counts log lines calls TakeLog() just before the evaluation it means, so that older lines
// are not counted.
constexpr const char* kUnchanged = "[VDB][FILLBOX]: Data is not changed, used prev result";
constexpr const char* kStamped = "[VDB][FILLBOX]: Stamped at=";

class FillBoxGridTest : public GraphTest {
 protected:
  FillBoxGridTest() { Add("box", "VDB_FillBoxGrid"); }

  // Each call is one evaluation. Comparing two returned pointers shows whether the node handed on
  // the same grid object or made a new one. The pointer is null when no grid was made.
  openvdb::GridBase::Ptr Filled() {
    Evaluate({"box.outVDBGrid"});
    return Grid("box.outVDBGrid");
  }
  // Reads the record of the last result, so call it only after a Filled() that gave a grid.
  std::uint32_t Stamp() const { return Record("box.outVDBGrid")->stamp; }
};

TEST_F(FillBoxGridTest, WithoutCornersTheBoxIsTheVoxelAtTheOrigin) {
  Set("box", "BackgroundValue", host::Json::parse(R"({"float": 0.5})"));
  Set("box", "FillBoxValue", host::Json::parse(R"({"float": 2})"));
  Set("box", "Fillbox", true);
  const auto grid = openvdb::gridPtrCast<openvdb::FloatGrid>(Filled());
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->activeVoxelCount(), 1u);
  EXPECT_TRUE(grid->tree().isValueOn(openvdb::Coord(0, 0, 0)));
  EXPECT_EQ(grid->tree().getValue(openvdb::Coord(0, 0, 0)), 2.0f);
  EXPECT_EQ(grid->background(), 0.5f);
  // The default voxel size is a float widened to double, about 0.100000001. Comparing with a plain
  // 0.1 would fail, since the comparison is exact.
  EXPECT_EQ(grid->voxelSize(), openvdb::Vec3d(double(0.1f)));
  EXPECT_EQ(grid->getGridClass(), openvdb::GRID_FOG_VOLUME);
  // Looks up the metadata entry itself: getName() returns an empty text both for a missing name
  // and for an empty one.
  EXPECT_FALSE((*grid)[openvdb::GridBase::META_GRID_NAME]);
}

TEST_F(FillBoxGridTest, StringValuesFillTheBoxAndTheBackground) {
  Set("box", "BackgroundValue", "outside");
  Set("box", "FillBoxValue", "inside");
  Set("box", "Fillbox", true);
  Set("box", "Dense", true);
  Set("box", "gridName", "labels");
  const auto grid = openvdb::gridPtrCast<StringGrid>(Filled());
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->getName(), "labels");
  EXPECT_EQ(grid->tree().getValue(openvdb::Coord(0, 0, 0)), "inside");
  // The neighbour of the one-voxel box. It must hold the background even with "Dense" set.
  EXPECT_EQ(grid->tree().getValue(openvdb::Coord(1, 0, 0)), "outside");
  EXPECT_EQ(grid->background(), "outside");
}

TEST_F(FillBoxGridTest, UnchangedInputsKeepTheGridAndEachInputRecomputes) {
  Set("box", "BackgroundValue", host::Json::parse(R"({"long": 1})"));
  Set("box", "FillBoxValue", host::Json::parse(R"({"long": 4})"));
  const auto first = Filled();
  ASSERT_TRUE(first);
  const std::uint32_t stamp = Stamp();
  TakeLog();
  EXPECT_EQ(Filled(), first);
  const auto log = TakeLog();
  EXPECT_EQ(CountLines(log, 8, kUnchanged), 1) << LogText(log);
  EXPECT_EQ(Stamp(), stamp);

  // The rows build on each other: a value set by one row stays for the next, so every row differs
  // from the state the row before it left.
  const struct {
    const char* port;
    host::Json value;
  } changes[] = {
      {"BackgroundValue", host::Json::parse(R"({"long": 2})")},
      {"FillBoxValue", host::Json::parse(R"({"long": 5})")},
      {"voxelSize", 0.2},
      {"Fillbox", true},
      {"Dense", true},
      {"gridName", "named"},
      {"BackgroundValue", host::Json::parse(R"({"float": 2})")},  // another type
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.port);
    const auto before = Grid("box.outVDBGrid");
    const std::uint32_t beforeStamp = Stamp();
    Set("box", change.port, change.value);
    // The key of the new value names the type: {"float": 2} makes the box value {"float": 3}.
    // These rows therefore change two ports at once.
    if (std::string(change.port) == "BackgroundValue") {
      // Both value ports share one type: the box value follows the background's.
      Set("box", "FillBoxValue", host::Json{{change.value.begin().key(), 3}});
    }
    TakeLog();
    const auto after = Filled();
    const auto log = TakeLog();
    EXPECT_EQ(CountLinesStartingWith(log, 8, kStamped), 1) << LogText(log);
    EXPECT_NE(after, before);
    EXPECT_NE(Stamp(), beforeStamp);
  }
}

TEST_F(FillBoxGridTest, BoxCornersGiveTheIndexBoxInBothFillModes) {
  Set("box", "BackgroundValue", host::Json::parse(R"({"float": 0})"));
  Set("box", "FillBoxValue", host::Json::parse(R"({"float": 1})"));
  Set("box", "Fillbox", true);
  // Rows 0 and 2 are the ends, divided by the voxel size 0.1: 1 and 2 give indices 10 to 20. -0.05
  // gives -0.5, cut to 0. In the wrong order 50 stands against 10, and the lower end becomes one
  // less than the upper, 9, rather than the two being swapped.
  const struct {
    const char* name;
    host::Json corners;
    openvdb::Coord min, max;
  } cases[] = {
      {"eleven voxels a side", host::Json::parse("[[1, 1, 1], [0, 0, 0], [2, 2, 2]]"), {10, 10, 10}, {20, 20, 20}},
      {"all zero", host::Json::parse("[[0, 0, 0], [0, 0, 0], [0, 0, 0]]"), {0, 0, 0}, {0, 0, 0}},
      {"truncated toward zero", host::Json::parse("[[-0.05, 0, 0], [0, 0, 0], [0.1, 0, 0]]"), {0, 0, 0}, {1, 0, 0}},
      {"wrong order", host::Json::parse("[[5, 0, 0], [0, 0, 0], [1, 0, 0]]"), {9, 0, 0}, {10, 0, 0}},
  };
  for (const auto& c : cases) {
    for (bool dense : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (dense ? ", dense" : ", sparse"));
      Set("box", "BoxCorners", c.corners);
      Set("box", "Dense", dense);
      const auto grid = openvdb::gridPtrCast<openvdb::FloatGrid>(Filled());
      ASSERT_TRUE(grid);
      // Both ends belong to the box, so 10 to 20 is 11 voxels a side and 1331 in all. Active tiles
      // count with all their voxels, which lets one expectation serve the sparse and the dense
      // fill.
      const openvdb::CoordBBox box(c.min, c.max);
      EXPECT_EQ(grid->activeVoxelCount(), box.volume());
      EXPECT_EQ(grid->evalActiveVoxelBoundingBox(), box);
    }
  }
}

TEST_F(FillBoxGridTest, RowOneOfTheCornersAloneRecomputes) {
  Set("box", "BackgroundValue", host::Json::parse(R"({"float": 0})"));
  Set("box", "FillBoxValue", host::Json::parse(R"({"float": 1})"));
  Set("box", "Fillbox", true);
  Set("box", "BoxCorners", host::Json::parse("[[0, 0, 0], [0, 0, 0], [1, 1, 1]]"));
  const auto first = Filled();
  const std::uint32_t stamp = Stamp();
  // Only the middle row differs. It has no part in the box, as the equal voxel counts below show,
  // yet it still counts as a change.
  Set("box", "BoxCorners", host::Json::parse("[[0, 0, 0], [0, 7, 0], [1, 1, 1]]"));
  TakeLog();
  const auto second = Filled();
  EXPECT_EQ(CountLinesStartingWith(TakeLog(), 8, kStamped), 1);
  EXPECT_NE(second, first);
  EXPECT_NE(Stamp(), stamp);
  EXPECT_EQ(second->activeVoxelCount(), first->activeVoxelCount());
}

TEST_F(FillBoxGridTest, VoxelSizesThatClampAlikeAreNoChange) {
  Set("box", "BackgroundValue", true);
  Set("box", "FillBoxValue", false);
  Set("box", "voxelSize", 0.0);
  const auto grid = Filled();
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->voxelSize(), openvdb::Vec3d(double(0.0001f)));
  // 0.0 and -3.0 are both raised to 0.0001, so the change test has to compare the clamped sizes,
  // not the port values.
  Set("box", "voxelSize", -3.0);
  TakeLog();
  EXPECT_EQ(Filled(), grid);
  EXPECT_EQ(CountLines(TakeLog(), 8, kUnchanged), 1);
}

// The two value ports share one type group. With neither set, their type
// stays unresolved and the host does not evaluate the node; with the box
// value alone, the background takes its type and holds that type's zero.
TEST_F(FillBoxGridTest, WithoutABackgroundValueNoGridIsMade) {
  TakeLog();
  EXPECT_FALSE(Filled());
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 1u) << LogText(log);
  // The line comes from the host, not from the node, and is the only one: the node itself never
  // ran.
  EXPECT_EQ(CountLinesStartingWith(log, 2, "[host] box.BackgroundValue: "), 1) << LogText(log);
  EXPECT_FALSE(Filled());

  Set("box", "FillBoxValue", host::Json::parse(R"({"float": 2})"));
  Set("box", "Fillbox", true);
  const auto grid = openvdb::gridPtrCast<openvdb::FloatGrid>(Filled());
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->background(), 0.0f);
  EXPECT_EQ(grid->tree().getValue(openvdb::Coord(0, 0, 0)), 2.0f);
}

}  // namespace
}  // namespace tessarine::testing
