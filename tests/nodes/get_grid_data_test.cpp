// GetGridData: a Platonic sphere's properties and active voxels as ICE data.
#include <cstring>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "support/graph_fixture.h"

namespace tessarine::testing {
namespace {

// The two lists differ in what they show without a grid: single outputs give a default value,
// array outputs an unsized or an empty array.
const std::vector<std::string> kSingleOutputs = {"GridName", "GridType", "GridDataType", "VoxelSize", "BoundingBox"};
const std::vector<std::string> kArrayOutputs = {"ActiveVoxelsPosition", "FloatData", "Vec3Data",
                                                "LongData",             "BoolData",  "StringData"};
const char* const kInvalid = "[VDB][GETGRIDDATA]: Invalid grid object on input";

class GetGridDataTest : public GraphTest {
 protected:
  GetGridDataTest() {
    Add("sphere", "VDB_Platonic");
    Set("sphere", "Radius", 1.0);
    Add("data", "VDB_GetGridData");
    Wire("data", "VDBGrid", "sphere.outVDBGrid");
    // Adding the node logs its legends. They are dropped here so that each test sees only the
    // lines it causes.
    TakeLog();
  }

  // The grid is read from the sphere's output as it stands, so pull an output of the data node
  // first. The result is null if that output holds no float grid.
  openvdb::FloatGrid::Ptr Sphere() const {
    return openvdb::gridPtrCast<openvdb::FloatGrid>(Grid("sphere.outVDBGrid"));
  }

  // Pulls the positions and the float values; the sphere is made on the way.
  void PullEntries() { Evaluate({"data.ActiveVoxelsPosition", "data.FloatData"}); }


