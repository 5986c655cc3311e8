// Graph files: what runs, and the errors that stop a file before it runs.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "graph_file.h"
#include "host_error.h"
#include "support/graph_fixture.h"

namespace tessarine::testing {
namespace {

// Parses the text itself, so malformed JSON throws from the parser before the host sees anything;
// tests of parse errors go through RunGraphFile instead. The "graph.json" argument is not opened
// here: it is the name that the expected error messages start with.
host::Json RunText(const std::string& text) {
  host::RunOptions options;
  options.echoLog = false;
  return host::RunGraph(ProbePlugin(), host::Json::parse(text), "graph.json", TESSARINE_SOURCE_DIR, options);
}

// Frames build on one another: a frame lists changes, and what it leaves out stays as it was.
// Probe_Source gives Seed + 1, so the empty first frame echoes 1 + 1 = 2 and the rewired second
// one 2 + 1 = 3. In the third, null removes the wire and Probe_Echo gives -1 for an input without
// data; the fourth sets 40 directly. "Any" is set throughout because a port of several types
// without data would keep the node from being evaluated.
TEST(GraphFileTest, FramesApplyValuesRewireAndUnwire) {
  const host::Json result = RunText(R"({
    "nodes": {
      "one": {"type": "Probe_Source", "ports": {"Seed": 1}},
      "two": {"type": "Probe_Source", "ports": {"Seed": 2}},
      "echo": {"type": "Probe_Echo", "ports": {"In": "@one.Value", "Any": {"long": 0}}}
    },
    "pull": ["echo.Out"],
    "frames": [{}, {"echo.In": "@two.Value"}, {"echo.In": null}, {"echo.In": 40}]
  })");
  ASSERT_EQ(result["frames"].size(), 4u);
  const int expected[] = {2, 3, -1, 40};
  for (size_t f = 0; f < 4; ++f) EXPECT_EQ(result["frames"][f]["outputs"]["echo.Out"], expected[f]) << f;
  // Two lines, one per Probe_Source node. Node "two" is initialised along with "one" although the
  // first frame does not read it.
  EXPECT_EQ(result["init"], host::Json::parse(R"([[8, "Probe_Source init"], [8, "Probe_Source init"]])"));
  EXPECT_EQ(result["term"], host::Json::parse(R"([[8, "Probe_Source term"], [8, "Probe_Source term"]])"));
  EXPECT_EQ(result["frames"][0]["log"][0], host::Json::parse(R"([8, "Probe_Source 200: Seed=1"])"));
}

// One mistake per graph, so the expected message cannot depend on which of several errors is found
// first. A message is built from the file name, the path of the entry inside the JSON, and the
// reason.
TEST(GraphFileTest, ErrorsNameThePlaceAndNothingRuns) {
  // The number cases sit at the edges of the conversion: 18446744073709551615 is 2^64 - 1, which
  // would turn into an acceptable -1 if it were wrapped to a signed type, and -2147483649 is one
  // below the smallest 32-bit integer. The wire from a.Out to a.In is the shortest possible cycle,
  // a node that feeds itself.
  const struct {
    const char* graph;
    const char* message;
  } cases[] = {
      {R"({"nodes": {"a": {"type": "Nope"}}})", "graph.json: nodes.a.type: unknown node type \"Nope\""},
      {R"({"nodes": {"a": {"type": "Probe_Echo", "ports": {"Nope": 1}}}})",
       "graph.json: nodes.a.ports.Nope: Probe_Echo has no input port \"Nope\""},
      {R"({"nodes": {"a": {"type": "Probe_Echo", "ports": {"In": 1.5}}}})",
       "graph.json: nodes.a.ports.In: expected a whole number"},
      {R"({"nodes": {"a": {"type": "Probe_Echo", "ports": {"Any": 1.5}}}})",
       "graph.json: nodes.a.ports.Any: this port takes several types: write the number as {\"float\": x} or {\"long\": n}"},
      {R"({"nodes": {"a": {"type": "Probe_Echo", "ports": {"In": "@b.Out"}}}})", "graph.json: nodes.a.ports.In: no node \"b\""},
      {R"({"nodes": {"a": {"type": "Probe_Echo", "ports": {"In": "@a.Nope"}}}})",
       "graph.json: nodes.a.ports.In: Probe_Echo has no output port \"Nope\""},
      {R"({"nodes": {"a": {"type": "Probe_Echo", "ports": {"In": "@a.Out"}}}})",
       "graph.json: nodes: the wires make a cycle through \"a\""},
      {R"({"nodes": {"a": {"type": "Probe_Echo"}}, "pull": ["a.In"]})", "graph.json: pull[0]: Probe_Echo has no output port \"In\""},
      {R"({"nodes": {"a": {"type": "Probe_Echo"}}, "frames": [{"a.F": "text"}]})", "graph.json: frames[0].a.F: expected a number"},
      {R"({"nodes": {"a": {"type": "Probe_Source"}}, "extra": 1})", "graph.json: extra: unknown entry"},
      {R"({"nodes": {"a": {"type": "Probe_Echo", "ports": {"In": 18446744073709551615}}}})",
       "graph.json: nodes.a.ports.In: number out of the 32-bit range"},
      {R"({"nodes": {"a": {"type": "Probe_Echo", "ports": {"In": -2147483649}}}})",
       "graph.json: nodes.a.ports.In: number out of the 32-bit range"},
      {R"({"nodes": {"a": {"callback": "Nope"}}})", "graph.json: nodes.a.callback: the plug-in exports no \"Nope_Evaluate\""},
      {R"({"nodes": {"a": {"callback": "Probe_Sum", "inputs": [{"id": 0, "name": "A", "type": "long", "structure": 4}]}}})",
       "graph.json: nodes.a: \"structure\" is 1, 2 or 3"},
      {R"({"nodes": {"a": {"type": "Probe_Points", "ports": {"P": {"arrays": [[[1, 2, 3]]]}}}}})",
       "graph.json: nodes.a.ports.P: a single-value port takes one value, not an array"},
      {R"({"nodes": {"a": {"type": "Probe_Echo", "ports": {"Any": {"elements": []}}}}})",
       "graph.json: nodes.a.ports.Any: a singleton port takes one value, not per-element data"},
  };
  // RunText must throw; reaching ADD_FAILURE means that the graph was accepted. Only HostError is
  // caught, so an exception of another type, such as one from the JSON library, escapes the loop
  // and fails the test.
  for (const auto& c : cases) {
    try {
      RunText(c.graph);
      ADD_FAILURE() << "ran: " << c.graph;
    } catch (const host::HostError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST(GraphFileTest, ValuesNestedBeyondAnyUseAreRefusedBeforeTheyAreWalked) {
  // Walking 50,000 nested arrays overflowed the stack.
  const std::string nested = std::string(50000, '[') + std::string(50000, ']');
  // The four closing braces end "ports", "a", "nodes" and the whole graph. The text is well-formed
  // JSON, so the parser accepts it and the depth limit is what has to stop it.
  try {
    RunText(R"({"nodes": {"a": {"type": "Probe_Echo", "ports": {"In": )" + nested + "}}}}");
    ADD_FAILURE() << "ran";
  } catch (const host::HostError& error) {
    const std::string message = error.what();
    // rfind with position 0 tests for a prefix. The first three indices are enough to show that
    // the path follows the nesting; the depth at which the path ends is left open.
    EXPECT_EQ(message.rfind("graph.json: nodes.a.ports.In[0][0][0]", 0), 0u) << message;
    const std::string tail = ": values nested deeper than 64 levels";
    // Must stop the test here: with a message shorter than the tail the unsigned subtraction below
    // would wrap to a huge position and substr would throw.
    ASSERT_GE(message.size(), tail.size());
    EXPECT_EQ(message.substr(message.size() - tail.size()), tail) << message;
  }
}

// The same limit reached through objects: a geometry's "group" holds further geometries, so the
// depth grows by a key and an index at a time, as in geometry.group[0].group[0]. The innermost
// geometry is empty, which leaves the nesting as the one thing to refuse.
TEST(GraphFileTest, GeometryGroupsNestedBeyondAnyUseAreRefused) {
  std::string groups;
  for (int i = 0; i < 20000; ++i) groups += R"({"group": [)";
  groups += R"({"points": [], "triangles": []})";
  for (int i = 0; i < 20000; ++i) groups += "]}";
  host::RunOptions options;
  options.echoLog = false;
  const host::Json graph =
      host::Json::parse(R"({"nodes": {"m": {"type": "VDB_MeshToGrid", "ports": {"geometry": )" + groups + "}}}}");
  try {
    host::RunGraph(TessarinePlugin(), graph, "graph.json", TESSARINE_SOURCE_DIR, options);
    ADD_FAILURE() << "ran";
  } catch (const host::HostError& error) {
    const std::string message = error.what();
    EXPECT_EQ(message.rfind("graph.json: nodes.m.ports.geometry.group[0].group[0]", 0), 0u) << message;
    EXPECT_NE(message.find(": values nested deeper than 64 levels"), std::string::npos) << message;
  }
}

TEST(GraphFileTest, AValueOfTheWrongKindInsideAGeometryNamesItsPlace) {
  host::RunOptions options;
  options.echoLog = false;
  // Point indices are whole numbers in the 32-bit range: neither truncated nor wrapped.
  const struct {
    // The text of one triangle, spliced into an otherwise valid mesh of three points. 0.5 would
    // become index 0 if truncated, and 1000000000000 is far above 2147483647, the largest 32-bit
    // index.
    const char* triangle;
    const char* reason;
  } cases[] = {
      {R"(["a", "b", "c"])", ""},
      {"[0, 0.5, 2]", "a point index must be a whole number"},
      {"[0, 1, 1000000000000]", "a point index is out of the 32-bit range"},
  };
  for (const auto& c : cases) {
    const host::Json graph = host::Json::parse(std::string(R"({"nodes": {"m": {"type": "VDB_MeshToGrid", "ports":
        {"geometry": {"points": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "triangles": [)") + c.triangle + "]}}}}}");
    try {
      host::RunGraph(TessarinePlugin(), graph, "graph.json", TESSARINE_SOURCE_DIR, options);
      ADD_FAILURE() << "ran: " << c.triangle;
    } catch (const host::HostError& error) {
      const std::string message = error.what();
      // The place ends at the port: the message does not say which triangle or index was wrong, so
      // a reason follows directly after "geometry: ".
      EXPECT_EQ(message.rfind("graph.json: nodes.m.ports.geometry: ", 0), 0u) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
  }
}

// Builds the port data by hand, since no graph is needed to reach the limit. With single structure
// and constant false there is one value per element, so an element count one above the limit is
// the smallest output that must be summarised.
TEST(GraphFileTest, AnOutputOfMoreValuesThanAResultHoldsIsSummarised) {
  XSIHost::PortData data;
  data.present = true;
  data.type = XSI::siICENodeDataBool;
  data.structure = XSI::siICENodeStructureSingle;
  data.constant = false;
  data.elementCount = static_cast<ULONG>(host::kMostValuesWritten + 1);
  data.values.assign(XSIHost::BoolBytes(host::kMostValuesWritten + 1), 0);
  EXPECT_EQ(host::JsonFromData(data),
            host::Json({{"omitted", "10000001 values, more than the 10000000 a result holds"}}));
  // The same data object with a small count gives the ordinary array. 0xFF sets every bit, so all
  // three elements read as true wherever their bits lie in the buffer.
  data.elementCount = 3;
  data.values.assign(XSIHost::BoolBytes(3), 0xFF);
  EXPECT_EQ(host::JsonFromData(data), host::Json::parse("[true, true, true]"));
}

// An exported callback evaluated with the ports the graph lists for it.
TEST(GraphFileTest, ACallbackRunsWithTheListedPorts) {
  // The ids tie the listed ports to the ones the callback uses, while the names are the graph's
  // own: "first", "second" and "total" serve in "ports" and "pull" here. The source gives 1 + 1 =
  // 2, and 2 + 40 = 42.
  const host::Json result = RunText(R"({
    "nodes": {
      "source": {"type": "Probe_Source", "ports": {"Seed": 1}},
      "sum": {"callback": "Probe_Sum",
              "inputs": [{"id": 0, "name": "first", "type": "long"}, {"id": 1, "name": "second", "type": "long"}],
              "outputs": [{"id": 200, "name": "total", "type": "long"}],
              "ports": {"first": "@source.Value", "second": 40}}
    },
    "pull": ["sum.total"]
  })");
  EXPECT_EQ(result["frames"][0]["outputs"]["sum.total"], 42);
}

TEST(GraphFileTest, AFileThatCannotBeReadIsAnError) {
  host::RunOptions options;
  options.echoLog = false;
  EXPECT_THROW(host::RunGraphFile(ProbePlugin(), "/nonexistent/graph.json", options), host::HostError);
  const std::string path = ::testing::TempDir() + "not_json.json";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the host opens it. A named stream could leave the text in its buffer.
  std::ofstream(path) << "{ nodes";
  EXPECT_THROW(host::RunGraphFile(ProbePlugin(), path, options), host::HostError);
}

// A node the host could not evaluate (its port of several types has nothing
// set) leaves the outputs an obj entry names without data.
TEST(GraphFileTest, AMeshOfANodeThatWasNotEvaluatedIsNotWritten) {
  const std::string folder = ::testing::TempDir() + "unevaluated_mesh";
  // A mesh left by an earlier run would make the final check fail even though this run wrote
  // nothing.
  std::filesystem::remove_all(folder);
  host::RunOptions options;
  options.echoLog = false;
  options.outFolder = folder;
  const host::Json graph = host::Json::parse(R"({
    "nodes": {"echo": {"type": "Probe_Echo"}},
    "obj": [{"points": "echo.Out", "polygons": "echo.Out", "path": "mesh.obj"}]
  })");
  const host::Json result = host::RunGraph(ProbePlugin(), graph, "graph.json", TESSARINE_SOURCE_DIR, options);
  const host::Json expected = host::Json::array(
      {4, "[host] obj[0].points: echo.Out holds no data, its node was not evaluated; the mesh file is not written"});
  // The graph has no "frames" entry and still yields one frame, whose log is searched because the
  // position of the line among others is not part of the test.
  const host::Json& log = result["frames"][0]["log"];
  EXPECT_NE(std::find(log.begin(), log.end(), expected), log.end()) << log.dump(1);
  EXPECT_FALSE(std::filesystem::exists(folder + "/mesh.obj"));
}

// 5,000 nodes in a chain, listed from either end: the evaluation and the
// checks of the wires walk it without recursion, and without a walk per wire.
TEST(GraphFileTest, ALongChainOfNodesRuns) {
  constexpr int kLength = 5000;
  for (const bool downstreamFirst : {false, true}) {
    SCOPED_TRACE(downstreamFirst ? "downstream first" : "upstream first");
    std::vector<std::pair<std::string, host::Json>> entries;
    entries.emplace_back("grid", host::Json::parse(R"({"type": "VDB_CreateGrid",
        "ports": {"BackgroundValue": {"float": 0.5}, "gridName": "chain"}})"));
    // c0 copies the grid and each later node copies the one before it, so c4999 lies 5,000 wires
    // below "grid".
    for (int i = 0; i < kLength; ++i)
      entries.emplace_back("c" + std::to_string(i),
                           host::Json{{"type", "VDB_CopyGrid"},
                                      {"ports", {{"inVDBGrid", i == 0 ? std::string("@grid.outVDBGrid")
                                                                      : "@c" + std::to_string(i - 1) + ".outVDBGrid"}}}});
    if (downstreamFirst) std::reverse(entries.begin(), entries.end());
    host::Json nodes = host::Json::object();
    for (const auto& [id, node] : entries) nodes[id] = node;
    const std::string last = "c" + std::to_string(kLength - 1) + ".outVDBGrid";
    // Two empty frames make the host go through the whole chain twice with nothing changed in
    // between.
    const host::Json graph = {{"nodes", nodes}, {"pull", {last}}, {"frames", {host::Json::object(), host::Json::object()}}};
    host::RunOptions options;
    options.echoLog = false;
    const host::Json result = host::RunGraph(TessarinePlugin(), graph, "graph.json", TESSARINE_SOURCE_DIR, options);
    ASSERT_EQ(result["frames"].size(), 2u);
    for (const host::Json& frame : result["frames"]) {
      // Has to stop the test if the output is null: looking up "name" in a constant JSON null
      // throws a type error and would hide the dump of the outputs. The name "chain" is set once
      // on the first grid and must survive all the copies.
      ASSERT_TRUE(frame["outputs"][last].is_object()) << frame["outputs"].dump();
      EXPECT_EQ(frame["outputs"][last]["name"], "chain");
    }
  }
}

// Ports of one type group take one type: the host application cannot wire two
// types into them either, so the node is not evaluated (no value is silently
// read as the other type), until the types agree.
TEST(GraphFileTest, TwoTypesInOneTypeGroupAreRefusedNamingBothPorts) {
  // The first frame has a float background and a long fill value, which clash. The second replaces
  // the fill value by a float 3, and the same node is then evaluated without being rebuilt.
  const host::Json result = host::RunGraph(TessarinePlugin(), host::Json::parse(R"({
    "nodes": {"fill": {"type": "VDB_FillBoxGrid", "ports": {"BackgroundValue": {"float": 0}, "FillBoxValue": {"long": 3},
                                                         "Fillbox": true, "BoxCorners": [[0, 0, 0], [0, 0, 0], [0.3, 0.3, 0.3]]}}},
    "pull": ["fill.outVDBGrid"],
    "frames": [{}, {"fill.FillBoxValue": {"float": 3}}]
  })"), "graph.json", TESSARINE_SOURCE_DIR, [] {
    host::RunOptions options;
    options.echoLog = false;
    return options;
  }());
  const host::Json& refused = result["frames"][0];
  EXPECT_EQ(refused["outputs"]["fill.outVDBGrid"], nullptr);
  // Comparing the whole log also shows that the refused node wrote no line of its own.
  EXPECT_EQ(refused["log"], host::Json::parse(R"([[2, "[host] fill.FillBoxValue: its data type long differs from the type float of fill.BackgroundValue, another port of type group 400; the node is not evaluated"]])"));
  const host::Json& agreed = result["frames"][1]["outputs"]["fill.outVDBGrid"];
  ASSERT_TRUE(agreed.is_object()) << result["frames"][1].dump();
  EXPECT_EQ(agreed["valueType"], "float");
  EXPECT_GT(agreed["activeVoxels"].get<long long>(), 0);
}

