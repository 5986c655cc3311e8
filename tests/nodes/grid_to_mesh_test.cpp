// GridToMesh in a graph: a Platonic sphere meshed into point positions and a
// polygon description, both outputs served from one mesher run.
#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>
#include <openvdb/tools/LevelSetSphere.h>

#include "graph_file.h"
#include "support/graph_fixture.h"

namespace tessarine::testing {
namespace {

using Point = std::array<float, 3>;
using Polygon = std::vector<int>;  // point indices, without the separator

// Drives a mesher node fed by a sphere node and checks its two outputs together with the lines it
// logs. A test sets ports, empties the log, pulls outputs with Evaluate and reads them back
// through Points and Description. The log shows which path the node took: a stamp line for a new
// mesher run, a notice when the stored mesh is reused, a warning when the last run failed. The log
// therefore has to be emptied after the set-up and before the evaluation under test. Split turns
// the flat index list into polygons that can be compared.
constexpr const char* kPoints = "mesher.PointPosition";
constexpr const char* kPolygons = "mesher.PolygonalDesc";

// The sphere stays a level set of radius 1 with voxels of 0.1, so IsoVal 0 is its surface; the
// tests change ports from that state.
class GridToMeshTest : public GraphTest {
 protected:
  GridToMeshTest() {
    Add("sphere", "VDB_Platonic");
    Set("sphere", "Radius", 1.0);
    Set("sphere", "voxelSize", 0.1);
    Set("sphere", "ConvertToFogvolume", false);
    Add("mesher", "VDB_GridToMesh");
    Wire("mesher", "VDBGrid", "sphere.outVDBGrid");
    Set("mesher", "IsoVal", 0.0);
    // Drops what the set-up logged, so that a test counts the lines of its own evaluations.
    TakeLog();
  }

  // Sub-array 0 of an output; the host shows one JSON array per sub-array.
  host::Json SubArray(const std::string& output) const {
    const host::Json shown = Shown(output);
    // EXPECT and not ASSERT, because a fatal gtest assertion needs a function returning void. The
    // next line must then cope with a wrong shape itself and indexes only a non-empty array.
    EXPECT_TRUE(shown.is_array() && shown.size() == 1) << output << ": " << shown.dump();
    return shown.is_array() && !shown.empty() ? shown[0] : host::Json();
  }

  std::vector<Point> Points() const {
    std::vector<Point> points;
    for (const auto& p : SubArray(kPoints)) points.push_back({p[0].get<float>(), p[1].get<float>(), p[2].get<float>()});
    return points;
  }

  std::vector<int> Description() const { return SubArray(kPolygons).get<std::vector<int>>(); }

  // Both outputs pulled, then the polygons as their points' positions.
  std::vector<std::vector<Point>> MeshAsPositions() {
    // Both ports are pulled before either is read, so indices and positions belong to the same
    // settings.
    Evaluate({kPoints, kPolygons});
    const std::vector<Point> points = Points();
    std::vector<std::vector<Point>> polygons;
    for (const Polygon& polygon : Split(Description())) {
      std::vector<Point> corners;
      // at() throws for an index past the end, and also for a negative one, which turns into a
      // huge unsigned value; Split reports a negative index but still passes it on.
      for (int index : polygon) corners.push_back(points.at(index));
      polygons.push_back(corners);
    }
    return polygons;
  }