  // The port carries a record's address as raw bytes in native order. Building them by hand lets a
  // test offer addresses that belong to no record.
  static std::vector<unsigned char> AddressBytes(const void* address) {
    std::vector<unsigned char> bytes(sizeof address);
    std::memcpy(bytes.data(), &address, sizeof address);
    return bytes;
  }
};

// Entry i of the positions and of the values is one active voxel of the grid
// and its value; no voxel comes twice, and there is one entry per active voxel.
void ExpectEntriesAreTheActiveVoxels(const openvdb::FloatGrid& grid, const host::Json& positions,
                                     const host::Json& values) {
  // The outer array has one element, and the entries per voxel lie inside it.
  ASSERT_EQ(positions.size(), 1u);
  ASSERT_EQ(values.size(), 1u);
  const host::Json& points = positions[0];
  const host::Json& entries = values[0];
  ASSERT_TRUE(points.is_array() && entries.is_array());
  // activeVoxelCount counts an active tile as all the voxels it covers, so tiles have to be
  // expanded in the output to reach this number.
  ASSERT_EQ(points.size(), grid.activeVoxelCount());
  ASSERT_EQ(entries.size(), points.size());
  std::set<openvdb::Coord> seen;
  const auto accessor = grid.getConstAccessor();
  for (size_t i = 0; i < points.size(); ++i) {
    const openvdb::Vec3d world(points[i][0].get<float>(), points[i][1].get<float>(), points[i][2].get<float>());
    // Positions are stored as floats and may land slightly beside the index, as 6.9999999 for 7.
    // Rounding finds the voxel again where truncation would give 6.
    const openvdb::Coord voxel = openvdb::Coord::round(grid.worldToIndex(world));
    ASSERT_TRUE(accessor.isValueOn(voxel)) << "entry " << i << " at " << voxel;
    // Equal counts, active voxels only and no repeats together mean that each active voxel appears
    // exactly once.
    ASSERT_TRUE(seen.insert(voxel).second) << "entry " << i << " repeats " << voxel;
    // The values are compared exactly, because float data should reach the port unconverted.
    ASSERT_EQ(entries[i].get<float>(), accessor.getValue(voxel)) << "entry " << i << " at " << voxel;
  }
}

TEST_F(GetGridDataTest, InitLogsTheLegendsOfTheCodesItWrites) {
  // The legends of the first node were dropped by the fixture, so the two lines belong to this
  // one.
  Add("another", "VDB_GetGridData");
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 2u) << LogText(log);
  EXPECT_EQ(log[0].severity, 8);
  EXPECT_EQ(log[0].text, "[VDB][GETGRIDDATA]: Grid types: 0=UNKNOWN | 1=LEVEL_SET | 2=FOG_VOLUME | 3= STAGGERED");
  EXPECT_EQ(log[1].severity, 8);
  EXPECT_EQ(log[1].text,
            "[VDB][GETGRIDDATA]: Data types: 0=none | 1=bool | 2=float | 3=double | 4=int32 | 5=int64 | 6=vec3int | "
            "7=vec3float | 8=vec3double | 9=string");
}

TEST_F(GetGridDataTest, SingleOutputsDescribeTheGrid) {
  for (const bool fog : {false, true}) {
    SCOPED_TRACE(fog ? "fog volume" : "level set");
    Set("sphere", "ConvertToFogvolume", fog);
    Set("sphere", "Center", {1.0, 2.0, 3.0});
    Evaluate({"data.GridName", "data.GridType", "data.GridDataType", "data.VoxelSize", "data.BoundingBox"});
    EXPECT_EQ(Shown("data.GridName"), "PlatonicSphere");
    // The codes are those of the legend: 1 for a level set, 2 for a fog volume.
    EXPECT_EQ(Shown("data.GridType"), fog ? 2 : 1);
    EXPECT_EQ(Shown("data.GridDataType"), 2);
    EXPECT_EQ(Shown("data.VoxelSize").get<std::vector<float>>(), std::vector<float>(3, 0.1f));

    // Rows: the box's minimum and maximum index coordinates in world space, and their centre.
    const auto grid = Sphere();
    ASSERT_TRUE(grid);
    const openvdb::CoordBBox box = grid->evalActiveVoxelBoundingBox();
    const openvdb::Vec3d min = grid->indexToWorld(box.min());
    const openvdb::Vec3d max = grid->indexToWorld(box.max());
    const host::Json rows = Shown("data.BoundingBox");
    ASSERT_EQ(rows.size(), 3u);
    for (int axis = 0; axis < 3; ++axis) {
      // The corners are worked out in double and narrowed last. Doing the same here allows an
      // exact comparison.
      EXPECT_EQ(rows[0][axis].get<float>(), static_cast<float>(min[axis]));
      EXPECT_EQ(rows[1][axis].get<float>(), static_cast<float>((min[axis] + max[axis]) * 0.5));
      EXPECT_EQ(rows[2][axis].get<float>(), static_cast<float>(max[axis]));
      // The centre asked for is (1, 2, 3), which is axis + 1. The box ends on whole voxels, so its
      // middle may be off by a part of one.
      EXPECT_NEAR(rows[1][axis].get<float>(), axis + 1.0, 0.1);
    }
    // The legends are logged when a node is added, so evaluating must not repeat them.
    EXPECT_EQ(CountLinesStartingWith(TakeLog(), 8, "[VDB][GETGRIDDATA]"), 0);
  }
}

TEST_F(GetGridDataTest, LevelSetEntriesArePositionsAndValuesOfTheSameVoxels) {
  Set("sphere", "ConvertToFogvolume", false);
  PullEntries();
  const auto grid = Sphere();
  ASSERT_TRUE(grid);
  ExpectEntriesAreTheActiveVoxels(*grid, Shown("data.ActiveVoxelsPosition"), Shown("data.FloatData"));
  const auto log = TakeLog();
  // An empty prefix matches any text, so this counts all warnings.
  EXPECT_EQ(CountLinesStartingWith(log, 4, ""), 0) << LogText(log);
}

TEST_F(GetGridDataTest, ActiveTilesOfAFogVolumeGiveOneEntryPerVoxelAndNoZeroTail) {
  Set("sphere", "Radius", 2.0);  // 20 voxels: whole leaf nodes inside become active tiles
  PullEntries();
  const auto grid = Sphere();
  ASSERT_TRUE(grid);
  // Without tiles this test would check no more than the level set one, so it stops here.
  ASSERT_GT(grid->tree().activeTileCount(), 0u) << "the fog sphere should have active tiles";
  // Unfilled entries at the end would read as position (0, 0, 0). The voxel at the sphere's centre
  // already has its entry, so the check for repeats catches them.
  ExpectEntriesAreTheActiveVoxels(*grid, Shown("data.ActiveVoxelsPosition"), Shown("data.FloatData"));
}

TEST_F(GetGridDataTest, OutputsOfAnotherValueTypeLogTheirWarningAndStayUnsized) {
  const struct {
    const char* output;
    const char* warning;
  } cases[] = {
      {"Vec3Data", "Trying to get non-vector3(3single,3double,3integer) value on vector3 outport"},
      {"LongData", "Trying to get non-integer value on integer outport"},
      {"BoolData", "Trying to get non-bool value on bool outport"},
      {"StringData", "Trying to get non-string value on string outport"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    Evaluate({std::string("data.") + c.output});
    const auto log = TakeLog();
    // The first count finds the expected warning and the second shows that it is the only one.
    EXPECT_EQ(CountLines(log, 4, std::string("[VDB][GETGRIDDATA]: ") + c.warning), 1) << LogText(log);
    EXPECT_EQ(CountLinesStartingWith(log, 4, ""), 1) << LogText(log);
    // A null inside the outer array means that the array was never given a size, unlike the empty
    // array of a grid without active voxels.
    EXPECT_EQ(Shown(std::string("data.") + c.output), host::Json::parse("[null]"));
  }
}

TEST_F(GetGridDataTest, InputsWithoutAGrid) {
  // This is a readable address that no node has registered as a record. The node has to treat it
  // like missing data.
  const int somewhere = 0;
  Add("copy", "VDB_CopyGrid");  // nothing on its input: its record holds no grid
  const struct {
    const char* name;
    std::function<void()> setUp;
    bool invalid;  // logs the notice and leaves the arrays unsized; else silent, arrays emptied
  } cases[] = {
      {"no data", [&] { graph().Unwire("data", "VDBGrid"); }, false},
      {"an element of size 0", [&] { graph().SetData("data", "VDBGrid", CustomElement({})); }, false},
      {"an element of fewer than 8 bytes", [&] { graph().SetData("data", "VDBGrid", CustomElement({1, 2, 3, 4})); }, false},
      {"an address that is no record", [&] { graph().SetData("data", "VDBGrid", CustomElement(AddressBytes(&somewhere))); },
       false},
      {"address 0", [&] { graph().SetData("data", "VDBGrid", CustomElement(AddressBytes(nullptr))); }, true},
      {"an upstream record without a grid", [&] { Wire("data", "VDBGrid", "copy.outVDBGrid"); }, true},
  };
  // Pulling all eleven outputs together shows that each of them handles the missing grid.
  std::vector<std::string> pulls;
  for (const auto& output : kSingleOutputs) pulls.push_back("data." + output);
  for (const auto& output : kArrayOutputs) pulls.push_back("data." + output);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The input is changed before the log is cleared, so lines from rewiring are not counted.
    c.setUp();
    TakeLog();
    Evaluate(pulls);
    const auto log = TakeLog();
    // The notice is logged once per pulled output, so an invalid input gives eleven.
    const int expectedNotices = c.invalid ? static_cast<int>(pulls.size()) : 0;
    EXPECT_EQ(CountLines(log, 8, kInvalid), expectedNotices) << LogText(log);
    EXPECT_EQ(CountLinesStartingWith(log, 2, "") + CountLinesStartingWith(log, 4, ""), 0) << LogText(log);
    // Lines with the node's prefix are counted at any severity, so no other message of its own can
    // go unnoticed.
    int ownLines = 0;
    for (const auto& line : log) ownLines += line.text.rfind("[VDB][GETGRIDDATA]", 0) == 0 ? 1 : 0;
    EXPECT_EQ(ownLines, expectedNotices) << LogText(log);

    EXPECT_EQ(Shown("data.GridName"), "");
    EXPECT_EQ(Shown("data.GridType"), 0);
    EXPECT_EQ(Shown("data.GridDataType"), 0);
    EXPECT_EQ(Shown("data.VoxelSize"), host::Json::parse("[0, 0, 0]"));
    // A default-made host matrix: all zeros.
    EXPECT_EQ(Shown("data.BoundingBox"), host::Json::parse("[[0, 0, 0], [0, 0, 0], [0, 0, 0]]"));
    for (const auto& output : kArrayOutputs)
      EXPECT_EQ(Shown("data." + output), host::Json::parse(c.invalid ? "[null]" : "[[]]")) << output;
  }
}

TEST_F(GetGridDataTest, GridWithoutActiveValuesGivesNoEntriesAndTheEmptyBoxMapped) {
  Set("sphere", "ConvertToFogvolume", false);
  Set("sphere", "Radius", nullptr);  // a sphere far smaller than a voxel
  Evaluate({"data.ActiveVoxelsPosition", "data.FloatData", "data.BoundingBox"});
  const auto grid = Sphere();
  ASSERT_TRUE(grid);
  ASSERT_EQ(grid->activeVoxelCount(), 0u);
  EXPECT_EQ(Shown("data.ActiveVoxelsPosition"), host::Json::parse("[[]]"));
  EXPECT_EQ(Shown("data.FloatData"), host::Json::parse("[[]]"));
  // The library's empty box runs from the largest to the smallest coordinate;
  // in voxels of 0.1 that is about 2.1e8 down to -2.1e8, centred on -0.05.
  const host::Json rows = Shown("data.BoundingBox");
  for (int axis = 0; axis < 3; ++axis) {
    // 2147483647 voxels of 0.1 are about 214748365, and floats of that size lie 16 apart, so the
    // nearest is 214748368. The two ends add up to -1 voxel, and half of that is -0.05. The sum
    // has to be taken in double, as the rounded floats would cancel to 0.
    EXPECT_FLOAT_EQ(rows[0][axis].get<float>(), 214748368.0f);
    EXPECT_FLOAT_EQ(rows[1][axis].get<float>(), -0.05f);
    EXPECT_FLOAT_EQ(rows[2][axis].get<float>(), -214748368.0f);
  }
}

TEST_F(GetGridDataTest, EveryPullReadsTheGridAsItIsNow) {
  Set("sphere", "ConvertToFogvolume", false);
  PullEntries();
  const size_t before = Shown("data.FloatData")[0].size();
  PullEntries();
  // A second pull replaces the entries. Appending them would double the count.
  EXPECT_EQ(Shown("data.FloatData")[0].size(), before);
  Set("sphere", "Radius", 0.5);
  PullEntries();
  const auto grid = Sphere();
  ASSERT_TRUE(grid);
  // This makes sure that the new radius really gives another number of voxels, or entries left
  // from the first pull could pass.
  EXPECT_NE(grid->activeVoxelCount(), before);
  ExpectEntriesAreTheActiveVoxels(*grid, Shown("data.ActiveVoxelsPosition"), Shown("data.FloatData"));
}

TEST_F(GetGridDataTest, PortsItDoesNotServeReturnSuccessSilently) {
  for (const ULONG port : {0u, 101u, 205u, 255u}) {
    // The ports are addressed by number, and the call's own status is checked, because an error
    // returned for an unknown port would fail here.
    EXPECT_TRUE(graph().EvaluatePortId("data", port).Succeeded()) << port;
  }
  EXPECT_TRUE(TakeLog().empty());
}

}  // namespace
}  // namespace tessarine::testing