// A number beyond the range of a double stops the parse; the message names
// the value's place as every other error of a graph file does.
TEST(GraphFileTest, ANumberOutOfRangeNamesItsPlace) {
  // The exponents lie beyond the largest double, about 1.8e308. Indices in a place count from
  // zero, so elements[1][2] is the third component of the second point.
  const struct {
    const char* graph;
    const char* message;
  } cases[] = {
      {R"({"nodes": {"a": {"type": "Probe_Echo", "ports": {"F": 1e400}}}})",
       "nodes.a.ports.F: number overflow parsing '1e400'"},
      {R"({"nodes": {"a": {"type": "Probe_Echo"}}, "frames": [{}, {"a.F": -1e400}]})",
       "frames[1].a.F: number overflow parsing '-1e400'"},
      {R"({"nodes": {"p": {"type": "Probe_Points", "ports": {"P": {"elements": [[1, 2, 3], [4, 5, 1e999]]}}}}})",
       "nodes.p.ports.P.elements[1][2]: number overflow parsing '1e999'"},
  };
  host::RunOptions options;
  options.echoLog = false;
  const std::string path = ::testing::TempDir() + "out_of_range.json";
  for (const auto& c : cases) {
    std::ofstream(path) << c.graph;
    try {
      // Goes through the file because RunText would parse the text outside the host, where the
      // place could not be added. The message then starts with the path given here instead of
      // "graph.json".
      host::RunGraphFile(ProbePlugin(), path, options);
      ADD_FAILURE() << "ran: " << c.graph;
    } catch (const host::HostError& error) {
      EXPECT_EQ(std::string(error.what()), path + ": " + c.message);
    }
  }
}

