// The two exported callbacks that no node definition names, evaluated
// through the host with the ports they read and write.
#include <gtest/gtest.h>

#include "support/graph_fixture.h"

namespace tessarine::testing {
namespace {

using host::Json;

// Builds nodes straight from callback names and JSON port tables, evaluates one output and
// compares what Shown reports with literal JSON. In those results null stands for an array that
// never got a size, which differs from an array of zeros. The lookup tests put one known voxel
// into a grid of known background, so a value tells which of the two was read. The structure
// constraint shared by the coordinate ports and the output makes the host keep their structures
// alike, and one test removes it from the inputs to see what happens then.
const char* const kIndexPorts = R"({
  "inputs": [{"id": 0, "name": "grid", "type": "grid"},
             {"id": 1, "name": "i", "type": "long", "structure": 3, "context": 63,
              "constraints": {"structure": 401, "context": 402}},
             {"id": 2, "name": "j", "type": "long", "structure": 3, "context": 63,
              "constraints": {"structure": 401, "context": 402}},
             {"id": 3, "name": "k", "type": "long", "structure": 3, "context": 63,
              "constraints": {"structure": 401, "context": 402}}],
  "outputs": [{"id": 250, "name": "values", "type": "float", "structure": 3, "context": 63,
               "constraints": {"structure": 401, "context": 402}}]})";

// Unlike the lookup table, this one has no structure constraint: the vectors may come singly or in
// arrays without changing the structure of the output.
const char* const kDebugPorts = R"({
  "inputs": [{"id": 0, "name": "value", "type": "float"},
             {"id": 6, "name": "vectors", "type": "vector3", "structure": 3, "context": 63,
              "constraints": {"context": 402}},
             {"id": 7, "name": "vector4", "type": "vector4"}],
  "outputs": [{"id": 9, "name": "out", "type": "float", "structure": 2, "context": 63,
               "constraints": {"context": 402}}]})";

class GetValueAtIndexTest : public GraphTest {
 protected:
  // A grid of `background` by CreateGrid, voxel (2, -3, 7) set to `value` by
  // SetValueAtCoordinate, read by the callback "lookup".
  void MakeGrid(const Json& background, const Json& value, const Json& ports = Json::parse(kIndexPorts)) {
    Add("empty", "VDB_CreateGrid");
    Set("empty", "BackgroundValue", background);
    Add("grid", "VDB_SetValueAtCoordinate");
    Wire("grid", "VDBGrid", "empty.outVDBGrid");
    // With index-space positions, [2, -3, 7] names the voxel itself, whatever the voxel size of
    // the grid.
    Set("grid", "IndexSpace", true);
    Set("grid", "Positions", Json::parse("[2, -3, 7]"));
    // The value must have the type of the background, because the writer refuses a mismatch and
    // hands on no grid.
    Set("grid", "Value", value);
    AddCallback("lookup", "VDB_GetValueAtIndex", ports);
    Wire("lookup", "grid", "grid.outVDBGrid");
  }
  // Each argument may be a constant, a list of elements or a list of arrays. Under the default
  // port table the three must have the same structure.
  void Coordinates(const Json& i, const Json& j, const Json& k) {
    Set("lookup", "i", i);
    Set("lookup", "j", j);
    Set("lookup", "k", k);
  }
  std::vector<host::LogLine> Run() {
    TakeLog();
    Evaluate({"lookup.values"});
    auto log = TakeLog();
    // The grid's own lines are not the callback's.
    std::vector<host::LogLine> own;
    // rfind with start 0 matches at the beginning of the line alone, so this drops lines by their
    // tag and keeps one that merely mentions a tag further on.
    for (const auto& line : log)
      if (line.text.rfind("[VDB][CREATEGRID]", 0) != 0 && line.text.rfind("[VDB][SETVALAT]", 0) != 0)
        own.push_back(line);
    return own;
  }
};

TEST_F(GetValueAtIndexTest, SingleCoordinatesReadTheVoxelOrTheBackground) {
  MakeGrid(Json{{"float", -4.0}}, Json{{"float", 1.5}});
  // The three lookups are (2, -3, 7), the voxel that was set, then (0, 0, 0) and (2, -3, 8), which
  // give the background; the last is a direct neighbour, so an index off by one in k would show.
  Coordinates(Json::parse(R"({"elements": [2, 0, 2]})"), Json::parse(R"({"elements": [-3, 0, -3]})"),
              Json::parse(R"({"elements": [7, 0, 8]})"));
  const auto log = Run();
  EXPECT_TRUE(log.empty()) << LogText(log);
  EXPECT_EQ(Shown("lookup.values"), Json::parse("[1.5, -4, -4]"));
  Coordinates(2, -3, 7);  // constant data: one element
  Run();
  EXPECT_EQ(Shown("lookup.values"), 1.5);
}

