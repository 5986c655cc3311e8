// The life cycle every node shares, through a real source (Platonic) and a
// real consumer (CopyGrid).
#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/graph_fixture.h"

namespace tessarine::testing {
namespace {

// Checks how a node instance keeps its record, which holds a grid and a stamp, from initialization
// through evaluations to termination. The sphere makes a grid and stamps it; its output element
// leads the copy node to that record, and the copy compares the stamp with what it last saw to
// decide whether to compute. Both nodes keep their old grid when nothing changed or when a
// computation cannot be done. Some tests call the life-cycle steps directly or put hand-made bytes
// on an input to leave the normal order. Log severities run from 1 for fatal through 2 for errors
// to 8 for information.
class NodeFrameTest : public GraphTest {
 protected:
  NodeFrameTest() {
    Add("sphere", "VDB_Platonic");
    Set("sphere", "Radius", 1.0);
    Set("sphere", "ConvertToFogvolume", false);
    Add("copy", "VDB_CopyGrid");
    Wire("copy", "inVDBGrid", "sphere.outVDBGrid");
    // Adding nodes logs lines too; they are dropped so that tests can count from an empty log.
    TakeLog();
  }
};

TEST_F(NodeFrameTest, FirstEvaluationComputesAndTheSecondKeepsTheResult) {
  Evaluate({"copy.outVDBGrid"});
  auto log = TakeLog();
  ASSERT_EQ(CountLinesStartingWith(log, 8, "[VDB][PLATONIC]: Stamped at="), 1) << LogText(log);
  ASSERT_EQ(CountLinesStartingWith(log, 8, "[VDB][COPYGRID]: Stamped at="), 1) << LogText(log);
  const auto* copy = Record("copy.outVDBGrid");
  ASSERT_TRUE(copy && copy->grid);
  // Both values are copied because the record is live and a later evaluation may change it.
  // Holding the grid pointer also keeps the grid alive, so a new grid cannot turn up at the same
  // address and look unchanged.
  const openvdb::GridBase::Ptr grid = copy->grid;
  const std::uint32_t stamp = copy->stamp;
  // The log prints the stamp as a signed number although it is stored unsigned: a stamp of
  // 3000000000 would appear as -1294967296.
  EXPECT_EQ(log[2].text, "[VDB][COPYGRID]: Stamped at=" + std::to_string(static_cast<std::int32_t>(stamp)));

  Evaluate({"copy.outVDBGrid"});
  log = TakeLog();
  EXPECT_EQ(CountLines(log, 8, "[VDB][PLATONIC]: Data is not changed, used prev result"), 1) << LogText(log);
  EXPECT_EQ(CountLines(log, 8, "[VDB][COPYGRID]: No changes on input, used prev result"), 1) << LogText(log);
  EXPECT_EQ(log.size(), 2u);
  EXPECT_EQ(Record("copy.outVDBGrid")->grid, grid);
  EXPECT_EQ(Record("copy.outVDBGrid")->stamp, stamp);
}

TEST_F(NodeFrameTest, ANewUpstreamStampRecomputesDownstream) {
  Evaluate({"copy.outVDBGrid"});
  const std::uint32_t firstStamp = Record("copy.outVDBGrid")->stamp;
  Set("sphere", "Radius", 2.0);
  TakeLog();
  Evaluate({"copy.outVDBGrid"});
  EXPECT_EQ(CountLinesStartingWith(TakeLog(), 8, "[VDB][COPYGRID]: Stamped at="), 1);
  EXPECT_NE(Record("copy.outVDBGrid")->stamp, firstStamp);
  // The copy makes a stamp of its own instead of passing on the one it received.
  EXPECT_EQ(Record("copy.outVDBGrid")->stamp == Record("sphere.outVDBGrid")->stamp, false);
}

TEST_F(NodeFrameTest, AnInitWhoseHelpLineFailsLeavesNoRecordBehind) {
  // The host's log fails at the help line; the record made for the instance
  // is freed again (the leak checker of the sanitizer build sees it if not).
  XSIHost::SetLogSink([](const XSI::CString&, int) { throw std::runtime_error("the log failed"); });
  Add("second", "VDB_Platonic");
  // Created only after the node is added, because the throwing sink must still be in place while
  // the instance is initialized. The lines of the evaluation are then read from this log.
  host::Log log(false);
  Evaluate({"second.outVDBGrid"});
  const auto lines = log.Take();
  EXPECT_EQ(CountLines(lines, 1, "[VDB][PLATONIC]: Fatal, unable to find cache data on eval"), 1) << LogText(lines);
  EXPECT_EQ(Record("second.outVDBGrid"), nullptr);
}

TEST_F(NodeFrameTest, StampsOfTwoProductionsDiffer) {
  // Both grids are made within the same millisecond, as a rule; their stamps still differ.
  Evaluate({"copy.outVDBGrid"});
  EXPECT_NE(Record("sphere.outVDBGrid")->stamp, Record("copy.outVDBGrid")->stamp);
  EXPECT_NE(Record("sphere.outVDBGrid")->stamp, 0u);
}

TEST_F(NodeFrameTest, EmptyInputLogsTheNoticeAndHandsOnThePreviousGrid) {
  Evaluate({"copy.outVDBGrid"});
  const auto* before = Record("copy.outVDBGrid");
  const openvdb::GridBase::Ptr grid = before->grid;
  graph().Unwire("copy", "inVDBGrid");
  TakeLog();
  Evaluate({"copy.outVDBGrid"});
  const auto log = TakeLog();
  EXPECT_EQ(CountLines(log, 8, "[VDB][COPYGRID]: Empty grid on input"), 1) << LogText(log);
  EXPECT_EQ(log.size(), 1u);
  ASSERT_TRUE(Record("copy.outVDBGrid"));
  EXPECT_EQ(Record("copy.outVDBGrid")->grid, grid);
}

TEST_F(NodeFrameTest, AConsumerThatNeverComputedHandsOnNoGrid) {
  graph().Unwire("copy", "inVDBGrid");
  Evaluate({"copy.outVDBGrid"});
  EXPECT_TRUE(Shown("copy.outVDBGrid").is_null());
}

TEST_F(NodeFrameTest, OwnGridOnTheInputIsRefused) {
  Evaluate({"copy.outVDBGrid"});
  const XSIHost::PortData* own = graph().Output("copy", "outVDBGrid");
  // Feeds the node the bytes of its own output, so that its input leads back to its own record.
  // That is reported as an error and then handled like an empty input, hence two lines.
  graph().SetData("copy", "inVDBGrid", CustomElement(own->cells[0].bytes));
  TakeLog();
  Evaluate({"copy.outVDBGrid"});
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 2u) << LogText(log);
  EXPECT_EQ(log[0].severity, 2);
  EXPECT_EQ(log[0].text, "[VDB]: Trying to get selfgrid on inport!");
  EXPECT_EQ(log[1].severity, 8);
  EXPECT_EQ(log[1].text, "[VDB][COPYGRID]: Empty grid on input");
}

TEST_F(NodeFrameTest, ElementsThatAreNoLiveRecordResolveToNothingSilently) {
  int notARecord = 0;
  int* address = &notARecord;
  // An element is expected to be the 8 bytes of a record's address. The cases cover no bytes, too
  // few, a null address and a real address at which no record lives. The last one shows that a
  // non-null address is not enough: it has to be that of a live record.
  std::vector<unsigned char> forged(8);
  std::memcpy(forged.data(), &address, 8);
  const std::vector<unsigned char> cases[] = {{}, {1, 2, 3}, std::vector<unsigned char>(8, 0), forged};
  for (const auto& bytes : cases) {
    graph().SetData("copy", "inVDBGrid", CustomElement(bytes));
    Evaluate({"copy.outVDBGrid"});
    const auto log = TakeLog();
    ASSERT_EQ(log.size(), 1u) << LogText(log);
    EXPECT_EQ(log[0].text, "[VDB][COPYGRID]: Empty grid on input");
  }
}

TEST_F(NodeFrameTest, ARecordGoneByTermIsNoLongerResolved) {
  Add("other", "VDB_Platonic");
  Set("other", "Radius", 1.0);
  Evaluate({"other.outVDBGrid"});
  // The bytes are copied before termination, while the output is still valid. They keep the
  // address of a record that no longer exists afterwards.
  const std::vector<unsigned char> stale = graph().Output("other", "outVDBGrid")->cells[0].bytes;
  ASSERT_TRUE(graph().CallTerm("other").Succeeded());
  graph().SetData("copy", "inVDBGrid", CustomElement(stale));
  TakeLog();
  Evaluate({"copy.outVDBGrid"});
  EXPECT_EQ(CountLines(TakeLog(), 8, "[VDB][COPYGRID]: Empty grid on input"), 1);
}

TEST_F(NodeFrameTest, SecondInitFailsAndKeepsTheFirstRecord) {
  Evaluate({"copy.outVDBGrid"});
  const auto* before = Record("copy.outVDBGrid");
  TakeLog();
  EXPECT_EQ(graph().CallInit("copy"), XSI::CStatus(XSI::CStatus::Fail));
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].severity, 1);
  EXPECT_EQ(log[0].text, "[VDB][COPYGRID]: Fatal, unknow data is present on initialization");
  Evaluate({"copy.outVDBGrid"});
  // Compares the record itself, not its grid: the refused initialization must neither replace nor
  // free the existing record.
  EXPECT_EQ(Record("copy.outVDBGrid"), before);
}

