// GridIO in a graph: pass-through, reading one grid of a .vdb file, writing
// the input grid to one.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/damaged_files.h"
#include "support/graph_fixture.h"
#include "support/sample_grids.h"

namespace tessarine::testing {
namespace {

namespace fs = std::filesystem;

// Severities the tests look for in the log: refusals and IoError lines come as kWarning, while the
// Readed, Writed, Done and empty-input lines come as kInfo.
constexpr int kWarning = 4;
constexpr int kInfo = 8;

// An environment variable set for the time of a test.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
  ~ScopedEnvironment() { ::unsetenv(name_); }

 private:
  // Only the pointer is kept, and the destructor reads it again, so the name must outlive the
  // object; a string literal does.
  const char* name_;
};

// A Platonic sphere wired into a GridIO node, and a folder of the test's own
// that "[Project Path]" stands for.
class GridIOTest : public GraphTest {
 protected:
  GridIOTest() {
    // The test's name and the process id go into the folder name, so tests running at the same
    // time in separate processes do not share files. The folder is removed first because an
    // earlier run with the same id may have left one behind.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::path(::testing::TempDir()) /
              ("gridio_" + std::string(test->name()) + "_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // The first entry is what "[Project Path]" resolves to. Both entries appear in the node's
    // default path, which ends up as folder_/VDB_Grids/Shot.
    XSIHost::SetPathSettings({folder_.wstring(), L"Shot"});

    Add("sphere", "VDB_Platonic");
    Set("sphere", "Radius", 0.5);
    Add("io", "VDB_GridIO");
    Wire("io", "inVDBGrid", "sphere.outVDBGrid");
    // Together with FileName this makes folder_/grids.vdb the node's file, since the node adds the
    // extension itself. Mode, GridName and Frame stay at their defaults until a test sets them.
    Set("io", "FilePath", "[Project Path]");
    Set("io", "FileName", "grids");
    // Drops whatever was logged while the graph was built.
    TakeLog();
  }
  ~GridIOTest() override { fs::remove_all(folder_); }

  fs::path File(const std::string& name) const { return folder_ / name; }

  // Writes through the library and not through the node, so read tests do not depend on the node's
  // own write mode.
  static void WriteFile(const fs::path& path, const openvdb::GridPtrVec& grids) {
    openvdb::io::File file(path.string());
    file.write(grids);
    file.close();
  }

  static openvdb::GridPtrVec ReadFile(const fs::path& path) {
    openvdb::io::File file(path.string());
    // The false turns delayed loading off, so every voxel is in memory before the file is closed.
    // Tests may then overwrite or delete the file and still compare the grids returned here.
    file.open(false);
    openvdb::GridPtrVec grids = *file.getGrids();
    file.close();
    return grids;
  }

  // A float grid of that name with one active voxel holding `value`.
  static openvdb::GridBase::Ptr FloatGrid(const std::string& name, float value) {
    auto grid = openvdb::FloatGrid::create(0.0f);
    grid->setName(name);
    // setValue also makes the voxel active. The background is 0, so a test value other than 0 can
    // only come from this voxel.
    grid->tree().setValue(openvdb::Coord(1, 2, 3), value);
    return grid;
  }

  // The value FloatGrid set; NaN when there is no float grid.
  static float ValueOf(const openvdb::GridBase::Ptr& grid) {
    // The cast gives null for a null pointer as well as for a grid of another type. The failure is
    // recorded here, and the NaN makes a caller's float comparison fail too, because NaN equals
    // nothing.
    const auto floats = openvdb::gridPtrCast<openvdb::FloatGrid>(grid);
    if (!floats) {
      ADD_FAILURE() << "no float grid";
      return std::nanf("");
    }
    return floats->tree().getValue(openvdb::Coord(1, 2, 3));
  }

  // The GRIDIO lines of one evaluation of the node's output.
  std::vector<host::LogLine> EvaluateIO() {
    // Lines left over from earlier steps are thrown away, so the result holds this evaluation
    // alone and tests can check its exact size.
    TakeLog();
    Evaluate({"io.outVDBGrid"});
    std::vector<host::LogLine> lines;
    // rfind with position 0 matches only at the start of the text. The "[VDB]:" prefix is kept
    // beside the node's own because the warning about a node's own grid on its input is logged
    // under it.
    for (const auto& line : TakeLog())
      if (line.text.rfind("[VDB][GRIDIO]", 0) == 0 || line.text.rfind("[VDB]:", 0) == 0) lines.push_back(line);
    return lines;
  }

  // The bytes of element 0 of an output; empty when it has no data or no element.
  std::vector<unsigned char> ElementOf(const std::string& id, const std::string& port) {
    // The bytes stand for the grid reference a consumer would follow. Equal bytes on the io and
    // sphere outputs therefore show that the node handed on the input itself and not a copy.
    const XSIHost::PortData* data = graph().Output(id, port);
    if (!data || !data->present || data->cells.empty()) return {};
    return data->cells.front().bytes;
  }

  fs::path folder_;
};

// ---------------------------------------------------------------- modes

TEST_F(GridIOTest, ModeIsClampedToPassThroughReadOrWrite) {
  WriteFile(File("grids.vdb"), {FloatGrid("density", 4.0f)});
  // Modes outside 0 to 2 go to the nearest end: -1 acts as 0 and passes the input on, 7 acts as 2
  // and writes. Only "grids" exists as a file beforehand; the out_ names must appear for the
  // writing modes and stay absent for the others.
  enum class Acts { PassesOn, Reads, Writes };
  const struct {
    int mode;
    Acts acts;
    const char* fileName;  // a fresh one for each file mode, so that it acts
  } cases[] = {{-1, Acts::PassesOn, "out_a"}, {0, Acts::PassesOn, "out_b"}, {1, Acts::Reads, "grids"},
               {2, Acts::Writes, "out_c"},    {7, Acts::Writes, "out_d"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Set("io", "Mode", c.mode);
    Set("io", "FileName", c.fileName);
    const auto log = EvaluateIO();
    EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][GRIDIO]: Readed at="), c.acts == Acts::Reads ? 1 : 0)
        << LogText(log);
    EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][GRIDIO]: Writed at="), c.acts == Acts::Writes ? 1 : 0)
        << LogText(log);
    if (c.acts == Acts::Reads) {
      EXPECT_FLOAT_EQ(ValueOf(Grid("io.outVDBGrid")), 4.0f);
      // The check below does not hold for read mode, whose output is the node's own grid and not
      // the sphere's.
      continue;
    }
    // Consumers reach the sphere's own record.
    EXPECT_EQ(ElementOf("io", "outVDBGrid"), ElementOf("sphere", "outVDBGrid"));
    EXPECT_EQ(fs::exists(File(std::string(c.fileName) + ".vdb")), c.acts == Acts::Writes);
    if (c.acts == Acts::PassesOn) {
      EXPECT_TRUE(log.empty()) << LogText(log);
    }
  }
}

TEST_F(GridIOTest, PassThroughOfAnUnconnectedInputHandsOnNoData) {
  graph().Unwire("io", "inVDBGrid");
  EXPECT_TRUE(EvaluateIO().empty());
  const XSIHost::PortData* output = graph().Output("io", "outVDBGrid");
  ASSERT_TRUE(output);
  // Pass-through without a wire leaves the whole output without data. Write mode differs: there
  // the output keeps one element, with no bytes in it.
  EXPECT_FALSE(output->present);
  EXPECT_EQ(Grid("io.outVDBGrid"), nullptr);
}

// ---------------------------------------------------------------- the path

TEST_F(GridIOTest, DefaultPathIsTheProjectsGridFolderOfTheSceneWithAPaddedFrame) {
  // Null takes the fixture's values off both ports, so the node's default path and file name
  // apply.
  Set("io", "FilePath", nullptr);
  Set("io", "FileName", nullptr);
  Set("io", "Frame", 12);
  Set("io", "Mode", 2);
  // The folder has to exist before the evaluation, since the node does not create missing folders;
  // a write into one fails. Frame 12 is padded to four digits, giving VDBGrids0012.vdb.
  fs::create_directories(folder_ / "VDB_Grids" / "Shot");
  const auto log = EvaluateIO();
  ASSERT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][GRIDIO]: Writed at="), 1) << LogText(log);
  const fs::path expected = folder_ / "VDB_Grids" / "Shot" / "VDBGrids0012.vdb";
  ASSERT_TRUE(fs::exists(expected));
  const auto grids = ReadFile(expected);
  ASSERT_EQ(grids.size(), 1u);
  EXPECT_EQ(grids[0]->getName(), "density");  // the default "GridName", written under override
}