// Runs the host's command line; the exit status and what it printed.
std::pair<int, std::string> RunHost(const std::string& arguments) {
  // The shell splits the arguments at spaces, and 2>&1 puts error lines into the same pipe as
  // normal output, so the tests see both in one string.
  const std::string command = std::string(TESSARINE_HOST_PATH) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, ""};
  std::string output;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  // pclose waits for the host to end and returns a wait status, not the plain exit code. Callers
  // should therefore compare it with zero and not with a particular code.
  return {pclose(pipe), output};
}

TEST(CommandLineTest, ExitsNonZeroWithOneLineForABadGraph) {
  const std::string path = ::testing::TempDir() + "bad_graph.json";
  std::ofstream(path) << R"({"nodes": {"a": {"type": "Nope"}}})";
  const auto [status, output] = RunHost("run " + path);
  EXPECT_NE(status, 0);
  // Compares the complete output, so a second error line or any log line before it fails the test.
  EXPECT_EQ(output, "error: " + path + ": nodes.a.type: unknown node type \"Nope\"\n");
}

TEST(CommandLineTest, AnUnknownCommandIsAnError) {
  const auto [status, output] = RunHost("command NoSuchCommand");
  EXPECT_NE(status, 0);
  EXPECT_NE(output.find("error: unknown command \"NoSuchCommand\"\n"), std::string::npos) << output;
}