TEST_F(GetValueAtIndexTest, ArraysAreReadWhereTheThreeCountsAgree) {
  MakeGrid(Json{{"float", -4.0}}, Json{{"float", 1.5}});
  // The first arrays have three entries each and give 1.5, -4, -4. The second have 3, 3 and 2
  // entries and are left unsized, and the empty third also shows as null. The fourth is still
  // read, so a mismatch does not end the loop.
  Coordinates(Json::parse(R"({"arrays": [[2, 2, 0], [2, 2, 2], [], [2]]})"),
              Json::parse(R"({"arrays": [[-3, -3, 0], [-3, -3, -3], [], [-3]]})"),
              Json::parse(R"({"arrays": [[7, 6, 0], [7, 7], [], [7]]})"));
  const auto log = Run();
  EXPECT_TRUE(log.empty()) << LogText(log);
  EXPECT_EQ(Shown("lookup.values"), Json::parse("[[1.5, -4, -4], null, null, [1.5]]"));
}

// With coordinate ports outside one structure group the host lets their
// structures differ; the callback then reads nothing and says nothing.
TEST_F(GetValueAtIndexTest, MixedStructuresReadNothing) {
  Json ports = Json::parse(kIndexPorts);
  // The grid port has no constraints, and erasing a missing key does nothing. The output keeps its
  // own.
  for (Json& input : ports["inputs"]) input.erase("constraints");
  MakeGrid(Json{{"float", -4.0}}, Json{{"float", 1.5}}, ports);
  // One coordinate is an array while the other two are single values, a mix the default table
  // would not allow.
  Coordinates(Json::parse(R"({"arrays": [[2]]})"), -3, 7);
  const auto log = Run();
  EXPECT_TRUE(log.empty()) << LogText(log);
  EXPECT_EQ(Shown("lookup.values"), 0);  // the output as the host made it, not written
}

// An Int32 or a Vec3S grid: the output is acquired, never sized, and nothing is logged.
TEST_F(GetValueAtIndexTest, AnIntegerGridGivesNothingAndSaysNothing) {
  // A long background makes an Int32 grid. The coordinates hit the voxel holding 5, so null cannot
  // come from a miss.
  MakeGrid(Json{{"long", 1}}, Json{{"long", 5}});
  Coordinates(Json::parse(R"({"arrays": [[2]]})"), Json::parse(R"({"arrays": [[-3]]})"), Json::parse(R"({"arrays": [[7]]})"));
  const auto log = Run();
  EXPECT_TRUE(log.empty()) << LogText(log);
  EXPECT_EQ(Shown("lookup.values"), Json::parse("[null]"));
}

TEST_F(GetValueAtIndexTest, AVectorGridGivesNothingAndSaysNothing) {
  MakeGrid(Json{{"vector3", {1, 2, 3}}}, Json{{"vector3", {4, 5, 6}}});
  Coordinates(Json::parse(R"({"arrays": [[2]]})"), Json::parse(R"({"arrays": [[-3]]})"), Json::parse(R"({"arrays": [[7]]})"));
  const auto log = Run();
  EXPECT_TRUE(log.empty()) << LogText(log);
  EXPECT_EQ(Shown("lookup.values"), Json::parse("[null]"));
}

// A double grid, read from a file by GridIO: each value rounded to the nearest float.
TEST_F(GetValueAtIndexTest, ADoubleGridGivesTheNearestFloats) {
  const std::string folder = ::testing::TempDir();
  {
    auto doubles = openvdb::DoubleGrid::create(0.25);
    doubles->setName("doubles");
    // 0.1 has no exact binary form and becomes 0.1f. The 1e-12 added to 1 below is far under the
    // spacing of floats near 1, about 1.2e-7, so that value comes back as exactly 1.
    doubles->tree().setValue(openvdb::Coord(2, -3, 7), 0.1);
    doubles->tree().setValue(openvdb::Coord(0, 0, 0), 1.0 + 1e-12);
    // The file object is a temporary, so it is closed at the end of this statement, before the
    // reader opens the file.
    openvdb::io::File(folder + "/doubles.vdb").write({doubles});
  }
  Add("reader", "VDB_GridIO");
  Set("reader", "Mode", 1);
  Set("reader", "FilePath", folder);
  // The name is given without the .vdb extension used when writing.
  Set("reader", "FileName", "doubles");
  Set("reader", "GridName", "doubles");
  AddCallback("lookup", "VDB_GetValueAtIndex", Json::parse(kIndexPorts));
  Wire("lookup", "grid", "reader.outVDBGrid");
  Coordinates(Json::parse(R"({"elements": [2, 0, 5]})"), Json::parse(R"({"elements": [-3, 0, 5]})"), 0);
  Set("lookup", "k", Json::parse(R"({"elements": [7, 0, 5]})"));
  TakeLog();
  Evaluate({"lookup.values"});
  // The expectation is written as 0.1f because the double 0.1 is a different number. The third
  // lookup, (5, 5, 5), was never set and gives the background 0.25.
  EXPECT_EQ(Shown("lookup.values"), Json::array({0.1f, 1.0f, 0.25f})) << LogText(TakeLog());
}