// ---------------------------------------------------------------- read mode

TEST_F(GridIOTest, ReadsTheGridOfEachValueTypeAsTheFileHoldsIt) {
  // Every standard value type; string grids are not read back (see below).
  openvdb::GridPtrVec grids;
  for (const std::string& valueType : SampleValueTypes()) {
    if (valueType == "string") continue;
    auto grid = MakeSampleGrid(valueType);
    // All samples go into one file, so each needs a name of its own for GridName to pick it out.
    grid->setName("sample_" + valueType);
    grids.push_back(grid);
  }
  WriteFile(File("grids.vdb"), grids);
  Set("io", "Mode", 1);
  for (const auto& expected : grids) {
    SCOPED_TRACE(expected->getName());
    // Only the grid name changes between rounds, while path and file stay the same. In read mode
    // that alone must cause a new read, whereas in write mode a changed name does not cause a
    // write.
    Set("io", "GridName", expected->getName());
    const auto log = EvaluateIO();
    ASSERT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][GRIDIO]: Readed at="), 1) << LogText(log);
    const auto grid = Grid("io.outVDBGrid");
    ASSERT_TRUE(grid);
    EXPECT_TRUE(SameGrid(*grid, *expected));
  }
}

TEST_F(GridIOTest, ReadModeReadsOnceAndThenOnlyPublishesItsRecord) {
  WriteFile(File("grids.vdb"), {FloatGrid("density", 3.0f)});
  Set("io", "Mode", 1);
  auto log = EvaluateIO();
  ASSERT_EQ(log.size(), 2u) << LogText(log);
  // The pointer is kept so that the second evaluation can be shown to publish the same record
  // object and not a new one with equal contents.
  const auto* record = Record("io.outVDBGrid");
  ASSERT_TRUE(record && record->grid);
  // The stamp is unsigned, but the node logs it as a signed 32-bit number, so the expected text
  // needs the same cast: a stamp of 4294967295 would be logged as -1.
  EXPECT_EQ(log[0].text, "[VDB][GRIDIO]: Readed at=" + std::to_string(static_cast<std::int32_t>(record->stamp)));
  EXPECT_EQ(log[1].severity, kInfo);
  EXPECT_EQ(log[1].text.rfind("[VDB][GRIDIO]: Done in=", 0), 0u);
  const auto grid = record->grid;
  const std::uint32_t stamp = record->stamp;
  // Reading gives the node a grid of its own, even though the sphere is still wired to its input.
  EXPECT_NE(grid, Grid("sphere.outVDBGrid"));

  // Unchanged ports and an unchanged file read nothing.
  log = EvaluateIO();
  EXPECT_TRUE(log.empty()) << LogText(log);
  ASSERT_EQ(Record("io.outVDBGrid"), record);
  EXPECT_EQ(record->grid, grid);
  EXPECT_EQ(record->stamp, stamp);
  EXPECT_FLOAT_EQ(ValueOf(record->grid), 3.0f);
}