// The probe's command through the command line: missing arguments take their
// defaults, further ones are passed on, the exit status follows Execute's.
TEST(CommandLineTest, ACommandGetsItsArgumentsAndDefaults) {
  const std::string plugin = std::string(" --plugin ") + TESSARINE_PROBE_PLUGIN_PATH;
  // A given argument replaces the default in its own position: "first" leaves the second at 2.
  // "fail" still prints its line and then makes the command fail, which is why the output and the
  // status are checked separately.
  const struct {
    const char* arguments;
    const char* said;
    bool succeeds;
  } cases[] = {
      {"", "8 Probe_Say: 2 arguments: one | 2\n", true},
      {"first", "8 Probe_Say: 2 arguments: first | 2\n", true},
      {"a b c", "8 Probe_Say: 3 arguments: a | b | c\n", true},
      {"fail", "8 Probe_Say: 2 arguments: fail | 2\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto [status, output] = RunHost(std::string("command Probe_Say ") + c.arguments + plugin);
    EXPECT_EQ(status == 0, c.succeeds) << output;
    EXPECT_NE(output.find(c.said), std::string::npos) << output;
  }
}

TEST(CommandLineTest, NodesListsCommandsWithTheirArguments) {
  const auto [status, output] = RunHost(std::string("nodes --plugin ") + TESSARINE_PROBE_PLUGIN_PATH);
  // Stops before the parse: output of a failed run may hold no brace, and substr would then throw
  // instead of showing what the host printed.
  ASSERT_EQ(status, 0) << output;
  // The JSON follows the log line of the unload.
  const host::Json commands = host::Json::parse(output.substr(output.find('{')))["commands"];
  ASSERT_EQ(commands.size(), 1u) << output;
  EXPECT_EQ(commands[0]["name"], "Probe_Say");
  EXPECT_EQ(commands[0]["scriptName"], "ProbeSay");
  EXPECT_EQ(commands[0]["description"], "Says its arguments");
  // A default is listed with its type as well as its value. These are the "one" and 2 that the
  // command receives when it is run without arguments.
  EXPECT_EQ(commands[0]["arguments"], host::Json::parse(R"([{"name": "First", "default": {"type": "string", "value": "one"}},
                                                           {"name": "Second", "default": {"type": "long", "value": 2}}])"));
}

}  // namespace
}  // namespace tessarine::testing
