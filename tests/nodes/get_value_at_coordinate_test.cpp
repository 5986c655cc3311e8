// GetValueAtCoordinate: values, distance vectors and gradient directions read
// at positions given per element, one or an array each, in index or world space.
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "support/graph_fixture.h"

namespace tessarine::testing {
namespace {

using host::Json;

// Builds its graphs by node id. MakeGrid and MakeSphere both leave their result at
// "grid.outVDBGrid" unless told otherwise, Read hangs the node under test on that port, and Pull
// evaluates one of its outputs. A source must be added before Read wires to it, and a test that
// needs several grids passes its own ids.
class GetValueAtCoordinateTest : public GraphTest {
 protected:
  // A grid of one value type made by CreateGrid, with values stamped into it
  // by SetValueAtCoordinate at index-space positions: "<id>.outVDBGrid".
  void MakeGrid(const Json& background, double voxelSize, const Json& positions, const Json& values,
                const std::string& id = "grid") {
    Add(id + "_empty", "VDB_CreateGrid");
    Set(id + "_empty", "BackgroundValue", background);
    Set(id + "_empty", "voxelSize", voxelSize);
    Add(id, "VDB_SetValueAtCoordinate");
    // The empty grid supplies the background and voxel size, and the stamping node writes into
    // what it receives. The key of the background, such as "float" or "string", picks the value
    // type, so the values must use the same key.
    Wire(id, "VDBGrid", id + "_empty.outVDBGrid");
    Set(id, "IndexSpace", true);
    Set(id, "Positions", positions);
    Set(id, "Value", values);
  }
  // A level set sphere of radius 1 with a band of 3 voxels: "grid.outVDBGrid".
  void MakeSphere() {
    Add("grid", "VDB_Platonic");
    Set("grid", "Radius", 1.0);
    Set("grid", "BandWidth", 3.0);
    Set("grid", "ConvertToFogvolume", false);
  }
  // "<id>" reads "<grid>.outVDBGrid".
  void Read(const Json& positions, bool indexSpace, const std::string& id = "read", const std::string& grid = "grid") {
    Add(id, "VDB_GetValueAtCoordinate");
    Wire(id, "VDBGrid", grid + ".outVDBGrid");
    Set(id, "Positions", positions);
    Set(id, "IndexSpace", indexSpace);
  }
  // Evaluates just the one output asked for, so a test sees the effect of that output alone.
  Json Pull(const std::string& output, const std::string& id = "read") {
    Evaluate({id + "." + output});
    return Shown(id + "." + output);
  }
};

// A float grid: voxel (0, 0, 0) holds 10, (1, 0, 0) 20, (0, 1, -1) 30, (2, 0, 0) 40.
const char* const kFloatVoxels = R"({"elements": [[0, 0, 0], [1, 0, 0], [0, 1, -1], [2, 0, 0]]})";
const char* const kFloatValues = R"({"elements": [{"float": 10}, {"float": 20}, {"float": 30}, {"float": 40}]})";

// Truncation differs from floor only below zero, hence the negative coordinates. (-0.5, 1.9, -1.9)
// becomes (0, 1, -1), which holds 30; floor would give (-1, 1, -2) and read the background.
TEST_F(GetValueAtCoordinateTest, IndexSpaceTruncatesTowardZero) {
  MakeGrid(Json{{"float", -1.0}}, 1.0, Json::parse(kFloatVoxels), Json::parse(kFloatValues));
  Read(Json::parse(R"({"elements": [[-0.5, 1.9, -1.9], [2.999, 0, 0], [1.9, -0.9, 0.9], [7, 7, 7]]})"), true);
  // The rest follow the same way: 2.999 drops to voxel 2 with 40, (1.9, -0.9, 0.9) becomes (1, 0,
  // 0) with 20, and (7, 7, 7) was never set, so it gives the background -1.
  EXPECT_EQ(Pull("FloatData"), Json::parse("[30, 40, 20, -1]"));
}

TEST_F(GetValueAtCoordinateTest, WorldSpaceSamplesBetweenVoxelCentres) {
  MakeGrid(Json{{"float", 0.0}}, 1.0, Json::parse(kFloatVoxels), Json::parse(kFloatValues));
  Read(Json::parse(R"({"elements": [[1, 0, 0], [0.5, 0, 0], [1.5, 0, 0]]})"), false);
  EXPECT_EQ(Pull("FloatData"), Json::parse("[20, 15, 30]"));
}

// Strings cannot be blended, so one voxel is chosen. At voxel size 0.5, world 1.2 is index 2.4 and
// 1.45 is index 2.9; both give voxel 2, where rounding would take 1.45 to voxel 3. World 1.5 is
// exactly index 3.
TEST_F(GetValueAtCoordinateTest, StringsAreLookedUpInWorldSpaceWithoutInterpolation) {
  MakeGrid(Json{{"string", "none"}}, 0.5, Json::parse(R"({"elements": [[2, 0, 0], [3, 0, 0]]})"),
           Json::parse(R"({"elements": [{"string": "two"}, {"string": "three"}]})"));
  Read(Json::parse(R"({"elements": [[1.2, 0, 0], [1.45, 0, 0], [1.5, 0, 0], [-9, 0, 0]]})"), false);
  EXPECT_EQ(Pull("StringData"), Json::parse(R"(["two", "two", "three", "none"])"));
}

TEST_F(GetValueAtCoordinateTest, EachOutputReadsItsOwnGridTypeInBothShapes) {
  const struct {
    const char* output;
    Json background;
    Json value;
    Json read;
  } cases[] = {
      {"FloatData", {{"float", 0.0}}, {{"float", 2.5}}, 2.5},
      {"Vec3Data", {{"vector3", {0, 0, 0}}}, {{"vector3", {1, -2, 3}}}, {1, -2, 3}},
      {"LongData", {{"long", 0}}, {{"long", -7}}, -7},
      {"BoolData", {{"bool", false}}, {{"bool", true}}, true},
      {"StringData", {{"string", ""}}, {{"string", "word"}}, "word"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    // All cases share one graph, so each needs node ids of its own.
    const std::string grid = std::string("grid_") + c.output, read = std::string("read_") + c.output;
    MakeGrid(c.background, 1.0, Json::parse(R"({"elements": [[1, 1, 1]]})"), Json{{"elements", {c.value}}}, grid);
    Read(Json::parse(R"({"elements": [[1.5, 1.5, 1.5], [4, 4, 4]]})"), true, read, grid);
    // The background is an object with a single key, such as {"long": 0}; its first value is what
    // the output should show where no voxel was set.
    const Json background = c.background.begin().value();
    EXPECT_EQ(Pull(c.output, read), Json::array({c.read, background}));
    // An empty sub-array in the middle is left as the host gives it.
    Set(read, "Positions", Json::parse(R"({"arrays": [[[1.5, 1.5, 1.5], [4, 4, 4]], [], [[1, 1, 1]]]})"));
    // Only the shape of the positions changed, so the values must match the flat case. The outer
    // array keeps its three entries, with null standing for the empty one.
    EXPECT_EQ(Pull(c.output, read), Json::array({Json::array({c.read, background}), nullptr, Json::array({c.read})}));
  }
}

// One long grid is read through outputs meant for other types. Each must warn once per evaluation,
// not once per position, in both the flat and the nested shape.
TEST_F(GetValueAtCoordinateTest, AGridOfAnotherTypeGetsTheOutputsWarning) {
  MakeGrid(Json{{"long", 0}}, 1.0, Json::parse(R"({"elements": [[1, 1, 1]]})"), Json::parse(R"({"long": 3})"));
  Read(Json::parse(R"({"elements": [[1, 1, 1], [0, 0, 0]]})"), true);
  const struct {
    const char* output;
    const char* single;
    const char* array;
  } cases[] = {
      {"FloatData", "Trying to get non-float grid value on float outport!", nullptr},
      {"Vec3Data", "Trying to get non-vec3s grid value on vec3s outport!", nullptr},
      {"BoolData", "Trying to get non-bool grid value on bool outport!", nullptr},
      {"StringData", "Trying to get non-string grid value on string outport!", nullptr},
      // The single-value texts of the gradient outputs have two blanks after the colon.
      {"SDFVector", " Trying to get non-float grid SDF vector!", "Trying to get non-float grid SDF vector!"},
      {"SDFDirectionNorm", " Trying to get non-float grid SDF direction!", "Trying to get non-float grid SDF direction!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    // Puts the flat shape back, because the previous case ended with nested positions.
    Set("read", "Positions", Json::parse(R"({"elements": [[1, 1, 1], [0, 0, 0]]})"));
    // Discards earlier lines so that the count covers this evaluation only.
    TakeLog();
    Evaluate({std::string("read.") + c.output});
    auto log = TakeLog();
    EXPECT_EQ(CountLines(log, 4, std::string("[VDB][GETVALAT]: ") + c.single), 1) << LogText(log);
    Set("read", "Positions", Json::parse(R"({"arrays": [[[1, 1, 1]], [[0, 0, 0]]]})"));
    Evaluate({std::string("read.") + c.output});
    log = TakeLog();
    // A null array text means that the output uses the same wording for both shapes.
    EXPECT_EQ(CountLines(log, 4, std::string("[VDB][GETVALAT]: ") + (c.array ? c.array : c.single)), 1)
        << LogText(log);
    EXPECT_EQ(Shown(std::string("read.") + c.output), Json::parse("[null, null]"));  // no sub-array sized
  }
  // The matching output still works on the same nodes. Positions are nested at this point, so the
  // stamped 3 and the background 0 arrive in separate sub-arrays.
  EXPECT_EQ(Pull("LongData"), Json::parse("[[3], [0]]"));
}

TEST_F(GetValueAtCoordinateTest, SphereDirectionPointsOutwardAndTheVectorReachesTheSurface) {
  MakeSphere();
  const std::vector<openvdb::Vec3f> points = {{1.1f, 0.0f, 0.0f}, {0.0f, -0.92f, 0.0f}, {0.6f, 0.6f, 0.55f}};
  Json positions = Json::array();
  for (const auto& p : points) positions.push_back({p.x(), p.y(), p.z()});
  Read(Json{{"elements", positions}}, false);
  const Json directions = Pull("SDFDirectionNorm");
  const Json vectors = Pull("SDFVector");
  ASSERT_EQ(directions.size(), points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    const openvdb::Vec3f d(directions[i][0].get<float>(), directions[i][1].get<float>(), directions[i][2].get<float>());
    const openvdb::Vec3f v(vectors[i][0].get<float>(), vectors[i][1].get<float>(), vectors[i][2].get<float>());
    // For unit vectors a dot product above 0.95 means less than about 18 degrees off the true
    // radius. The direction points outward on both sides of the surface.
    EXPECT_GT(d.dot(points[i].unitSafe()), 0.95f) << points[i];
    // The vector leads to the surface, so its sense depends on the side: from (1.1, 0, 0) it is
    // about (-0.1, 0, 0), and from (0, -0.92, 0) about (0, -0.08, 0).
    EXPECT_NEAR((points[i] + v).length(), 1.0f, 0.02f) << points[i];
  }
}

// Where the distance field is flat the gradient has no length. Normalizing it must yield zero, not
// a division by zero that would show up as NaN.
TEST_F(GetValueAtCoordinateTest, ConstantRegionGivesZeroVectors) {
  MakeSphere();
  Read(Json::parse(R"({"elements": [[5, 5, 5], [0, 0, 0]]})"), false);
  EXPECT_EQ(Pull("SDFDirectionNorm"), Json::parse("[[0, 0, 0], [0, 0, 0]]"));
  EXPECT_EQ(Pull("SDFVector"), Json::parse("[[0, 0, 0], [0, 0, 0]]"));
}

// Positions that no graph file can hold (JSON has no NaN or infinity) reach
// the node as data set by the test.
XSIHost::PortData Vector3Elements(const std::vector<openvdb::Vec3f>& positions) {
  XSIHost::PortData data;
  data.present = true;
  data.type = XSI::siICENodeDataVector3;
  data.structure = XSI::siICENodeStructureSingle;
  data.context = XSI::siICENodeContextComponent0D;
  data.elementCount = static_cast<ULONG>(positions.size());
  // The host data is a plain byte buffer with the vectors packed end to end, 12 bytes each, so
  // five positions fill 60 bytes.
  data.values.resize(positions.size() * sizeof(openvdb::Vec3f));
  std::memcpy(data.values.data(), positions.data(), data.values.size());
  return data;
}

TEST_F(GetValueAtCoordinateTest, PositionsWithoutAVoxelReadTheBackgroundAndZeroVectors) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  MakeSphere();
  // This position only gives the port a value; the loop replaces it with raw data.
  Read(Json::parse("[0, 0, 0]"), false);
  for (bool indexSpace : {false, true}) {
    SCOPED_TRACE(indexSpace ? "index space" : "world space");
    Set("read", "IndexSpace", indexSpace);
    // One bad component is enough to spoil a position. The 1e30 entries are finite but far beyond
    // a 32-bit voxel coordinate, so a test for NaN and infinity alone would not catch them.
    graph().SetData("read", "Positions",
                    Vector3Elements({{nan, 0, 0}, {0, inf, 0}, {0, 0, -inf}, {1e30f, 0, 0}, {0, -1e30f, 1}}));
    const Json values = Pull("FloatData");
    // Taken from the grid itself, since the sphere's background follows from its band and voxel
    // size.
    const auto background = openvdb::gridPtrCast<openvdb::FloatGrid>(Grid("grid.outVDBGrid"))->background();
    EXPECT_EQ(values, Json(std::vector<float>(5, background)));
    EXPECT_EQ(Pull("SDFVector"), Json(std::vector<std::vector<float>>(5, {0, 0, 0})));
    EXPECT_EQ(Pull("SDFDirectionNorm"), Json(std::vector<std::vector<float>>(5, {0, 0, 0})));
  }
}

// The grid port is left unwired. Two outputs are evaluated, so two lines are due, and the size
// check rules out further messages.
TEST_F(GetValueAtCoordinateTest, AnEmptyInputIsReportedOncePerOutput) {
  Add("read", "VDB_GetValueAtCoordinate");
  Set("read", "Positions", Json::parse("[0, 0, 0]"));
  TakeLog();
  Evaluate({"read.FloatData", "read.SDFVector"});
  const auto log = TakeLog();
  EXPECT_EQ(CountLines(log, 8, "[VDB][GETVALAT]: Empty grid on input"), 2) << LogText(log);
  EXPECT_EQ(log.size(), 2u) << LogText(log);
}

}  // namespace
}  // namespace tessarine::testing