TEST_F(GridIOTest, AFileRewrittenBetweenFramesIsReadAgain) {
  // A writer and a reader of one path; the writer rewrites it each frame.
  Add("reader", "VDB_GridIO");
  // The reader has no wire to the writer; the two share nothing but the path of cache.vdb.
  Set("reader", "FilePath", "[Project Path]");
  Set("reader", "FileName", "cache");
  Set("reader", "Mode", 1);
  Set("io", "FileName", "cache");
  Set("io", "Mode", 2);
  std::uint32_t previousStamp = 0;
  for (double radius : {0.3, 0.5, 0.8}) {
    SCOPED_TRACE(radius);
    Set("sphere", "Radius", radius);
    TakeLog();
    // The writer is named first, because no wire tells the graph that the reader depends on it.
    // The reader must find this round's file, not the one from the round before.
    Evaluate({"io.outVDBGrid", "reader.outVDBGrid"});
    const auto log = TakeLog();
    EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][GRIDIO]: Writed at="), 1) << LogText(log);
    EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][GRIDIO]: Readed at="), 1) << LogText(log);
    const auto read = Grid("reader.outVDBGrid");
    ASSERT_TRUE(read);
    // Each radius gives a different sphere, so equal voxel counts show that the file just written
    // was read.
    EXPECT_EQ(read->activeVoxelCount(), Grid("sphere.outVDBGrid")->activeVoxelCount());
    // The stamp has to move with each read, as it is what tells nodes further down that the grid
    // changed. Starting from 0, the first round also checks that the first stamp is not 0.
    EXPECT_NE(Record("reader.outVDBGrid")->stamp, previousStamp);
    previousStamp = Record("reader.outVDBGrid")->stamp;
  }
}

TEST_F(GridIOTest, AFileIsReadAgainOnlyWhenItsSizeOrModificationTimeChanged) {
  // Uncompressed, grids of one voxel differ in their value's bytes alone.
  const auto writeUncompressed = [](const fs::path& path, float value) {
    openvdb::io::File file(path.string());
    // Compression could make the size depend on the value. Without it, files holding 3.0 and 5.0
    // have the same length, which the same-size cases need.
    file.setCompression(openvdb::io::COMPRESS_NONE);
    file.write(openvdb::GridPtrVec{FloatGrid("density", value)});
  };
  // The first case overwrites the opening bytes in place, as a stream opened for both reading and
  // writing does not truncate. The file is then no longer a valid grid file, but size and time are
  // as before, so the node must keep its grid and log nothing.
  enum class Then { NotOpened, ReadAgain, FailsAndDropsTheGrid };
  const struct {
    const char* name;
    std::function<void(const fs::path&)> rewrite;
    bool sameSize;
    bool keepTime;  // the modification time put back as it was
    Then then;
  } cases[] = {
      {"other bytes of the same size at the same time",
       [](const fs::path& path) { std::fstream(path, std::ios::binary | std::ios::in | std::ios::out) << "not a grid"; },
       true, true, Then::NotOpened},
      {"another grid of the same size at a later time", [&](const fs::path& path) { writeUncompressed(path, 5.0f); },
       true, false, Then::ReadAgain},
      {"a larger file at the same time",
       [](const fs::path& path) { WriteFile(path, {FloatGrid("density", 5.0f), FloatGrid("other", 1.0f)}); }, false,
       true, Then::ReadAgain},
      {"damaged at a later time", [](const fs::path& path) { std::ofstream(path) << "not a grid file"; }, false,
       false, Then::FailsAndDropsTheGrid},
  };
  Set("io", "Mode", 1);
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new file, so the first evaluation always reads and no case depends on what
    // the one before left in the node.
    const std::string fileName = "case" + std::to_string(index++);
    const fs::path path = File(fileName + ".vdb");
    writeUncompressed(path, 3.0f);
    Set("io", "FileName", fileName);
    ASSERT_EQ(CountLinesStartingWith(EvaluateIO(), kInfo, "[VDB][GRIDIO]: Readed at="), 1);
    const auto grid = Grid("io.outVDBGrid");
    const std::uint32_t stamp = Record("io.outVDBGrid")->stamp;
    const auto size = fs::file_size(path);
    const auto time = fs::last_write_time(path);
    c.rewrite(path);
    // Rewriting moves the modification time by itself, so it is set by hand: back to the old
    // value, or two seconds past it. Counting from the old time keeps the test free of the clock
    // and of file systems with coarse times.
    fs::last_write_time(path, c.keepTime ? time : time + std::chrono::seconds(2));
    // Guards the table itself: a case whose rewrite did not give the size it claims would test
    // something else.
    ASSERT_EQ(fs::file_size(path) == size, c.sameSize);

    const auto log = EvaluateIO();
    switch (c.then) {
      // Had the node opened the file, the overwritten header would have given an IoError and cost
      // it the grid.
      case Then::NotOpened:
        EXPECT_TRUE(log.empty()) << LogText(log);
        EXPECT_EQ(Grid("io.outVDBGrid"), grid);
        EXPECT_EQ(Record("io.outVDBGrid")->stamp, stamp);
        break;
      case Then::ReadAgain:
        EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][GRIDIO]: Readed at="), 1) << LogText(log);
        EXPECT_FLOAT_EQ(ValueOf(Grid("io.outVDBGrid")), 5.0f);
        EXPECT_NE(Record("io.outVDBGrid")->stamp, stamp);
        break;
      case Then::FailsAndDropsTheGrid:
        EXPECT_EQ(CountLinesStartingWith(log, kWarning, "[VDB][GRIDIO]: IoError: "), 1) << LogText(log);
        EXPECT_EQ(Grid("io.outVDBGrid"), nullptr);
        // A failed read drops the grid but leaves the stamp alone; only a successful read gives a
        // new one.
        EXPECT_EQ(Record("io.outVDBGrid")->stamp, stamp);
        break;
    }
    // Read or not, the next evaluation finds the file as it was last seen.
    const auto next = EvaluateIO();
    EXPECT_TRUE(next.empty()) << LogText(next);
  }
}