// An output of one element against 64 per-element coordinates, as the host
// can wire it: only the output's own element is written (the sanitizer build
// reports any write beyond it). Element 0 reads the set voxel, the others a
// voxel of the background.
TEST_F(GetValueAtIndexTest, ASingletonOutputGetsOnlyItsOwnElement) {
  MakeGrid(Json{{"float", -4.0}}, Json{{"float", 1.5}});
  const struct {
    const char* shape;
    unsigned structure;
    Json shown;
  } cases[] = {{"elements", 1, 1.5}, {"arrays", 2, Json::parse("[[1.5]]")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    Json ports = Json::parse(kIndexPorts);
    for (Json& input : ports["inputs"]) input.erase("constraints");
    ports["outputs"][0]["structure"] = c.structure;
    ports["outputs"][0]["context"] = 1u;
    ports["outputs"][0].erase("constraints");
    const std::string id = std::string("singleton_") + c.shape;
    AddCallback(id, "VDB_GetValueAtIndex", ports);
    Wire(id, "grid", "grid.outVDBGrid");
    Json coordinates[3] = {Json::array(), Json::array(), Json::array()};
    for (int e = 0; e < 64; ++e) {
      const int voxel[3] = {e == 0 ? 2 : e, e == 0 ? -3 : 0, e == 0 ? 7 : 0};
      for (int axis = 0; axis < 3; ++axis)
        coordinates[axis].push_back(c.structure == 2 ? Json::array({voxel[axis]}) : Json(voxel[axis]));
    }
    Set(id, "i", Json{{c.shape, coordinates[0]}});
    Set(id, "j", Json{{c.shape, coordinates[1]}});
    Set(id, "k", Json{{c.shape, coordinates[2]}});
    TakeLog();
    Evaluate({id + ".values"});
    const auto log = TakeLog();
    EXPECT_EQ(CountLinesStartingWith(log, 2, "[VDB]"), 0) << LogText(log);
    EXPECT_EQ(Shown(id + ".values"), c.shown);
  }
}

TEST_F(GetValueAtIndexTest, AnEmptyInputIsReported) {
  // MakeGrid is skipped, so the grid port stays unwired while the coordinates are valid.
  AddCallback("lookup", "VDB_GetValueAtIndex", Json::parse(kIndexPorts));
  Coordinates(1, 2, 3);
  const auto log = Run();
  // Stops the test on an empty log, since the lines below read its first entry.
  ASSERT_EQ(log.size(), 1u) << LogText(log);
  EXPECT_EQ(log[0].severity, 8);
  EXPECT_EQ(log[0].text, "[VDB][GETVALATPOS]: Empty levelset grid on input");
}

class DebugCallbackTest : public GraphTest {
 protected:
  DebugCallbackTest() {
    AddCallback("debug", "VDB_Debug", Json::parse(kDebugPorts));
    // These two ports get fixed values; each test supplies the vectors itself.
    Set("debug", "value", 1.5);
    Set("debug", "vector4", Json::parse("[1, 2, 3, 4]"));
  }
};

TEST_F(DebugCallbackTest, SizesItsOutputLikeTheFirstVectorListAndWritesNothing) {
  Set("debug", "vectors", Json::parse(R"({"arrays": [[[1, 1, 1], [2, 2, 2], [3, 3, 3], [4, 4, 4], [5, 5, 5]], [[6, 6, 6]]]})"));
  TakeLog();
  Evaluate({"debug.out"});
  EXPECT_TRUE(TakeLog().empty());
  // The first list holds five vectors, so the first output array has five entries, still at zero
  // because none is written. The second list has one vector, but its output array is never sized
  // and shows as null.
  EXPECT_EQ(Shown("debug.out"), Json::parse("[[0, 0, 0, 0, 0], null]"));
}

TEST_F(DebugCallbackTest, SingleVectorsLeaveTheOutputAlone) {
  Set("debug", "vectors", Json::parse("[1, 2, 3]"));
  TakeLog();
  Evaluate({"debug.out"});
  EXPECT_TRUE(TakeLog().empty());
  // A single vector has no list whose length could be copied, so the output array stays unsized.
  EXPECT_EQ(Shown("debug.out"), Json::parse("[null]"));
}

}  // namespace
}  // namespace tessarine::testing
