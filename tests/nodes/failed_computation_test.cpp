// A computation that fails or refuses its inputs hands on the earlier result
// under its old stamp, and says so on every evaluation without a change until
// an input changes and a computation succeeds.
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "support/graph_fixture.h"

namespace tessarine::testing {
namespace {

using host::Json;

constexpr int kError = 2;
constexpr int kWarning = 4;
constexpr int kInfo = 8;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// Level-set spheres "a" and "b" (b displaced), a fog-volume sphere "fog", a
// constant wind (1, 0, 0), and the nodes under test reading them.
class FailedComputationTest : public GraphTest {
 protected:
  FailedComputationTest() {
    for (const char* id : {"a", "b", "fog"}) {
      Add(id, "VDB_Platonic");
      Set(id, "Radius", 1.0);
      Set(id, "voxelSize", 0.1);
      Set(id, "BandWidth", 3.0);
      Set(id, "ConvertToFogvolume", std::string(id) == "fog");
    }
    Set("b", "Center", {0.3, 0.0, 0.0});
    Add("morph", "VDB_Morpher");
    Wire("morph", "inVDBA", "a.outVDBGrid");
    Wire("morph", "inVDBB", "b.outVDBGrid");
    Set("morph", "AdvectionSpatialScheme", 0);  // one of the two schemes the morphing takes
    Add("copy", "VDB_CopyGrid");
    Wire("copy", "inVDBGrid", "a.outVDBGrid");

    Add("wind", "VDB_CreateGrid");
    Set("wind", "BackgroundValue", {{"vector3", {1.0, 0.0, 0.0}}});
    Set("wind", "voxelSize", 0.1);
    Add("advect", "VDB_AdvectLevelSet");
    Wire("advect", "inVDBLSGrid", "a.outVDBGrid");
    Wire("advect", "inVDBVELGrid", "wind.outVDBGrid");

    Add("fogOffset", "VDB_MorphologicalFilter");
    Wire("fogOffset", "inVDBGrid", "fog.outVDBGrid");
    Set("fogOffset", "Op", 0);
    Add("surfaceOffset", "VDB_MorphologicalFilter");
    Wire("surfaceOffset", "inVDBGrid", "a.outVDBGrid");
    Set("surfaceOffset", "Op", 7);
    Set("surfaceOffset", "Radius", 0.05);

    Add("labels", "VDB_CreateGrid");
    Set("labels", "BackgroundValue", Json{{"long", 0}});
    Add("stamp", "VDB_SetValueAtCoordinate");
    Wire("stamp", "VDBGrid", "labels.outVDBGrid");
    Set("stamp", "IndexSpace", true);
    Set("stamp", "Positions", Json::parse(R"({"arrays": [[[1, 0, 0]], [[2, 0, 0], [3, 0, 0]]]})"));
    Set("stamp", "Value", Json::parse(R"({"arrays": [[{"long": 1}], [{"long": 2}, {"long": 3}]]})"));
  }