// ---------------------------------------------------------------- write mode

TEST_F(GridIOTest, WritesTheInputUnderTheOverrideNameAndLeavesItsNameAlone) {
  Set("io", "Mode", 2);
  // "$F" stands for the frame in a file name but is plain text in a grid name. With frame 4 the
  // name must stay "fog$F" and not become "fog4".
  Set("io", "GridName", "fog$F");
  Set("io", "Frame", 4);
  const auto log = EvaluateIO();
  const auto* sphere = Record("sphere.outVDBGrid");
  ASSERT_TRUE(sphere && sphere->grid);
  ASSERT_EQ(log.size(), 2u) << LogText(log);
  // The logged stamp is the input's. Writing makes no new grid, so the node has no stamp of its
  // own to report.
  EXPECT_EQ(log[0].text, "[VDB][GRIDIO]: Writed at=" + std::to_string(static_cast<std::int32_t>(sphere->stamp)));
  EXPECT_EQ(log[1].text.rfind("[VDB][GRIDIO]: Done in=", 0), 0u);

  // The sphere's grid is shared with its other consumers, so the override name may appear in the
  // file but not on the live grid.
  EXPECT_EQ(sphere->grid->getName(), "PlatonicSphere");
  EXPECT_EQ(ElementOf("io", "outVDBGrid"), ElementOf("sphere", "outVDBGrid"));
  const auto grids = ReadFile(File("grids.vdb"));
  ASSERT_EQ(grids.size(), 1u);
  EXPECT_EQ(grids[0]->getName(), "fog$F");  // the name as typed
  // The rename is done on a deep copy for the same reason; setting it on the sphere's grid would
  // change the input under the node.
  auto renamed = sphere->grid->deepCopyGrid();
  renamed->setName("fog$F");
  EXPECT_TRUE(SameGrid(*grids[0], *renamed));
}

TEST_F(GridIOTest, WithoutOverrideTheGridKeepsItsNameInTheFile) {
  Set("io", "Mode", 2);
  Set("io", "OverrideNameOnWriting", false);
  EvaluateIO();
  const auto grids = ReadFile(File("grids.vdb"));
  ASSERT_EQ(grids.size(), 1u);
  EXPECT_EQ(grids[0]->getName(), "PlatonicSphere");
}

TEST_F(GridIOTest, WriteModeWritesAgainOnlyWhenPathOverrideFrameOrUpstreamStampChange) {
  Set("io", "Mode", 2);
  // With "$F" in the file name, a new frame gives a new path as well.
  Set("io", "FileName", "grids$F");
  EvaluateIO();
  // The changes add up: each stays set for the rows after it. "[Project Path]/." names the same
  // folder as before, yet it causes a write because the path is compared as text. The new radius
  // reaches the node only as a new stamp on its input.
  const struct {
    const char* node;
    const char* port;
    host::Json value;
    bool writes;
  } changes[] = {
      {"io", "GridName", "other", false},
      {"io", "FilePath", "[Project Path]/.", true},
      {"io", "OverrideNameOnWriting", false, true},
      {"io", "Frame", 3, true},
      {"sphere", "Radius", 0.75, true},
      {"io", "Mode", 1, false},  // reads the file just written
      {"io", "Mode", 2, true},   // back from read mode: the stored mode differs
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(std::string(change.node) + "." + change.port + "=" + change.value.dump());
    Set(change.node, change.port, change.value);
    const auto log = EvaluateIO();
    EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][GRIDIO]: Writed at="), change.writes ? 1 : 0)
        << LogText(log);
  }
}

TEST_F(GridIOTest, AFailedWriteWarnsHandsTheInputOnAndIsNotRepeated) {
  Set("io", "Mode", 2);
  Set("io", "FilePath", "[Project Path]/missing");
  // The second round changes nothing, so it must be silent: a failed write counts as done for
  // these settings and is not tried again on each evaluation.
  for (int evaluation = 0; evaluation < 2; ++evaluation) {
    const auto log = EvaluateIO();
    EXPECT_EQ(CountLinesStartingWith(log, kWarning, "[VDB][GRIDIO]: IoError: "), evaluation == 0 ? 1 : 0)
        << LogText(log);
    // The warning is the only line; a failed write logs no Done line.
    EXPECT_EQ(log.size(), evaluation == 0 ? 1u : 0u) << LogText(log);
    EXPECT_EQ(ElementOf("io", "outVDBGrid"), ElementOf("sphere", "outVDBGrid"));
    EXPECT_EQ(Grid("sphere.outVDBGrid")->getName(), "PlatonicSphere");
  }
  EXPECT_FALSE(fs::exists(folder_ / "missing"));
}

