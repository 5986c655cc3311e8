// OBJ files as the host reads geometry from them and writes meshes into them.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "geometry_input.h"
#include "graph_file.h"
#include "host_error.h"
#include "mesh_output.h"
#include "support/graph_fixture.h"

namespace tessarine::testing {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own, removed at its end.
class ObjFileTest : public ::testing::Test {
 protected:
  ObjFileTest() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test name and the process id keep tests apart that run at the same time in several
    // processes.
    folder_ = fs::path(::testing::TempDir()) / ("obj_" + std::string(test->name()) + "_" + std::to_string(getpid()));
    // An aborted run may have left a folder of this name behind, and its files would spoil the
    // checks of the folder's entries.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  ~ObjFileTest() override { fs::remove_all(folder_); }

  // Replaces a file of the same name. The stream is a temporary and closes before the path is
  // returned, so a reader sees the full text.
  std::string WriteText(const std::string& name, const std::string& text) const {
    const fs::path path = folder_ / name;
    std::ofstream(path) << text;
    return path.string();
  }

  static std::string ReadText(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // The message of the HostError that reading the file throws; empty when none.
  static std::string ReadError(const std::string& path) {
    try {
      host::ReadObjFile(path);
    } catch (const host::HostError& error) {
      return error.what();
    }
    return "";
  }

  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    // The order of a directory iteration is unspecified; sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path folder_;
};

// The corners of a unit square, shared by many tests below. Faces count points from 1, the
// triangles read from them count from 0.
constexpr const char* kFourPoints = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

TEST_F(ObjFileTest, FacesBecomeFansOfTrianglesOverThePointsRead) {
  // A face of n corners becomes n - 2 triangles that share its first corner: 1 2 3 4 gives 0 1 2
  // and 0 2 3. Negative indices depend on where the face stands. After four points -4 is point 0;
  // after the fifth, -1 is point 4, so -1 -2 -3 gives 4 3 2.
  const struct {
    const char* name;
    std::string text;
    std::vector<LONG> triangles;
  } cases[] = {
      {"a triangle and a quad", std::string(kFourPoints) + "f 1 2 3\nf 1 2 3 4\n", {0, 1, 2, 0, 1, 2, 0, 2, 3}},
      {"an n-gon", "v 0 0 0\nv 1 0 0\nv 2 1 0\nv 1 2 0\nv 0 1 0\nf 1 2 3 4 5\n", {0, 1, 2, 0, 2, 3, 0, 3, 4}},
      {"negative indices count back from the last point read",
       std::string(kFourPoints) + "f -4 -3 -2\nv 5 5 5\nf -1 -2 -3\n", {0, 1, 2, 4, 3, 2}},
      {"texture and normal indices", std::string(kFourPoints) + "vt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\nf 1//1 3//1 4//1\nf 2/1 3/1 4/1\n",
       {0, 1, 2, 0, 2, 3, 1, 2, 3}},
      {"comments, blank lines, groups and materials",
       "# a comment\n\nmtllib none.mtl\no thing\nv 0 0 0\nv 1 0 0\r\nv 0 1 0\ng part\nusemtl red\ns 1\n  f 1 2 3\n",
       {0, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const XSIHost::GeometryData geometry = host::ReadObjFile(WriteText("mesh.obj", c.text));
    EXPECT_EQ(geometry.triangles, c.triangles);
    EXPECT_EQ(geometry.type, XSI::CICEGeometry::siMeshSurfaceType);
  }
  // Points without faces are valid input and give an empty triangle list. The coordinates chosen
  // are exact in binary, so they can be compared without a tolerance.
  const XSIHost::GeometryData geometry = host::ReadObjFile(WriteText("mesh.obj", "v 0.5 -2500 7.25\nv 1 2 3\n"));
  EXPECT_EQ(geometry.points, (std::vector<double>{0.5, -2500, 7.25, 1, 2, 3}));
  EXPECT_TRUE(geometry.triangles.empty());
}

TEST_F(ObjFileTest, AMalformedFaceIsAnErrorNamingItsLine) {
  // Four points, one good face and a comment fill six lines. The comment line shows that skipped
  // lines are counted as well.
  const std::string before = std::string(kFourPoints) + "f 1 2 3\n# the next face is line 7\n";
  // With four points, 9 lies past the end and -5 before the start. A zero index and one that is
  // not a number share a message.
  const struct {
    const char* face;
    const char* message;  // after "<path>: "
  } cases[] = {
      {"f 1 2", "line 7: a face needs three corners"},
      {"f 1 2 9", "line 7: a face refers to a point that does not exist"},
      {"f -5 1 2", "line 7: a face refers to a point that does not exist"},
      {"f 1 0 2", "Failed parse `f' line(e.g. zero value for face index. line 7.)"},
      {"f 1 x 2", "Failed parse `f' line(e.g. zero value for face index. line 7.)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.face);
    // A good face follows the bad one: the reader must give up on the whole file and not skip the
    // line.
    const std::string path = WriteText("bad.obj", before + c.face + "\nf 2 3 4\n");
    EXPECT_EQ(ReadError(path), path + ": " + c.message);
  }
}

TEST_F(ObjFileTest, APathThatIsNotAReadableRegularFileIsRefused) {
  // Opening a pipe for reading waits until someone writes to it. The kind of file therefore has to
  // be checked before it is opened, or this test would hang.
  const fs::path fifo = folder_ / "pipe.obj";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(folder_ / "folder.obj");
  EXPECT_EQ(ReadError((folder_ / "folder.obj").string()), (folder_ / "folder.obj").string() + ": not a regular file");
  EXPECT_EQ(ReadError(fifo.string()), fifo.string() + ": not a regular file");
  EXPECT_EQ(ReadError((folder_ / "missing.obj").string()), (folder_ / "missing.obj").string() + ": no such file");

  // In a graph file the error names the port that gives the path.
  const host::Json graph = {
      {"nodes", {{"volume", {{"type", "VDB_MeshToGrid"}, {"ports", {{"geometry", {{"obj", "folder.obj"}}}}}}}}}};
  host::RunOptions options;
  options.echoLog = false;
  try {
    host::RunGraph(TessarinePlugin(), graph, "graph.json", folder_.string(), options);
    ADD_FAILURE() << "no error";
  } catch (const host::HostError& error) {
    EXPECT_EQ(std::string(error.what()), "graph.json: nodes.volume.ports.geometry: " +
                                             (folder_ / "folder.obj").string() + ": not a regular file");
  }
}

TEST_F(ObjFileTest, WhileACacheLivesAnUnchangedFileIsParsedOnce) {
  const std::string path = WriteText("mesh.obj", std::string(kFourPoints) + "f 1 2 3\n");
  const auto written = fs::last_write_time(path);
  // Other faces of the same length, the modification time put back.
  auto rewrite = [&] {
    // The stream is closed at the end of this statement, before the time is put back; a later
    // flush would change the time again. With length and time equal, the new content cannot be
    // told from the old by looking at the file's attributes.
    std::ofstream(path) << kFourPoints << "f 2 3 4\n";
    fs::last_write_time(path, written);
  };
  {
    // The cache works by existing: ReadObjFile is not given it, and the end of this block ends its
    // effect.
    const host::ObjFileCache cache;
    EXPECT_EQ(host::ReadObjFile(path).triangles, (std::vector<LONG>{0, 1, 2}));
    rewrite();
    // The file now holds the face 2 3 4, yet the old triangle is expected. That proves the second
    // read did not parse.
    EXPECT_EQ(host::ReadObjFile(path).triangles, (std::vector<LONG>{0, 1, 2}));
    // A changed time alone, with the length still the same, must cause a new parse.
    fs::last_write_time(path, written + std::chrono::seconds(1));
    EXPECT_EQ(host::ReadObjFile(path).triangles, (std::vector<LONG>{1, 2, 3}));
  }
  // Without a cache every read parses the file.
  std::ofstream(path) << kFourPoints << "f 1 2 3\n";
  EXPECT_EQ(host::ReadObjFile(path).triangles, (std::vector<LONG>{0, 1, 2}));
  // The same rewrite that stayed hidden while the cache lived is now seen at once.
  rewrite();
  EXPECT_EQ(host::ReadObjFile(path).triangles, (std::vector<LONG>{1, 2, 3}));
}

// ---------------------------------------------------------------- writing

// Array outputs as GridToMesh makes them: points and a polygon description.
XSIHost::PortData PointsOutput(const std::vector<float>& xyz) {
  XSIHost::PortData data;
  data.type = XSI::siICENodeDataVector3;
  data.structure = XSI::siICENodeStructureArray;
  data.present = true;
  data.elementCount = 1;
  XSIHost::Cell cell;
  cell.count = static_cast<ULONG>(xyz.size() / 3);
  cell.resized = true;
  cell.bytes.resize(xyz.size() * sizeof(float));
  std::memcpy(cell.bytes.data(), xyz.data(), cell.bytes.size());
  data.cells.push_back(cell);
  return data;
}

// The description is one flat list of point indices counted from 0, with -2 after the last corner
// of each polygon. Here the cell's count is the number of entries, terminators included.
XSIHost::PortData PolygonsOutput(const std::vector<LONG>& description) {
  XSIHost::PortData data;
  data.type = XSI::siICENodeDataLong;
  data.structure = XSI::siICENodeStructureArray;
  data.present = true;
  data.elementCount = 1;
  XSIHost::Cell cell;
  cell.count = static_cast<ULONG>(description.size());
  cell.resized = true;
  cell.bytes.resize(description.size() * sizeof(LONG));
  std::memcpy(cell.bytes.data(), description.data(), cell.bytes.size());
  data.cells.push_back(cell);
  return data;
}

// A quad whose last point has the x value 0.1, which binary floats cannot hold exactly. It tests
// how the writer chooses its digits.
const std::vector<float> kQuadPoints = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0.1f, 1, 0};

TEST_F(ObjFileTest, AWrittenMeshReadsBackAsTheSamePointsAndPolygons) {
  // The folder "out" does not exist yet, so the writer has to create it.
  const fs::path path = folder_ / "out" / "mesh.obj";
  // A quad and a triangle with reversed corners: 0 1 2 3 becomes "f 1 2 3 4" and 2 1 0 becomes "f
  // 3 2 1", so the winding is kept. On reading, the quad comes back as two triangles.
  host::WriteObjFile(path.string(), PointsOutput(kQuadPoints), PolygonsOutput({0, 1, 2, 3, -2, 2, 1, 0, -2}));
  EXPECT_EQ(ReadText(path), "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0.1 1 0\nf 1 2 3 4\nf 3 2 1\n");
  const XSIHost::GeometryData read = host::ReadObjFile(path.string());
  EXPECT_EQ(read.triangles, (std::vector<LONG>{0, 1, 2, 0, 2, 3, 2, 1, 0}));
  // Entry 9 is the x of the fourth point. It was read as a double from the text 0.1, which differs
  // from the float 0.1 until it is narrowed again.
  EXPECT_EQ(static_cast<float>(read.points[9]), 0.1f);
}

TEST_F(ObjFileTest, AFailedWriteKeepsThePreviousFileAndLeavesNoPartOfTheNewOne) {
  const std::string path = WriteText("mesh.obj", "previous\n");
  // A polygon that refers to a point that does not exist.
  EXPECT_THROW(host::WriteObjFile(path, PointsOutput(kQuadPoints), PolygonsOutput({0, 1, 7, -2})), host::HostError);
  EXPECT_EQ(ReadText(path), "previous\n");
  // Nothing but the old file may remain, so a temporary file of the writer would fail the test as
  // well.
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"mesh.obj"});

  // A full disk, stood in for by a limit on the size of files.
  std::vector<float> many;
  // With 20000 points the text is far longer than the limit of 4096 bytes set below, so the write
  // must fail partway.
  for (int i = 0; i < 20000; ++i) many.insert(many.end(), {0.123456f * i, 1.5f, -2.25f});
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write call returns an error that the writer can report.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = saved;
  // Lowering just the soft limit allows the process to raise it again afterwards.
  limit.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  // The limit holds for the whole process. The outcome is kept in a flag so that limit and handler
  // are restored before the expectations run, whose own output could otherwise be cut off.
  bool threw = false;
  try {
    host::WriteObjFile(path, PointsOutput(many), PolygonsOutput({0, 1, 2, -2}));
  } catch (const host::HostError&) {
    threw = true;
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_TRUE(threw);
  EXPECT_EQ(ReadText(path), "previous\n");
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"mesh.obj"});
}

TEST_F(ObjFileTest, AMeshOutputThatCannotBeWrittenIsAnErrorNamingItsEntry) {
  // A folder occupies the target path, so a file cannot be put in its place.
  fs::create_directories(folder_ / "taken.obj");
  const host::Json graph = {
      {"nodes",
       {{"sphere", {{"type", "VDB_Platonic"}, {"ports", {{"ConvertToFogvolume", false}}}}},
        {"mesher", {{"type", "VDB_GridToMesh"}, {"ports", {{"VDBGrid", "@sphere.outVDBGrid"}, {"IsoVal", 0.0}}}}}}},
      {"obj", {{{"points", "mesher.PointPosition"}, {"polygons", "mesher.PolygonalDesc"}, {"path", "taken.obj"}}}}};
  host::RunOptions options;
  options.echoLog = false;
  options.outFolder = folder_.string();
  try {
    host::RunGraph(TessarinePlugin(), graph, "graph.json", folder_.string(), options);
    ADD_FAILURE() << "no error";
  } catch (const host::HostError& error) {
    // Just the start is compared, since the text after the path is left open. The entry is named
    // by its index in the obj list.
    EXPECT_EQ(std::string(error.what()).rfind("graph.json: obj[0]: cannot write " + (folder_ / "taken.obj").string(), 0),
              0u)
        << error.what();
  }
  // The failed write leaves neither a partial file nor a changed folder.
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"taken.obj"});
  EXPECT_TRUE(fs::is_directory(folder_ / "taken.obj"));
}