  // One evaluation of `output`; its log.
  std::vector<host::LogLine> Frame(const std::string& output) {
    TakeLog();
    Evaluate({output});
    return TakeLog();
  }
};

// One kind of failure: the node, its tag and no-change notice, the port
// values that succeed, fail and succeed again, and the line of the failure.
struct FailureCase {
  const char* kind;
  const char* node;
  const char* tag;
  const char* unchanged;
  const char* port;
  Json good, failing, recovered;
  int failureSeverity;
  const char* failurePrefix;
};

TEST_F(FailedComputationTest, AFailureIsReportedOnEveryUnchangedFrameUntilAChangeSucceeds) {
  const FailureCase cases[] = {
      {"OpenVDB exception", "morph", "Morpher", "No changes on input, used prev result", "AdvectionSpatialScheme", 0,
       1, 4, kError, "[VDB][Morpher]: ValueError: "},
      {"memory-guard refusal", "b", "PLATONIC", "Data is not changed, used prev result", "Radius", 1.0, 1e5, 0.8,
       kWarning, "[VDB][PLATONIC]: Grid of about "},
      {"refused input value", "morph", "Morpher", "No changes on input, used prev result", "BlendTime", 0.04, -1.0,
       0.08, kWarning, "[VDB][Morpher]: BlendTime must be finite and not negative"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string output = std::string(c.node) + ".outVDBGrid";
    const std::string tag = std::string("[VDB][") + c.tag + "]: ";
    const std::string unchanged = tag + c.unchanged;
    const std::string earlier = tag + "The last computation failed, used prev result";
    const std::string stamped = tag + "Stamped at=";

    Set(c.node, c.port, c.good);
    auto log = Frame(output);
    ASSERT_TRUE(Grid(output)) << LogText(log);
    const openvdb::GridBase::Ptr good = Grid(output);
    const std::uint32_t goodStamp = Record(output)->stamp;

    Set(c.node, c.port, c.failing);
    log = Frame(output);
    EXPECT_EQ(CountLinesStartingWith(log, c.failureSeverity, c.failurePrefix), 1) << LogText(log);
    EXPECT_EQ(CountLinesStartingWith(log, kInfo, stamped), 0) << LogText(log);
    // Not the frames after: the failure itself is the warning here.
    EXPECT_EQ(CountLines(log, kWarning, earlier), 0) << LogText(log);

    for (int frame = 0; frame < 2; ++frame) {
      SCOPED_TRACE(frame);
      log = Frame(output);
      EXPECT_EQ(CountLines(log, kInfo, unchanged), 1) << LogText(log);
      EXPECT_EQ(CountLines(log, kWarning, earlier), 1) << LogText(log);
      // Not tried again, and the earlier grid handed on under its stamp.
      EXPECT_EQ(CountLinesStartingWith(log, c.failureSeverity, c.failurePrefix), 0) << LogText(log);
      EXPECT_EQ(Grid(output), good);
      EXPECT_EQ(Record(output)->stamp, goodStamp);
    }

    Set(c.node, c.port, c.recovered);
    log = Frame(output);
    EXPECT_EQ(CountLinesStartingWith(log, kInfo, stamped), 1) << LogText(log);
    EXPECT_NE(Grid(output), good);
    log = Frame(output);
    EXPECT_EQ(CountLines(log, kInfo, unchanged), 1) << LogText(log);
    EXPECT_EQ(CountLines(log, kWarning, earlier), 0) << LogText(log);
  }
}

// A consumer of a failed node finds the old stamp: its own result is current,
// and only the failed node says that its result is an earlier one.
TEST_F(FailedComputationTest, OnlyTheFailedNodeWarnsNotItsConsumers) {
  Frame("copy.outVDBGrid");
  Set("a", "Radius", 1e5);
  Frame("copy.outVDBGrid");
  const auto log = Frame("copy.outVDBGrid");
  EXPECT_EQ(CountLines(log, kWarning, "[VDB][PLATONIC]: The last computation failed, used prev result"), 1)
      << LogText(log);
  EXPECT_EQ(CountLines(log, kInfo, "[VDB][COPYGRID]: No changes on input, used prev result"), 1) << LogText(log);
  EXPECT_EQ(CountLinesStartingWith(log, kWarning, "[VDB][COPYGRID]"), 0) << LogText(log);
}

// Values that would make a result of inf or NaN values, an unchanged copy
// stamped as new, or a computation that never ends: each refused with a
// warning, the earlier grid kept under its stamp.
TEST_F(FailedComputationTest, ValuesThatMakeGarbageAreRefusedAndThePreviousResultStays) {
  const char* const kOffsetRadius = "[VDB][MORPHOLOGY]: Radius must be finite for an offset, kept the previous result";
  const char* const kTimeStep = "[VDB][ADVECTLS]: AdvectionTimeStep must be finite, kept the previous result";
  const char* const kBlendTime = "[VDB][Morpher]: BlendTime must be finite and not negative, kept the previous result";
  const struct {
    const char* node;
    const char* port;
    Json good, refused;
    const char* warning;
  } cases[] = {
      {"fogOffset", "Radius", 0.5, kInfinity, kOffsetRadius},
      {"fogOffset", "Radius", 0.5, -kInfinity, kOffsetRadius},
      {"fogOffset", "Radius", 0.5, kNaN, kOffsetRadius},
      {"surfaceOffset", "Radius", 0.05, kInfinity, kOffsetRadius},
      {"surfaceOffset", "Radius", 0.05, kNaN, kOffsetRadius},
      {"advect", "AdvectionTimeStep", 0.04, kNaN, kTimeStep},
      {"advect", "AdvectionTimeStep", 0.04, kInfinity, kTimeStep},
      {"morph", "BlendTime", 0.04, kNaN, kBlendTime},
      {"morph", "BlendTime", 0.04, -0.04, kBlendTime},
      {"morph", "BlendTime", 0.04, kInfinity, kBlendTime},
      {"stamp", "Value", Json::parse(R"({"arrays": [[{"long": 1}], [{"long": 2}, {"long": 3}]]})"),
       Json::parse(R"({"arrays": [[{"long": 1}], [{"long": 2}]]})"),
       "[VDB][SETVALAT]: Lists of unequal length in element 1 (positions: 2, values: 1), kept the previous result"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.node) + " " + c.port + " " + c.refused.dump());
    const std::string output = std::string(c.node) + ".outVDBGrid";
    Set(c.node, c.port, c.good);
    auto log = Frame(output);
    ASSERT_TRUE(Grid(output)) << LogText(log);
    const openvdb::GridBase::Ptr good = Grid(output);
    const std::uint32_t goodStamp = Record(output)->stamp;

    Set(c.node, c.port, c.refused);
    log = Frame(output);
    EXPECT_EQ(CountLines(log, kWarning, c.warning), 1) << LogText(log);
    for (const auto& line : log) EXPECT_EQ(line.text.find("Stamped at="), std::string::npos) << LogText(log);
    EXPECT_EQ(Grid(output), good);
    EXPECT_EQ(Record(output)->stamp, goodStamp);
  }
}

}  // namespace
}  // namespace tessarine::testing