TEST_F(GridIOTest, AFolderWhoseTokensCannotBeResolvedIsNeitherWrittenNorRead) {
  // The host resolves an unknown token to an empty folder; the file name alone
  // must not become a file at the root of the file system or beside the host.
  Set("io", "FilePath", "[No Such Token]/grids");
  Set("io", "FileName", "tessarine_unresolved_$F4");
  // Both modes must give the warning once and nothing more. Writing still hands the input on,
  // while reading has no grid to give.
  for (const int mode : {2, 1}) {
    SCOPED_TRACE(mode);
    Set("io", "Mode", mode);
    const auto log = EvaluateIO();
    EXPECT_EQ(CountLinesStartingWith(log, kWarning, "[VDB][GRIDIO]: Unable to resolve the folder"), 1)
        << LogText(log);
    EXPECT_EQ(log.size(), 1u) << LogText(log);
    if (mode == 2) EXPECT_EQ(ElementOf("io", "outVDBGrid"), ElementOf("sphere", "outVDBGrid"));
    else EXPECT_FALSE(Grid("io.outVDBGrid"));
  }
  // "$F4" pads the frame to four digits, so 0001 belongs to frame 1. An empty folder joined with a
  // slash would give the root path, and without one a path in the working directory, which the
  // next line checks.
  EXPECT_FALSE(fs::exists("/tessarine_unresolved_0001.vdb"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "tessarine_unresolved_0001.vdb"));
}

TEST_F(GridIOTest, WriteModeWithAnEmptyInputWritesNoOutput) {
  graph().Unwire("io", "inVDBGrid");
  Set("io", "Mode", 2);
  const auto log = EvaluateIO();
  ASSERT_EQ(log.size(), 1u) << LogText(log);
  EXPECT_EQ(log[0].severity, kInfo);
  EXPECT_EQ(log[0].text, "[VDB][GRIDIO]: Empty grid on input");
  const XSIHost::PortData* output = graph().Output("io", "outVDBGrid");
  ASSERT_TRUE(output);
  // The element exists but is empty, so a consumer sees one element without a grid, not a missing
  // output.
  ASSERT_EQ(output->cells.size(), 1u);
  EXPECT_TRUE(output->cells[0].bytes.empty());
  EXPECT_FALSE(fs::exists(File("grids.vdb")));
}

TEST_F(GridIOTest, WriteModeRefusesTheNodesOwnGrid) {
  WriteFile(File("grids.vdb"), {FloatGrid("density", 3.0f)});
  Set("io", "Mode", 1);
  EvaluateIO();
  // The node's own read grid, fed back to its input as no graph file can.
  XSIHost::PortData own = *graph().Output("io", "outVDBGrid");
  graph().SetData("io", "inVDBGrid", own);
  Set("io", "Mode", 2);
  // A name not used before, so that the file's absence at the end proves nothing was written.
  Set("io", "FileName", "again");
  const auto log = EvaluateIO();
  // The node's own grid on its input is reported and then treated as no grid at all, which is why
  // the empty-input line follows.
  EXPECT_EQ(CountLines(log, 2, "[VDB]: Trying to get selfgrid on inport!"), 1) << LogText(log);
  EXPECT_EQ(CountLines(log, kInfo, "[VDB][GRIDIO]: Empty grid on input"), 1) << LogText(log);
  EXPECT_TRUE(ElementOf("io", "outVDBGrid").empty());
  EXPECT_FALSE(fs::exists(File("again.vdb")));
}

TEST_F(GridIOTest, AGridReadStaysWholeWhenItsFileIsWrittenAgain) {
  // However small the file, the library would map it in place, not a copy
  // of it, if it loaded grids delayed.
  const ScopedEnvironment noCopy("OPENVDB_DELAYED_LOAD_COPY_MAX_BYTES", "0");
  Add("reader", "VDB_GridIO");
  Set("reader", "FilePath", "[Project Path]");
  Set("reader", "FileName", "grids");
  Set("reader", "Mode", 1);
  Set("io", "Mode", 2);
  // The writer comes first again, so that the reader finds the file in the same evaluation.
  Evaluate({"io.outVDBGrid", "reader.outVDBGrid"});
  const auto firstSphere = Grid("sphere.outVDBGrid");
  const auto read = Grid("reader.outVDBGrid");
  ASSERT_TRUE(firstSphere && read);
  // Smaller and then larger grids overwrite the file the reader read.
  for (double radius : {0.3, 1.0}) {
    Set("sphere", "Radius", radius);
    // Only the writer is evaluated here. The reader keeps the grid from its first read, and if
    // that grid still drew its voxels from the file, these writes would change or break it.
    Evaluate({"io.outVDBGrid"});
  }
  auto expected = firstSphere->deepCopyGrid();
  // The file holds the grid under "density", the default GridName, because the override is on by
  // default.
  expected->setName("density");
  EXPECT_TRUE(SameGrid(*read, *expected));
}


// ---------------------------------------------------------------- hostile files, names and disks