TEST_F(ObjFileTest, AMeshOutputIsWrittenAgainOnlyWhenItsMeshChanged) {
  const std::string path = (folder_ / "mesh.obj").string();
  // The writer remembers what it wrote across calls, and Write returns whether it wrote this time.
  host::MeshFileWriter writer;
  EXPECT_TRUE(writer.Write(path, PointsOutput(kQuadPoints), PolygonsOutput({0, 1, 2, -2})));
  ASSERT_TRUE(fs::exists(path));
  // The file is gone: an unchanged mesh does not write it again.
  fs::remove(path);
  EXPECT_FALSE(writer.Write(path, PointsOutput(kQuadPoints), PolygonsOutput({0, 1, 2, -2})));
  EXPECT_FALSE(fs::exists(path));
  // Other polygons, other points, another path: written.
  EXPECT_TRUE(writer.Write(path, PointsOutput(kQuadPoints), PolygonsOutput({0, 1, 2, 3, -2})));
  EXPECT_EQ(ReadText(path), "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0.1 1 0\nf 1 2 3 4\n");
  // Moving one coordinate while the polygons stay the same shows that the points are compared too.
  std::vector<float> moved = kQuadPoints;
  moved[0] = 0.5f;
  EXPECT_TRUE(writer.Write(path, PointsOutput(moved), PolygonsOutput({0, 1, 2, 3, -2})));
  EXPECT_EQ(ReadText(path).substr(0, 10), "v 0.5 0 0\n");
  const std::string other = (folder_ / "other.obj").string();
  // The mesh is the one just written; the new path alone requires a write.
  EXPECT_TRUE(writer.Write(other, PointsOutput(moved), PolygonsOutput({0, 1, 2, 3, -2})));
  EXPECT_TRUE(fs::exists(other));
}

}  // namespace
}  // namespace tessarine::testing