  // The description cut at its separators; fails on a malformed layout.
  static std::vector<Polygon> Split(const std::vector<int>& description) {
    // One polygon is open from the start and each -2 closes it and opens the next: 0 1 2 -2 gives
    // {0, 1, 2} and an empty one, which is dropped at the end. An empty description therefore
    // gives no polygons.
    std::vector<Polygon> polygons(1);
    for (int value : description) {
      if (value == -2) {
        EXPECT_TRUE(polygons.back().size() == 3 || polygons.back().size() == 4) << polygons.back().size();
        polygons.emplace_back();
      } else {
        EXPECT_GE(value, 0);
        polygons.back().push_back(value);
      }
    }
    // Indices after the last -2 would sit in the open polygon; they are reported here, then
    // dropped with it.
    EXPECT_TRUE(polygons.back().empty()) << "the description does not end with -2";
    polygons.pop_back();
    return polygons;
  }
};

TEST_F(GridToMeshTest, OneMesherRunServesBothOutputsInEitherOrder) {
  const struct {
    std::vector<std::string> pulls;
    const char* secondNotice;
  } orders[] = {
      {{kPoints, kPolygons}, "[VDB][MESHER]: Data is not changed, used old indices"},
      {{kPolygons, kPoints}, "[VDB][MESHER]: Data is not changed, used old positions"},
  };
  // Raised before each order, to 1.25 and then 1.5, so the second order cannot be served from the
  // mesh of the first.
  double radius = 1.0;
  for (const auto& order : orders) {
    SCOPED_TRACE(order.pulls[0]);
    Set("sphere", "Radius", radius += 0.25);
    Evaluate(order.pulls);
    const auto log = TakeLog();
    // The log prints the stamp as a signed 32-bit number, so the cast is needed to match stamps
    // above 2147483647.
    const std::string stamp = std::to_string(static_cast<std::int32_t>(Record("sphere.outVDBGrid")->stamp));
    // The first check ties the run to the sphere's current stamp, the second rules out a further
    // run with another stamp.
    EXPECT_EQ(CountLines(log, 8, "[VDB][MESHER]: Stamped by=" + stamp), 1) << LogText(log);
    EXPECT_EQ(CountLinesStartingWith(log, 8, "[VDB][MESHER]: Stamped"), 1) << LogText(log);
    EXPECT_EQ(CountLinesStartingWith(log, 8, "[VDB][MESHER]: Done in="), 1) << LogText(log);
    // The notice names the output pulled second: that pull found the mesh the first one had
    // computed.
    EXPECT_EQ(CountLines(log, 8, order.secondNotice), 1) << LogText(log);

    const std::vector<Point> points = Points();
    const std::vector<Polygon> polygons = Split(Description());
    ASSERT_FALSE(polygons.empty());
    // Indices and positions come from separate pulls, so each index must fit the point list if
    // both describe one mesh.
    for (const Polygon& polygon : polygons)
      for (int index : polygon) ASSERT_LT(index, static_cast<int>(points.size()));
  }
}

TEST_F(GridToMeshTest, InvertingReversesThePolygonsAndTheirWindingOverTheSamePoints) {
  // Polygons of both lengths put the reversal of three and of four corners to the test.
  Set("mesher", "Adaptivity", 0.5);  // triangles and quads
  Evaluate({kPoints, kPolygons});
  const std::vector<Point> points = Points();
  std::vector<Polygon> expected = Split(Description());
  // Both levels are reversed: {0, 1, 2}, {3, 4, 5, 6} becomes {6, 5, 4, 3}, {2, 1, 0}.
  std::reverse(expected.begin(), expected.end());
  for (Polygon& polygon : expected) std::reverse(polygon.begin(), polygon.end());

  Set("mesher", "InvertPolygons", true);
  TakeLog();
  Evaluate({kPoints, kPolygons});
  // The inverted mesh comes from a new run, not from a reordering of the stored one.
  EXPECT_EQ(CountLinesStartingWith(TakeLog(), 8, "[VDB][MESHER]: Stamped by="), 1);
  EXPECT_EQ(Points(), points);
  EXPECT_EQ(Split(Description()), expected);
}

TEST_F(GridToMeshTest, PartitionsAreDisjointAndTogetherGiveTheWholeMesh) {
  // Polygons are keyed by corner positions because an index only has meaning within the point list
  // of its own partition. The value counts occurrences, so polygons with equal corners are still
  // told apart from repeated ones.
  std::map<std::vector<Point>, int> whole;
  for (const auto& polygon : MeshAsPositions()) ++whole[polygon];
  ASSERT_FALSE(whole.empty());

  for (int count : {2, 3, 7}) {
    SCOPED_TRACE(count);
    Set("mesher", "PartitionsNb", count);
    std::map<std::vector<Point>, int> joined;
    for (int active = 0; active < count; ++active) {
      // The IDs run from 0 to count - 1, which stays clear of the clamping tested further down.
      Set("mesher", "ActivePartitionID", active);
      const auto part = MeshAsPositions();
      EXPECT_FALSE(part.empty()) << "partition " << active;
      // A partition as large as the whole would mean that the partition settings had no effect.
      EXPECT_LT(part.size(), whole.size()) << "partition " << active;
      for (const auto& polygon : part) ++joined[polygon];
    }
    // Equal counts per polygon: no polygon is in two partitions, none is missing.
    int missing = 0, repeated = 0, foreign = 0;
    // A polygon that occurs once in the whole mesh but in two partitions has times 1 and
    // joinedTimes 2, and counts as repeated; one found in no partition has joinedTimes 0 and
    // counts as missing.
    for (const auto& [polygon, times] : whole) {
      const auto found = joined.find(polygon);
      const int joinedTimes = found == joined.end() ? 0 : found->second;
      missing += joinedTimes < times ? 1 : 0;
      repeated += joinedTimes > times ? 1 : 0;
    }
    // The loop above only visits polygons of the whole mesh, so those that exist in a partition
    // alone need this second pass.
    for (const auto& [polygon, times] : joined) foreign += whole.count(polygon) ? 0 : 1;
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(repeated, 0);
    EXPECT_EQ(foreign, 0);
  }
}

TEST_F(GridToMeshTest, PartitionSettingsAreClampedBeforeTheChangeTest) {
  // With 3 partitions the valid IDs are 0 to 2, so 7 and 3 both end at 2 and -4 at 0. The last two
  // rows give the points of a single partition without the unchanged notice: their stored settings
  // differ from those of the reference.
  const struct {
    const char* name;
    int partitionsNb, activeId;
    int sameAsCount, sameAsActive;  // settings that mesh the same region
    bool storedAlike;               // the clamped values equal those of the reference
  } cases[] = {
      {"ID beyond the count selects the last", 3, 7, 3, 2, true},
      {"ID at the count selects the last", 3, 3, 3, 2, true},
      {"negative ID selects the first", 3, -4, 3, 0, true},
      {"zero count meshes one partition", 0, 5, 1, 0, false},
      {"negative count meshes one partition", -3, 0, 1, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Set("mesher", "PartitionsNb", c.sameAsCount);
    Set("mesher", "ActivePartitionID", c.sameAsActive);
    // The reference is evaluated right before the case, because the change test compares with the
    // settings stored last.
    Evaluate({kPoints});
    const std::vector<Point> reference = Points();
    Set("mesher", "PartitionsNb", c.partitionsNb);
    Set("mesher", "ActivePartitionID", c.activeId);
    TakeLog();
    Evaluate({kPoints});
    const auto log = TakeLog();
    EXPECT_EQ(CountLines(log, 8, "[VDB][MESHER]: Data is not changed, used old positions"), c.storedAlike ? 1 : 0)
        << LogText(log);
    // Holds for both kinds of row, whether the points were reused or computed again.
    EXPECT_EQ(Points(), reference);
  }
}

TEST_F(GridToMeshTest, ANegativeAdaptivityMeshesAsZeroAndIsStoredAsRead) {
  Evaluate({kPoints});
  const std::vector<Point> unadapted = Points();
  Set("mesher", "Adaptivity", 0.5);
  Evaluate({kPoints});
  // Without this check the comparison with -1 would also pass if the port were ignored.
  EXPECT_LT(Points().size(), unadapted.size());  // the adaptivity reaches the mesher

  Set("mesher", "Adaptivity", -1.0);
  TakeLog();
  Evaluate({kPoints});
  // The step from 0.5 to -1 is a change and computes once.
  EXPECT_EQ(CountLinesStartingWith(TakeLog(), 8, "[VDB][MESHER]: Stamped by="), 1);
  EXPECT_EQ(Points(), unadapted);
  Evaluate({kPoints});
  // The port still reads -1. Had the node stored the clamped 0 and compared it with the raw value,
  // it would compute again on every evaluation.
  EXPECT_EQ(CountLines(TakeLog(), 8, "[VDB][MESHER]: Data is not changed, used old positions"), 1);
}

TEST_F(GridToMeshTest, EverySettingAndTheUpstreamStampTakePartInTheChangeTest) {
  // More than one partition is needed before the ID changes to 1 below; with a single partition
  // that ID would be clamped back to 0.
  Set("mesher", "PartitionsNb", 2);
  Evaluate({kPoints});
  const struct {
    const char* node;
    const char* port;
    host::Json value;
  } changes[] = {{"mesher", "IsoVal", 0.01},         {"mesher", "Adaptivity", 0.1},
                 {"mesher", "InvertPolygons", true}, {"mesher", "PartitionsNb", 3},
                 {"mesher", "ActivePartitionID", 1}, {"sphere", "Radius", 1.5}};
  // The changes add up, so each row differs from the stored state in the port it names. The
  // sphere's radius reaches the mesher as a new upstream grid.
  for (const auto& change : changes) {
    Set(change.node, change.port, change.value);
    TakeLog();
    Evaluate({kPoints});
    EXPECT_EQ(CountLinesStartingWith(TakeLog(), 8, "[VDB][MESHER]: Stamped by="), 1) << change.port;
  }
}

TEST_F(GridToMeshTest, NoSurfaceAtTheIsoValueGivesEmptyOutputs) {
  // The second round covers the reversal of an empty polygon list.
  for (bool invert : {false, true}) {
    SCOPED_TRACE(invert);
    Set("mesher", "IsoVal", 5.0);  // beyond the narrow band
    Set("mesher", "InvertPolygons", invert);
    Evaluate({kPoints, kPolygons});
    // Both outputs are sized, to 0 elements.
    EXPECT_EQ(Shown(kPoints), host::Json::parse("[[]]"));
    EXPECT_EQ(Shown(kPolygons), host::Json::parse("[[]]"));
  }
}

TEST_F(GridToMeshTest, AFogVolumeIsMeshedAfterANotice) {
  Set("sphere", "ConvertToFogvolume", true);
  // Fog values run from 0 to 1, so the surface is taken halfway; 0 is the value of the empty space
  // outside.
  Set("mesher", "IsoVal", 0.5);
  Evaluate({kPoints, kPolygons});
  const auto log = TakeLog();
  // Two outputs are pulled but the notice is expected once, from the pull that runs the mesher.
  EXPECT_EQ(CountLines(log, 8,
                       "[VDB][MESHER]: Grid is not level set, possible incorrect result, use positive isoValue if so"),
            1)
      << LogText(log);
  EXPECT_FALSE(Points().empty());
  EXPECT_FALSE(Split(Description()).empty());
}

TEST_F(GridToMeshTest, AnEmptyInputEmptiesTheOutputAndKeepsTheCachedMesh) {
  Evaluate({kPoints, kPolygons});
  const std::vector<Point> points = Points();
  const std::vector<int> description = Description();
  ASSERT_FALSE(points.empty());

  graph().Unwire("mesher", "VDBGrid");
  TakeLog();
  Evaluate({kPoints, kPolygons});
  const auto log = TakeLog();
  // Each of the two pulls reports the empty input, and the size check below shows that nothing
  // else was logged.
  EXPECT_EQ(CountLines(log, 8, "[VDB][MESHER]: Empty grid on input"), 2) << LogText(log);
  EXPECT_EQ(log.size(), 2u) << LogText(log);
  EXPECT_EQ(Shown(kPoints), host::Json::parse("[[]]"));
  EXPECT_EQ(Shown(kPolygons), host::Json::parse("[[]]"));

  Wire("mesher", "VDBGrid", "sphere.outVDBGrid");
  Evaluate({kPoints, kPolygons});
  const auto again = TakeLog();
  // The same grid is back with its old stamp. Both pulls reuse the mesh, so the empty input
  // cleared the outputs but not the cache.
  EXPECT_EQ(CountLines(again, 8, "[VDB][MESHER]: Data is not changed, used old positions"), 1) << LogText(again);
  EXPECT_EQ(CountLines(again, 8, "[VDB][MESHER]: Data is not changed, used old indices"), 1) << LogText(again);
  EXPECT_EQ(Points(), points);
  EXPECT_EQ(Description(), description);
}

TEST_F(GridToMeshTest, AFailedMesherRunServesThePreviousMeshOnBothOutputsAndSaysSo) {
  // A level set with values that are not numbers, read from a file.
  const std::string folder = ::testing::TempDir() + "mesher_nan_" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  auto damaged = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(0.8f, openvdb::Vec3f(0.0f), 0.1f, 3.0f);
  int count = 0;
  // Values 0, 7, 14 and so on of the active voxels become NaN, which leaves the grid's topology
  // intact and lets the mesher itself find them.
  for (auto value = damaged->tree().beginValueOn(); value; ++value)
    if (count++ % 7 == 0) value.setValue(std::nanf(""));
  damaged->setName("density");  // the name GridIO reads by default
  openvdb::io::File(folder + "/nan.vdb").write({damaged});
  Add("file", "VDB_GridIO");
  Set("file", "FilePath", folder);
  Set("file", "FileName", "nan");
  Set("file", "Mode", 1);

  // A good mesh has to exist first, as it is what the failed run must fall back on.
  Evaluate({kPoints, kPolygons});
  const std::vector<Point> points = Points();
  const std::vector<int> description = Description();
  ASSERT_FALSE(points.empty());
  TakeLog();

  // The frame of the failure, then two frames without a change; the pull
  // order alternates.
  Wire("mesher", "VDBGrid", "file.outVDBGrid");
  const std::vector<std::vector<std::string>> frames = {
      {kPoints, kPolygons}, {kPolygons, kPoints}, {kPoints, kPolygons}};
  for (size_t frame = 0; frame < frames.size(); ++frame) {
    SCOPED_TRACE(frame);
    Evaluate(frames[frame]);
    const auto log = TakeLog();
    // Only the first pull after the rewiring tries the mesher. The second pull and the later
    // frames do not repeat the failed attempt.
    EXPECT_EQ(CountLinesStartingWith(log, 2, "[VDB][MESHER]: ValueError: VolumeToMesh encountered NaNs"),
              frame == 0 ? 1 : 0)
        << LogText(log);
    // An unchanged notice here would pass the old mesh off as the result for the current input.
    EXPECT_EQ(CountLinesStartingWith(log, 8, "[VDB][MESHER]: Data is not changed"), 0) << LogText(log);
    EXPECT_EQ(CountLinesStartingWith(log, 8, "[VDB][MESHER]: Stamped by="), 0) << LogText(log);
    // In frame 0 one pull logs the error and the other this warning; later both pulls log the
    // warning.
    EXPECT_EQ(CountLinesStartingWith(log, 4, "[VDB][MESHER]: The last computation failed, used old "),
              frame == 0 ? 1 : 2)
        << LogText(log);
    // The damaged sphere has radius 0.8 and the stored one radius 1, so a mesh of the new input
    // would show up here.
    EXPECT_EQ(Points(), points);
    EXPECT_EQ(Description(), description);
  }
  std::filesystem::remove_all(folder);

  // A change computes again.
  Wire("mesher", "VDBGrid", "sphere.outVDBGrid");
  Evaluate({kPoints, kPolygons});
  const auto log = TakeLog();
  EXPECT_EQ(CountLinesStartingWith(log, 8, "[VDB][MESHER]: Stamped by="), 1) << LogText(log);
  // The ordinary notice on the second pull shows that the failed state ended with the successful
  // run.
  EXPECT_EQ(CountLines(log, 8, "[VDB][MESHER]: Data is not changed, used old indices"), 1) << LogText(log);
}

// Unlike the unwired case, this node has no earlier mesh or grid to fall back on.
TEST_F(GridToMeshTest, AnInputThatNeverHadAGridGivesEmptyOutputs) {
  Add("lonely", "VDB_GridToMesh");
  Evaluate({"lonely.PointPosition", "lonely.PolygonalDesc"});
  EXPECT_EQ(Shown("lonely.PointPosition"), host::Json::parse("[[]]"));
  EXPECT_EQ(Shown("lonely.PolygonalDesc"), host::Json::parse("[[]]"));
}

TEST_F(GridToMeshTest, OtherPortIdsAreServedWithSuccessAndSilence) {
  // None of these IDs makes the mesher compute or log, though its input is wired and ready.
  for (ULONG port : {0u, 101u, 202u}) {
    EXPECT_TRUE(graph().EvaluatePortId("mesher", port).Succeeded()) << port;
    EXPECT_TRUE(TakeLog().empty()) << port;
  }
}

// Runs a whole graph file through the host instead of the fixture and judges the written OBJ file.
TEST(GridToMeshExampleTest, TheSphereObjHasEveryPointWithinHalfAVoxelOfTheRadius) {
  host::RunOptions options;
  options.echoLog = false;
  options.outFolder = ::testing::TempDir() + "sphere_mesh";
  const host::Json result =
      host::RunGraphFile(TessarinePlugin(), std::string(TESSARINE_SOURCE_DIR) + "/examples/sphere_mesh.json", options);
  // The first element of a log line is its severity; the failed mesher run above logs its error
  // with 2, so this excludes errors.
  for (const auto& line : result["frames"][0]["log"]) EXPECT_GT(line[0].get<int>(), 2) << line.dump();

  std::ifstream obj(options.outFolder + "/sphere.obj");
  ASSERT_TRUE(obj);
  const double radius = 1.0, halfVoxel = 0.05;
  int vertices = 0, faces = 0;
  std::string text;
  while (std::getline(obj, text)) {
    std::istringstream line(text);
    std::string kind;
    line >> kind;
    if (kind == "f") ++faces;
    // The whole first word is compared, so face lines, blank lines and words such as vn are
    // skipped.
    if (kind != "v") continue;
    double x, y, z;
    line >> x >> y >> z;
    ++vertices;
    EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), radius, halfVoxel) << text;
  }
  // The distance check passes trivially on a file without vertices; these bounds rule that out.
  EXPECT_GT(vertices, 100);
  EXPECT_GT(faces, 100);
}

}  // namespace
}  // namespace tessarine::testing