TEST_F(GridIOTest, ANegativeTileCountInTheFileIsAFailedReadNotAnEndlessOne) {
  // A tile count of -2 makes the library read tiles far past the end of the file.
  const std::string bytes = NegativeTileCountBytes(File("scratch.vdb").string());
  // The content is binary and may hold zero bytes, so it is written by length and in binary mode.
  std::ofstream(File("grids.vdb"), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

  Set("io", "Mode", 1);
  const auto log = EvaluateIO();
  // Exactly one line, and that the evaluation returns at all, shows the count was rejected before
  // the tiles were read.
  ASSERT_EQ(log.size(), 1u) << LogText(log);
  EXPECT_EQ(CountLinesStartingWith(log, kWarning, "[VDB][GRIDIO]: IoError: "), 1) << LogText(log);
  EXPECT_EQ(Grid("io.outVDBGrid"), nullptr);
}

TEST_F(GridIOTest, APathThatIsNotARegularFileIsRefusedBeforeItIsOpened) {
  // Opening a FIFO blocks until a writer comes, which none ever does.
  ASSERT_EQ(::mkfifo(File("pipe.vdb").c_str(), 0600), 0);
  fs::create_directories(File("folder.vdb"));
  // Both modes are tried on both kinds of path. If the node opened the pipe, the test would hang
  // instead of failing.
  const struct {
    const char* fileName;
    int mode;
  } cases[] = {{"pipe", 1}, {"pipe", 2}, {"folder", 1}, {"folder", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fileName) + " mode " + std::to_string(c.mode));
    Set("io", "Mode", c.mode);
    Set("io", "FileName", c.fileName);
    const auto log = EvaluateIO();
    ASSERT_EQ(log.size(), 1u) << LogText(log);
    EXPECT_EQ(log[0].severity, kWarning);
    EXPECT_NE(log[0].text.find("is not a regular file"), std::string::npos) << log[0].text;
  }
  // Writing must not replace what is there either: renaming a finished file over the pipe would
  // succeed and leave a regular file in its place.
  EXPECT_TRUE(fs::is_fifo(File("pipe.vdb")));
  EXPECT_TRUE(fs::is_directory(File("folder.vdb")));
}

TEST_F(GridIOTest, FileNamesBeyondAsciiNameTheirOwnFiles) {
  Set("io", "Mode", 2);
  const struct {
    const char* fileName;  // UTF-8
    double radius;
  } files[] = {{"grille_\u00e9", 0.5}, {"grille_\u00fc", 0.75}};
  // The two names differ only in their last letter. If both were reduced to one plain form, the
  // second write would land on the first file; the different radii make such a mix-up show in the
  // contents.
  std::vector<openvdb::GridBase::Ptr> written;
  for (const auto& file : files) {
    Set("io", "FileName", file.fileName);
    Set("sphere", "Radius", file.radius);
    const auto log = EvaluateIO();
    ASSERT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][GRIDIO]: Writed at="), 1) << LogText(log);
    written.push_back(Grid("sphere.outVDBGrid"));
  }
  Set("io", "Mode", 1);
  Set("io", "GridName", "density");
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(files[i].fileName);
    // u8path reads the bytes as UTF-8, so the path checked is the one the typed name means.
    const fs::path path = folder_ / fs::u8path(std::string(files[i].fileName) + ".vdb");
    ASSERT_TRUE(fs::exists(path));
    Set("io", "FileName", files[i].fileName);
    const auto log = EvaluateIO();
    ASSERT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][GRIDIO]: Readed at="), 1) << LogText(log);
    auto expected = written[i]->deepCopyGrid();
    expected->setName("density");
    EXPECT_TRUE(SameGrid(*Grid("io.outVDBGrid"), *expected));
  }
  // Two entries and no more: no file under a garbled form of a name was left beside the right
  // ones.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);
}

// "dichte_ü_密度", "dichte_ü", "密度" and "grè" as UTF-8 bytes.
constexpr const char* kUtf8Name = "dichte_\xC3\xBC_\xE5\xAF\x86\xE5\xBA\xA6";
constexpr const char* kUmlautName = "dichte_\xC3\xBC";
constexpr const char* kHanName = "\xE5\xAF\x86\xE5\xBA\xA6";
constexpr const char* kGraveName = "gr\xC3\xA8";

// Runs python3 with OpenVDB's own Python module on a script with arguments
// and gives what it printed; the test fails when it does not succeed.
std::string RunPython(const fs::path& folder, const std::string& script, const std::string& arguments) {
  const fs::path scriptPath = folder / "script.py";
  std::ofstream(scriptPath) << "import sys\nimport pyopenvdb as vdb\n" << script;
  // Error output is joined to normal output, so a Python traceback appears in the failure message.
  const std::string command = "/usr/bin/python3 '" + scriptPath.string() + "' " + arguments + " 2>&1";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "could not run " << command;
    return output;
  }
  // fgets takes at most 255 characters at a time; longer lines arrive in pieces and are joined
  // again in output.
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  // pclose waits for Python to end, so the script may be removed only after it. The status is 0
  // only when Python exited normally with code 0.
  const int status = ::pclose(pipe);
  fs::remove(scriptPath);
  EXPECT_EQ(status, 0) << command << "\n" << output;
  return output;
}

