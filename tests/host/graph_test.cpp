// The stand-in host's evaluation, observed through the probe plug-in.
#include <gtest/gtest.h>

#include "support/graph_fixture.h"

namespace tessarine::testing {
namespace {

// Binds the shared graph fixture to the probe plug-in, whose nodes log what they read.
class HostGraphTest : public GraphTest {
 protected:
  HostGraphTest() : GraphTest(ProbePlugin()) {}
};

TEST_F(HostGraphTest, UpstreamOutputsAreEvaluatedOncePerEvaluation) {
  // The four nodes form a diamond: one source feeds two echoes, and both feed the sum. A host that
  // evaluated per wire would run the source twice.
  Add("source", "Probe_Source");
  Add("left", "Probe_Echo");
  Add("right", "Probe_Echo");
  Add("sum", "Probe_Sum");
  Wire("left", "In", "source.Value");
  Wire("right", "In", "source.Value");
  Wire("sum", "A", "left.Out");
  Wire("sum", "B", "right.Out");
  // A port of several types is evaluated only with data that resolves it.
  Set("left", "Any", host::Json{{"long", 0}});
  Set("right", "Any", host::Json{{"long", 0}});
  // Drops what building the graph has logged, so the counts below concern the evaluation.
  TakeLog();
  // left.Out is asked for directly and is also needed by the sum. The echo lines must number two,
  // one per node, and not three. Seed 7 gives 8, and 8 + 8 = 16.
  Evaluate({"sum.Sum", "left.Out"});
  const auto log = TakeLog();
  EXPECT_EQ(CountLines(log, 8, "Probe_Source 200: Seed=7"), 1) << LogText(log);
  EXPECT_EQ(CountLinesStartingWith(log, 8, "Probe_Echo 200: In=8"), 2) << LogText(log);
  EXPECT_EQ(CountLines(log, 8, "Probe_Sum 200: Sum=16"), 1) << LogText(log);
  EXPECT_EQ(Shown("sum.Sum"), 16);
  // The next evaluation of the graph evaluates everything once again.
  Evaluate({"sum.Sum"});
  EXPECT_EQ(CountLines(TakeLog(), 8, "Probe_Source 200: Seed=7"), 1);
}

TEST_F(HostGraphTest, UnwiredInputsDeliverTheSetValueElseTheDefaultElseNoData) {
  Add("echo", "Probe_Echo");
  Set("echo", "Any", host::Json{{"float", 1.0}});  // a port of several types needs data to be evaluated
  Evaluate({"echo.Out"});
  // In has no default and reads as none, while F and S show their defaults.
  EXPECT_EQ(CountLines(TakeLog(), 8, "Probe_Echo 200: In=none F=2.5 S=x AnyType=4"), 1);
  Set("echo", "In", 4);
  Set("echo", "F", 0.25);
  Set("echo", "S", "given");
  Set("echo", "Any", host::Json{{"long", 5}});
  Evaluate({"echo.Out"});
  EXPECT_EQ(CountLines(TakeLog(), 8, "Probe_Echo 200: In=4 F=0.25 S=given AnyType=2"), 1);
  EXPECT_EQ(Shown("echo.Out"), 4);
  // Null takes back the set value of this one port; In, S and Any keep theirs.
  Set("echo", "F", nullptr);  // back to the default
  Evaluate({"echo.Out"});
  EXPECT_EQ(CountLines(TakeLog(), 8, "Probe_Echo 200: In=4 F=2.5 S=given AnyType=2"), 1);
}

TEST_F(HostGraphTest, APortOfSeveralTypesReportsTheTypeOfWhatIsSetOrWired) {
  Add("echo", "Probe_Echo");
  // The type is the number the node sees for the resolved port. A bare string is accepted without
  // naming its type, whereas a bare number on such a port is an error in a graph file.
  const struct {
    host::Json value;
    const char* type;
  } cases[] = {{{{"bool", true}}, "1"},         {{{"long", 5}}, "2"},          {{{"float", 1.5}}, "4"},
               {{{"vector3", {1, 2, 3}}}, "16"}, {{{"string", "a"}}, "131072"}, {"plain text", "131072"}};
  for (const auto& c : cases) {
    Set("echo", "Any", c.value);
    Evaluate({"echo.Out"});
    const auto log = TakeLog();
    EXPECT_EQ(CountLines(log, 8, "Probe_Echo 200: In=none F=2.5 S=x AnyType=" + std::string(c.type)), 1)
        << c.value.dump() << "\n" << LogText(log);
  }
  // Nothing set: the type stays unresolved, and the host does not evaluate
  // the node rather than report the declared set of types.
  Set("echo", "Any", nullptr);
  Evaluate({"echo.Out"});
  auto log = TakeLog();
  // The host itself logs one error that names the port, and the node's callback stays uncalled.
  EXPECT_EQ(CountLinesStartingWith(log, 2, "[host] echo.Any: "), 1) << LogText(log);
  EXPECT_EQ(CountLinesStartingWith(log, 8, "Probe_Echo"), 0) << LogText(log);
  EXPECT_EQ(Shown("echo.Out"), nullptr);
  Add("source", "Probe_Source");
  // The wire resolves the type by itself: the source puts out a long, so the port reports 2 with
  // no value set.
  Wire("echo", "Any", "source.Value");
  Evaluate({"echo.Out"});
  EXPECT_EQ(CountLines(TakeLog(), 8, "Probe_Echo 200: In=none F=2.5 S=x AnyType=2"), 1);
}

TEST_F(HostGraphTest, CallbacksANodeDoesNotExportAreNotCalled) {
  Add("sum", "Probe_Sum");  // exports Evaluate only
  Evaluate({"sum.Sum"});
  EXPECT_EQ(Shown("sum.Sum"), 0);
  // An Init that the plug-in does not export counts as success, so nodes with nothing to prepare
  // need no empty callback.
  EXPECT_TRUE(graph().CallInit("sum").Succeeded());
}

TEST_F(HostGraphTest, PerElementDataSetsTheElementCount) {
  Add("points", "Probe_Points");
  Set("points", "P", host::Json{{"elements", {{1, 2, 3}, {4, 5, 6}}}});
  // The outputs have different shapes: one count, one doubled vector per element, and a single
  // array for the whole set.
  Evaluate({"points.Count", "points.Doubled", "points.Mesh"});
  const auto log = TakeLog();
  EXPECT_EQ(CountLines(log, 8, "Probe_Points 200: elements=2 P.count=2 constant=False Scale=2.5"), 1) << LogText(log);
  EXPECT_EQ(Shown("points.Count"), 2);
  EXPECT_EQ(Shown("points.Doubled"), host::Json::parse("[[2,4,6],[8,10,12]]"));
  EXPECT_EQ(Shown("points.Mesh"), host::Json::parse("[[0,1]]"));
  // One value for every element.
  Set("points", "P", host::Json::array({1, 1, 1}));
  Evaluate({"points.Count"});
  EXPECT_EQ(CountLines(TakeLog(), 8, "Probe_Points 200: elements=1 P.count=1 constant=True Scale=2.5"), 1);
}

TEST_F(HostGraphTest, AnEmptyElementListLeavesSingletonPortsTheirValue) {
  Add("points", "Probe_Points");
  // An empty list is data with zero elements, unlike a port with nothing set. The node still runs,
  // and Scale, which does not vary per element, must keep its 2.5.
  Set("points", "P", host::Json{{"elements", host::Json::array()}});
  Evaluate({"points.Count"});
  const auto log = TakeLog();
  EXPECT_EQ(CountLines(log, 8, "Probe_Points 200: elements=0 P.count=0 constant=False Scale=2.5"), 1) << LogText(log);
  EXPECT_EQ(Shown("points.Count"), 0);
}

TEST_F(HostGraphTest, RefusesAWireThatMakesACycle) {
  Add("a", "Probe_Echo");
  Add("b", "Probe_Echo");
  Wire("b", "In", "a.Out");
  // b already reads a, so this wire would close the loop. The refusal comes when the wire is made,
  // before any evaluation could recurse; the wire from a node to itself is the shortest such loop.
  EXPECT_THROW(Wire("a", "In", "b.Out"), host::HostError);
  EXPECT_THROW(Wire("a", "In", "a.Out"), host::HostError);
}

// Wires the caller did not check: the evaluation refuses the cycle rather
// than walk it for ever, and evaluates again once it is gone.
TEST_F(HostGraphTest, AnEvaluationRefusesACycleOfUncheckedWires) {
  Add("a", "Probe_Echo");
  Add("b", "Probe_Echo");
  Set("a", "Any", host::Json{{"long", 0}});
  Set("b", "Any", host::Json{{"long", 0}});
  graph().Wire("b", "In", "a", "Out", false);
  graph().Wire("a", "In", "b", "Out", false);
  graph().BeginEvaluation();
  EXPECT_THROW(graph().Pull("a", "Out"), host::HostError);
  graph().Unwire("a", "In");
  Set("a", "In", 4);
  Evaluate({"b.Out"});
  EXPECT_EQ(Shown("b.Out"), 4);
}

// Each rung adds both outputs of the rung below: 2^30 paths lead down to the
// source, which the cycle check of each wire and the evaluation visit once.
TEST_F(HostGraphTest, ManyPathsThroughOneNodeAreWalkedOnce) {
  Add("source", "Probe_Source");
  Set("source", "Seed", 0);
  std::string below = "source.Value";
  for (int rung = 0; rung < 30; ++rung) {
    const std::string id = "sum" + std::to_string(rung);
    Add(id, "Probe_Sum");
    Wire(id, "A", below);
    Wire(id, "B", below);
    below = id + ".Sum";
  }
  TakeLog();
  Evaluate({below});
  const auto log = TakeLog();
  EXPECT_EQ(CountLines(log, 8, "Probe_Source 200: Seed=0"), 1) << LogText(log);
  EXPECT_EQ(Shown(below), 1 << 30);
}

}  // namespace
}  // namespace tessarine::testing