TEST_F(NodeFrameTest, EvaluateAndTermWithoutRecordAreFatal) {
  // The first termination frees the record made when the node was added, so the second one and the
  // evaluation below find none.
  ASSERT_TRUE(graph().CallTerm("copy").Succeeded());
  EXPECT_EQ(graph().CallTerm("copy"), XSI::CStatus(XSI::CStatus::Fail));
  auto log = TakeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].severity, 1);
  EXPECT_EQ(log[0].text, "[VDB][COPYGRID]: Fatal, no data on termination");

  Evaluate({"copy.outVDBGrid"});
  EXPECT_EQ(graph().LastStatus("copy", "outVDBGrid"), XSI::CStatus(XSI::CStatus::Fail));
  log = TakeLog();
  EXPECT_EQ(CountLines(log, 1, "[VDB][COPYGRID]: Fatal, unable to find cache data on eval"), 1) << LogText(log);
  EXPECT_TRUE(Shown("copy.outVDBGrid").is_null());  // nothing written to the output
  // Init again, so the graph's own Term finds a record.
  EXPECT_TRUE(graph().CallInit("copy").Succeeded());
}

TEST_F(NodeFrameTest, AnUnservedOutputPortReturnsSuccessSilently) {
  // A port number the node does not serve is no error: the call succeeds without computing or
  // logging.
  EXPECT_TRUE(graph().EvaluatePortId("copy", 200).Succeeded());
  EXPECT_TRUE(graph().EvaluatePortId("sphere", 101).Succeeded());
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(NodeFrameTest, AFailedWorkerKeepsGridAndStampAndIsNotRetried) {
  Evaluate({"copy.outVDBGrid"});
  const auto* sphere = Record("sphere.outVDBGrid");
  const openvdb::GridBase::Ptr grid = sphere->grid;
  const std::uint32_t stamp = sphere->stamp;
  // OpenVDB demands a half-width above one, so a band width of exactly 1.0 makes the sphere's
  // computation throw after an earlier one has succeeded.
  Set("sphere", "BandWidth", 1.0);
  TakeLog();
  Evaluate({"copy.outVDBGrid"});
  auto log = TakeLog();
  EXPECT_EQ(CountLines(log, 2, "[VDB][PLATONIC]: ValueError: half-width must be larger than one"), 1) << LogText(log);
  EXPECT_EQ(CountLinesStartingWith(log, 8, "[VDB][PLATONIC]: Stamped at="), 0);
  // The consumer sees the old stamp: no change.
  EXPECT_EQ(CountLines(log, 8, "[VDB][COPYGRID]: No changes on input, used prev result"), 1) << LogText(log);
  // Read through the live record, so these are its values after the failure; the two copies above
  // hold those from before.
  EXPECT_EQ(sphere->grid, grid);
  EXPECT_EQ(sphere->stamp, stamp);

  Evaluate({"copy.outVDBGrid"});
  log = TakeLog();
  // The failing settings were remembered, so an unchanged retry is answered with the old grid and
  // the error is not logged a second time.
  EXPECT_EQ(CountLines(log, 8, "[VDB][PLATONIC]: Data is not changed, used prev result"), 1) << LogText(log);
  EXPECT_EQ(CountLinesStartingWith(log, 2, "[VDB][PLATONIC]:"), 0);
}

}  // namespace
}  // namespace tessarine::testing