TEST_F(GridIOTest, Utf8GridNamesAreWrittenAndReadAsOpenVDBsPythonModuleSpellsThem) {
  // Written under the override name, and read back by python3-openvdb.
  Set("io", "Mode", 2);
  Set("io", "GridName", kUtf8Name);
  ASSERT_EQ(CountLinesStartingWith(EvaluateIO(), kInfo, "[VDB][GRIDIO]: Writed at="), 1);
  // Python prints the name as hex digits, so the result is plain ASCII and does not depend on the
  // encoding of the console.
  const std::string names = RunPython(
      folder_, "for grid in vdb.readAllGridMetadata(sys.argv[1]): print(grid.name.encode('utf-8').hex())\n",
      "'" + File("grids.vdb").string() + "'");
  std::string expected;
  // Each byte becomes two digits: 0xC3 gives 12 and 3, so "c3". The cast is needed because char
  // may be signed, and a negative byte would index outside the digits.
  for (const char* at = kUtf8Name; *at; ++at) {
    static const char* digits = "0123456789abcdef";
    expected += digits[static_cast<unsigned char>(*at) >> 4];
    expected += digits[static_cast<unsigned char>(*at) & 15];
  }
  // The single newline also shows that the file holds exactly one grid.
  EXPECT_EQ(names, expected + "\n");

  // Read back by the node under that name.
  Set("io", "Mode", 1);
  auto log = EvaluateIO();
  ASSERT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][GRIDIO]: Readed at="), 1) << LogText(log);
  auto expectedGrid = Grid("sphere.outVDBGrid")->deepCopyGrid();
  expectedGrid->setName(kUtf8Name);
  EXPECT_TRUE(SameGrid(*Grid("io.outVDBGrid"), *expectedGrid));

  // Grids that python3-openvdb named, each found by its own name.
  RunPython(folder_,
            "grids = []\n"
            "for name, value in ((sys.argv[2], 2.0), (sys.argv[3], 3.0)):\n"
            "    grid = vdb.FloatGrid()\n"
            "    grid.name = name\n"
            "    grid.getAccessor().setValueOn((1, 2, 3), value)\n"
            "    grids.append(grid)\n"
            "vdb.write(sys.argv[1], grids=grids)\n",
            "'" + File("python.vdb").string() + "' '" + kUmlautName + "' '" + kHanName + "'");
  Set("io", "FileName", "python");
  // Read in the reverse of the order they were written, so a node that just took the first grid in
  // the file would fail at once.
  const struct {
    const char* name;
    float value;
  } reads[] = {{kHanName, 3.0f}, {kUmlautName, 2.0f}};
  for (const auto& read : reads) {
    SCOPED_TRACE(read.name);
    Set("io", "GridName", read.name);
    log = EvaluateIO();
    ASSERT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][GRIDIO]: Readed at="), 1) << LogText(log);
    EXPECT_EQ(Grid("io.outVDBGrid")->getName(), read.name);
    EXPECT_FLOAT_EQ(ValueOf(Grid("io.outVDBGrid")), read.value);
  }
}

TEST_F(GridIOTest, ANameBeyondAsciiFindsItsOwnGridNotOneOfItsAsciiForm) {
  // "gr?" and "gr" are what the accented name becomes when the letter is replaced or dropped. All
  // three are in one file with different values, so the value read tells which grid was matched.
  WriteFile(File("grids.vdb"), {FloatGrid("gr?", 1.0f), FloatGrid(kGraveName, 2.0f), FloatGrid("gr", 3.0f)});
  Set("io", "Mode", 1);
  const struct {
    const char* name;
    float value;
  } reads[] = {{kGraveName, 2.0f}, {"gr?", 1.0f}, {"gr", 3.0f}};
  for (const auto& read : reads) {
    SCOPED_TRACE(read.name);
    Set("io", "GridName", read.name);
    const auto log = EvaluateIO();
    ASSERT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][GRIDIO]: Readed at="), 1) << LogText(log);
    EXPECT_FLOAT_EQ(ValueOf(Grid("io.outVDBGrid")), read.value);
  }
  // A missing name is named in the warning as it was typed.
  Set("io", "GridName", "gr\xC3\xA9");
  const auto log = EvaluateIO();
  ASSERT_EQ(log.size(), 1u) << LogText(log);
  EXPECT_EQ(log[0].severity, kWarning);
  EXPECT_NE(log[0].text.find("gr\xC3\xA9"), std::string::npos) << log[0].text;
  // A name that is not found also drops the grid read before, so consumers do not go on using one
  // under the wrong name.
  EXPECT_EQ(Grid("io.outVDBGrid"), nullptr);
}

