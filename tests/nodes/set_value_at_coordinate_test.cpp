// SetValueAtCoordinate: values written at positions into a copy of a grid,
// the change test over every position and value, refusals and recovery.
#include <gtest/gtest.h>

#include "support/graph_fixture.h"

namespace tessarine::testing {
namespace {

using host::Json;

const char* const kNotChanged = "[VDB][SETVALAT]: Data is not changed, used prev result";

class SetValueAtCoordinateTest : public GraphTest {
 protected:
  // A long grid of background 0 at voxel size 0.5, written by "stamp" with
  // one value per element.
  SetValueAtCoordinateTest() {
    Add("labels", "VDB_CreateGrid");
    Set("labels", "BackgroundValue", Json{{"long", 0}});
    Set("labels", "voxelSize", 0.5);
    Add("stamp", "VDB_SetValueAtCoordinate");
    Wire("stamp", "VDBGrid", "labels.outVDBGrid");
    Set("stamp", "Positions", Json::parse(R"({"elements": [[0.2, 0, 0], [1.2, 0, 0]]})"));
    Set("stamp", "Value", Json::parse(R"({"elements": [{"long": 1}, {"long": 2}]})"));
  }

  openvdb::Int32Grid::Ptr Written() { return openvdb::gridPtrCast<openvdb::Int32Grid>(Grid("stamp.outVDBGrid")); }
  std::uint32_t Stamp() { return Record("stamp.outVDBGrid")->stamp; }
  // Evaluates the writer and gives its log.
  std::vector<host::LogLine> Run() {
    TakeLog();
    Evaluate({"stamp.outVDBGrid"});
    return TakeLog();
  }
  int Value(int i, int j, int k) { return Written()->tree().getValue(openvdb::Coord(i, j, k)); }
};

TEST_F(SetValueAtCoordinateTest, WritesEachValueAtItsVoxelInACopy) {
  Run();
  ASSERT_TRUE(Written());
  EXPECT_EQ(Value(0, 0, 0), 1);  // world (0.2, 0, 0) is index (0.4, 0, 0)
  EXPECT_EQ(Value(2, 0, 0), 2);  // world (1.2, 0, 0) is index (2.4, 0, 0)
  EXPECT_EQ(Written()->activeVoxelCount(), 2u);
  EXPECT_NE(Grid("stamp.outVDBGrid"), Grid("labels.outVDBGrid"));
  EXPECT_EQ(Grid("labels.outVDBGrid")->activeVoxelCount(), 0u);  // the input grid is never changed
}

TEST_F(SetValueAtCoordinateTest, OnlyAChangedInputComputesAgain) {
  Run();
  const std::uint32_t first = Stamp();
  auto log = Run();
  EXPECT_EQ(CountLines(log, 8, kNotChanged), 1) << LogText(log);
  EXPECT_EQ(Stamp(), first);

  const struct {
    const char* what;
    const char* port;
    const char* value;
  } changes[] = {
      {"one value", "Value", R"({"elements": [{"long": 1}, {"long": 3}]})"},
      {"only the index-space flag", "IndexSpace", "true"},
      {"0.0 against -0.0", "Positions", R"({"elements": [[0.2, -0.0, 0], [1.2, 0, 0]]})"},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    const std::uint32_t before = Stamp();
    Set("stamp", c.port, Json::parse(c.value));
    log = Run();
    EXPECT_EQ(CountLinesStartingWith(log, 8, "[VDB][SETVALAT]: Stamped at="), 1) << LogText(log);
    EXPECT_NE(Stamp(), before);
    EXPECT_EQ(CountLines(Run(), 8, kNotChanged), 1);
  }
}

TEST_F(SetValueAtCoordinateTest, TheLaterValueInOneVoxelStays) {
  Set("stamp", "Positions", Json::parse(R"({"elements": [[0.1, 0, 0], [0.3, 0.1, 0.2]]})"));
  Run();
  EXPECT_EQ(Value(0, 0, 0), 2);
  EXPECT_EQ(Written()->activeVoxelCount(), 1u);
}

TEST_F(SetValueAtCoordinateTest, ArraysArePairedUpAndListsOfUnequalLengthAreRefused) {
  Set("stamp", "IndexSpace", true);
  Set("stamp", "Positions", Json::parse(R"({"arrays": [[[1, 0, 0], [2, 0, 0], [3, 0, 0]], [[4, 0, 0]], [], [[5, 0, 0]]]})"));
  const char* const kAgreeing =
      R"({"arrays": [[{"long": 1}, {"long": 2}, {"long": 3}], [{"long": 4}], [], [{"long": 5}]]})";
  Set("stamp", "Value", Json::parse(kAgreeing));
  auto log = Run();
  ASSERT_TRUE(Written()) << LogText(log);
  EXPECT_EQ(Written()->activeVoxelCount(), 5u);  // the empty lists add nothing
  EXPECT_EQ(Value(3, 0, 0), 3);
  EXPECT_EQ(Value(5, 0, 0), 5);
  const openvdb::GridBase::Ptr written = Grid("stamp.outVDBGrid");
  const std::uint32_t stamp = Stamp();

  // The first element with three positions and two values: nothing is written.
  Set("stamp", "Value", Json::parse(R"({"arrays": [[{"long": 1}, {"long": 2}], [{"long": 4}], [], [{"long": 5}]]})"));
  const std::string refusal =
      "[VDB][SETVALAT]: Lists of unequal length in element 0 (positions: 3, values: 2), kept the previous result";
  for (int frame = 0; frame < 2; ++frame) {
    log = Run();
    EXPECT_EQ(CountLines(log, 4, refusal), 1) << LogText(log);
    EXPECT_EQ(CountLinesStartingWith(log, 8, "[VDB][SETVALAT]: Stamped at="), 0) << LogText(log);
    EXPECT_EQ(Grid("stamp.outVDBGrid"), written);
    EXPECT_EQ(Stamp(), stamp);
  }
  // Back to the lists of the grid handed on: computed again, and current.
  Set("stamp", "Value", Json::parse(kAgreeing));
  log = Run();
  EXPECT_EQ(CountLinesStartingWith(log, 8, "[VDB][SETVALAT]: Stamped at="), 1) << LogText(log);
  log = Run();
  EXPECT_EQ(CountLines(log, 8, kNotChanged), 1) << LogText(log);
  EXPECT_EQ(CountLinesStartingWith(log, 4, "[VDB][SETVALAT]"), 0) << LogText(log);
}

TEST_F(SetValueAtCoordinateTest, AConstantValueGoesToEveryPosition) {
  Set("stamp", "Value", Json{{"long", 9}});
  Run();
  EXPECT_EQ(Value(0, 0, 0), 9);
  EXPECT_EQ(Value(2, 0, 0), 9);
}

TEST_F(SetValueAtCoordinateTest, NoPositionsGiveAPlainCopy) {
  Set("stamp", "Positions", Json::parse(R"({"arrays": [[], []]})"));
  Set("stamp", "Value", Json::parse(R"({"arrays": [[], []], "type": "long"})"));
  const auto log = Run();
  ASSERT_TRUE(Written()) << LogText(log);
  EXPECT_EQ(Written()->activeVoxelCount(), 0u);
  EXPECT_NE(Grid("stamp.outVDBGrid"), Grid("labels.outVDBGrid"));
}

TEST_F(SetValueAtCoordinateTest, RefusalsEmptyTheGridAndTheSameInputsComputeAgainAfterwards) {
  Run();
  const struct {
    const char* what;
    const char* port;
    const char* refused;
    const char* warning;
  } cases[] = {
      {"structure", "Value", R"({"arrays": [[{"long": 1}], [{"long": 2}]]})",
       "[VDB][SETVALAT]: Position and value ports structure mismatch!"},
      {"type", "Value", R"({"elements": [{"float": 1}, {"float": 2}]})",
       "[VDB][SETVALAT]: Grid type and Value type mismatch!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Set("stamp", c.port, Json::parse(c.refused));
    auto log = Run();
    EXPECT_EQ(CountLines(log, 4, c.warning), 1) << LogText(log);
    ASSERT_TRUE(Record("stamp.outVDBGrid"));  // the output carries the record, without a grid
    EXPECT_FALSE(Grid("stamp.outVDBGrid"));
    // Back to exactly the inputs of the last computation: computed again.
    Set("stamp", "Value", Json::parse(R"({"elements": [{"long": 1}, {"long": 2}]})"));
    log = Run();
    EXPECT_EQ(CountLinesStartingWith(log, 8, "[VDB][SETVALAT]: Stamped at="), 1) << LogText(log);
    ASSERT_TRUE(Written());
    EXPECT_EQ(Value(2, 0, 0), 2);
  }
}

// A host that reports a "Value" type outside the five: refused like a type
// that does not fit the grid. No graph file can set such data on this port.
TEST_F(SetValueAtCoordinateTest, AValueOfAnotherHostTypeIsRefused) {
  Run();
  XSIHost::PortData matrices;
  matrices.present = true;
  matrices.type = XSI::siICENodeDataMatrix33;
  matrices.constant = true;
  matrices.elementCount = 1;
  matrices.values.assign(XSIHost::PortData::StorageSize(matrices.type, 1), 0);
  graph().SetData("stamp", "Value", matrices);
  const auto log = Run();
  EXPECT_EQ(CountLines(log, 4, "[VDB][SETVALAT]: Grid type and Value type mismatch!"), 1) << LogText(log);
  ASSERT_TRUE(Record("stamp.outVDBGrid"));
  EXPECT_FALSE(Grid("stamp.outVDBGrid"));
}

TEST_F(SetValueAtCoordinateTest, PositionsWithoutAVoxelAreCountedInOneWarning) {
  Set("stamp", "Positions", Json::parse(R"({"elements": [[1e30, 0, 0], [1.2, 0, 0], [0, -2e9, 0]]})"));
  Set("stamp", "Value", Json{{"long", 4}});
  const auto log = Run();
  EXPECT_EQ(CountLines(log, 4,
                       "[VDB][SETVALAT]: Left out 2 positions that have no voxel (a component that is not finite or "
                       "beyond the grid's coordinate range)"),
            1)
      << LogText(log);
  EXPECT_EQ(Written()->activeVoxelCount(), 1u);
}

TEST_F(SetValueAtCoordinateTest, AnEmptyInputWritesNoOutput) {
  Add("alone", "VDB_SetValueAtCoordinate");
  Set("alone", "Positions", Json::parse("[0, 0, 0]"));
  Set("alone", "Value", Json{{"long", 1}});
  TakeLog();
  Evaluate({"alone.outVDBGrid"});
  const auto log = TakeLog();
  EXPECT_EQ(CountLines(log, 8, "[VDB][SETVALAT]: Empty grid on input"), 1) << LogText(log);
  EXPECT_FALSE(Record("alone.outVDBGrid"));
}

// The host evaluates no node whose "Value" nothing sets or wires: its type
// and structure stay unresolved.
TEST_F(SetValueAtCoordinateTest, AnUnsetValueLeavesTheNodeUnevaluated) {
  Set("stamp", "Value", nullptr);
  const auto log = Run();
  EXPECT_EQ(CountLinesStartingWith(log, 2, "[host] stamp.Value:"), 1) << LogText(log);
  EXPECT_EQ(CountLinesStartingWith(log, 4, "[VDB][SETVALAT]"), 0) << LogText(log);
  EXPECT_FALSE(Record("stamp.outVDBGrid"));
}

}  // namespace
}  // namespace tessarine::testing