TEST_F(GridIOTest, AGridNameWithoutUtf8FormIsNeitherReadNorWritten) {
  // 0xD800 is half of a surrogate pair; alone it is not a character, and UTF-8 has no encoding for
  // it.
  const std::wstring noUtf8Form = {L'd', static_cast<wchar_t>(0xD800), L'x'};
  WriteFile(File("grids.vdb"), {FloatGrid("density", 3.0f)});
  Set("io", "Mode", 1);
  // A good read comes first, so that the refused name can be seen to drop a grid the node already
  // held.
  EvaluateIO();
  ASSERT_TRUE(Grid("io.outVDBGrid"));
  // The wide string is put on the port directly, as the UTF-8 text given to Set cannot carry half
  // a surrogate pair.
  graph().SetData("io", "GridName", StringElement(noUtf8Form));
  auto log = EvaluateIO();
  ASSERT_EQ(log.size(), 1u) << LogText(log);
  EXPECT_EQ(log[0].severity, kWarning);
  EXPECT_EQ(log[0].text, "[VDB][GRIDIO]: The grid name holds characters that have no UTF-8 form, no grid is read");
  EXPECT_EQ(Grid("io.outVDBGrid"), nullptr);

  // Writing under that name writes nothing and hands the input on; the name
  // once mended is written, though the name alone takes no part in the
  // change test.
  Set("io", "Mode", 2);
  Set("io", "FileName", "written");
  // Unlike a failed write, this refusal is repeated on each evaluation, because it is not
  // remembered as done. That is what lets the mended name be written below without any other
  // change.
  for (int evaluation = 0; evaluation < 2; ++evaluation) {
    log = EvaluateIO();
    ASSERT_EQ(log.size(), 1u) << LogText(log);
    EXPECT_EQ(log[0].text,
              "[VDB][GRIDIO]: The grid name holds characters that have no UTF-8 form, no file is written");
    EXPECT_EQ(ElementOf("io", "outVDBGrid"), ElementOf("sphere", "outVDBGrid"));
    EXPECT_FALSE(fs::exists(File("written.vdb")));
  }
  Set("io", "GridName", "mended");
  log = EvaluateIO();
  EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][GRIDIO]: Writed at="), 1) << LogText(log);
  ASSERT_EQ(ReadFile(File("written.vdb")).size(), 1u);
  EXPECT_EQ(ReadFile(File("written.vdb"))[0]->getName(), "mended");

  // Without the override the name is not used, and the grid keeps its own.
  graph().SetData("io", "GridName", StringElement(noUtf8Form));
  Set("io", "OverrideNameOnWriting", false);
  log = EvaluateIO();
  EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][GRIDIO]: Writed at="), 1) << LogText(log);
  EXPECT_EQ(ReadFile(File("written.vdb"))[0]->getName(), "PlatonicSphere");
}

TEST_F(GridIOTest, AnEmptyFolderOrFileNameIsRefused) {
  // The process id makes the name unlikely to exist at the root already. An empty folder joined
  // with this name would point exactly there.
  const std::string rootName = "gridio_root_" + std::to_string(::getpid());
  const fs::path atRoot = fs::path("/") / (rootName + ".vdb");
  const struct {
    const char* filePath;
    std::string fileName;
    const char* warning;
  } cases[] = {
      {"", rootName, "[VDB][GRIDIO]: FilePath is empty, no file is read or written"},
      {"[Project Path]", "", "[VDB][GRIDIO]: FileName is empty, no file is read or written"},
  };
  for (int mode : {1, 2}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.filePath) + " / " + c.fileName + " mode " + std::to_string(mode));
      Set("io", "Mode", mode);
      Set("io", "FilePath", c.filePath);
      Set("io", "FileName", c.fileName);
      const auto log = EvaluateIO();
      ASSERT_EQ(log.size(), 1u) << LogText(log);
      EXPECT_EQ(log[0].severity, kWarning);
      EXPECT_EQ(log[0].text, c.warning);
      if (mode == 2) {
        EXPECT_EQ(ElementOf("io", "outVDBGrid"), ElementOf("sphere", "outVDBGrid"));
      } else {
        EXPECT_EQ(Grid("io.outVDBGrid"), nullptr);
      }
    }
  }
  // The result is taken before the file is removed and checked after, so a failing run does not
  // leave a file at the root.
  const bool wroteAtRoot = fs::exists(atRoot);
  fs::remove(atRoot);
  EXPECT_FALSE(wroteAtRoot);
  // This is the name an empty FileName would give once the extension is added.
  EXPECT_FALSE(fs::exists(File(".vdb")));
}

// The process may write files of at most `bytes` bytes while it lives; a
// write beyond fails as on a full disk instead of raising SIGXFSZ.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    // The signal is ignored before the limit is lowered, since its default action ends the
    // process. Once it is ignored, a write past the limit returns an error that the library can
    // report.
    previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without special rights.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Undone in reverse order: the limit goes back up first, so the old handler is never in force
  // while the low limit still applies.
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    ::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

TEST_F(GridIOTest, AWriteThatRunsOutOfSpaceKeepsTheOldFile) {
  Set("io", "Mode", 2);
  ASSERT_EQ(CountLinesStartingWith(EvaluateIO(), kInfo, "[VDB][GRIDIO]: Writed at="), 1);
  // Loaded completely into memory, so it stays a true copy of the first file whatever the second
  // write does to it.
  const auto old = ReadFile(File("grids.vdb"));
  const auto oldSize = fs::file_size(File("grids.vdb"));

  Set("sphere", "Radius", 1.5);  // a larger grid, which no longer fits
  std::vector<host::LogLine> log;
  {
    // A limit equal to the old file's size lets nothing larger through. The scope covers the
    // evaluation alone, so the test's own output and later file access are not limited.
    const ScopedFileSizeLimit limit(oldSize);
    log = EvaluateIO();
  }
  ASSERT_EQ(log.size(), 1u) << LogText(log);
  EXPECT_EQ(log[0].severity, kWarning);
  EXPECT_EQ(log[0].text.rfind("[VDB][GRIDIO]: IoError: could not write ", 0), 0u) << log[0].text;
  EXPECT_EQ(ElementOf("io", "outVDBGrid"), ElementOf("sphere", "outVDBGrid"));

  // The old file is whole, and nothing else was left beside it.
  const auto kept = ReadFile(File("grids.vdb"));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(SameGrid(*kept[0], *old[0]));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace tessarine::testing
