// GridIO in a graph: pass-through, reading one grid of a .vdb file, writing
// the input grid to one.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/graph_fixture.h"
#include "support/sample_grids.h"

namespace tessarine::testing {
namespace {

namespace fs = std::filesystem;

// Severities as the host's log lines carry them. The refusal of the node's own grid uses a third
// one, 2, written out in its test.
constexpr int kWarning = 4;
constexpr int kInfo = 8;

// An environment variable set for the time of a test.
class ScopedEnvironment {
 public:
  // Only the pointer to the name is kept, so pass a literal or a string that outlives this object.
  // The 1 lets the value replace one already set.
  ScopedEnvironment(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
  ~ScopedEnvironment() { ::unsetenv(name_); }

 private:
  const char* name_;
};

// A Platonic sphere wired into a GridIO node, and a folder of the test's own
// that "[Project Path]" stands for.
class GridIOTest : public GraphTest {
 protected:
  // Every test starts from this graph: a sphere feeding the node "io", whose path leads to
  // "grids.vdb" in the test's folder. Mode is left at its default, so a test that reads or writes
  // must set it.
  GridIOTest() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Test name and process id together keep tests that run at the same time out of each other's
    // files.
    folder_ = fs::path(::testing::TempDir()) /
              ("gridio_" + std::string(test->name()) + "_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // The first entry is what "[Project Path]" resolves to; the second is the scene name, which
    // appears as a folder in the default path.
    XSIHost::SetPathSettings({folder_.wstring(), L"Shot"});

    Add("sphere", "VDB_Platonic");
    Set("sphere", "Radius", 0.5);
    Add("io", "VDB_GridIO");
    Wire("io", "inVDBGrid", "sphere.outVDBGrid");
    Set("io", "FilePath", "[Project Path]");
    Set("io", "FileName", "grids");
    TakeLog();
  }
  ~GridIOTest() override { fs::remove_all(folder_); }

  fs::path File(const std::string& name) const { return folder_ / name; }

  static void WriteFile(const fs::path& path, const openvdb::GridPtrVec& grids) {
    openvdb::io::File file(path.string());
    file.write(grids);
    file.close();
  }

  static openvdb::GridPtrVec ReadFile(const fs::path& path) {
    openvdb::io::File file(path.string());
    // False turns delayed loading off, so all voxel values are in memory before the file is closed
    // and possibly overwritten.
    file.open(false);
    openvdb::GridPtrVec grids = *file.getGrids();
    file.close();
    return grids;
  }

  // A float grid of that name with one active voxel holding `value`.
  static openvdb::GridBase::Ptr FloatGrid(const std::string& name, float value) {
    auto grid = openvdb::FloatGrid::create(0.0f);
    grid->setName(name);
    // setValue also makes the voxel active. The background stays 0, so tests use other values to
    // tell a real read from an empty grid.
    grid->tree().setValue(openvdb::Coord(1, 2, 3), value);
    return grid;
  }

  // The value FloatGrid set; NaN when there is no float grid.
  static float ValueOf(const openvdb::GridBase::Ptr& grid) {
    const auto floats = openvdb::gridPtrCast<openvdb::FloatGrid>(grid);
    if (!floats) {
      // An ASSERT macro cannot be used in a function that returns a value. The failure is recorded
      // here, and the NaN then fails the caller's comparison too, as it equals nothing.
      ADD_FAILURE() << "no float grid";
      return std::nanf("");
    }
    return floats->tree().getValue(openvdb::Coord(1, 2, 3));
  }

  // The GRIDIO lines of one evaluation of the node's output.
  std::vector<host::LogLine> EvaluateIO() {
    // Lines logged before this evaluation are dropped, so each call reports on itself alone.
    TakeLog();
    Evaluate({"io.outVDBGrid"});
    std::vector<host::LogLine> lines;
    // Keeps lines with the node's own tag and the untagged "[VDB]:" ones, which also carry the
    // refusal of the node's own grid. Messages tagged by other nodes, such as the sphere, are left
    // out so that exact line counts hold.
    for (const auto& line : TakeLog())
      if (line.text.rfind("[VDB][GRIDIO]", 0) == 0 || line.text.rfind("[VDB]:", 0) == 0) lines.push_back(line);
    return lines;
  }

  // The bytes of element 0 of an output; empty when it has no data or no element.
  std::vector<unsigned char> ElementOf(const std::string& id, const std::string& port) {
    // Comparing these raw bytes between two ports shows whether both lead to the same record,
    // which equal grid contents would not prove.
    const XSIHost::PortData* data = graph().Output(id, port);
    if (!data || !data->present || data->cells.empty()) return {};
    return data->cells.front().bytes;
  }

  fs::path folder_;
};

// ---------------------------------------------------------------- modes

TEST_F(GridIOTest, ModeIsClampedToPassThroughReadOrWrite) {
  // The value 4 in the file tells a grid that was read from the sphere passed on in the other
  // modes.
  WriteFile(File("grids.vdb"), {FloatGrid("density", 4.0f)});
  enum class Acts { PassesOn, Reads, Writes };
  const struct {
    int mode;
    Acts acts;
    const char* fileName;  // a fresh one for each file mode, so that it acts
  } cases[] = {{-1, Acts::PassesOn, "out_a"}, {0, Acts::PassesOn, "out_b"}, {1, Acts::Reads, "grids"},
               {2, Acts::Writes, "out_c"},    {7, Acts::Writes, "out_d"}};
  // Values out of range go to the nearest mode: -1 acts like 0 and passes on, 7 acts like 2 and
  // writes.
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
      // Reading publishes a record of the node's own, and its file exists beforehand, so the
      // checks below do not apply.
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

// Pass-through copies the absence of data too: the output is not present at all. Write mode with
// an empty input differs, as it leaves one cell without bytes.
TEST_F(GridIOTest, PassThroughOfAnUnconnectedInputHandsOnNoData) {
  graph().Unwire("io", "inVDBGrid");
  EXPECT_TRUE(EvaluateIO().empty());
  const XSIHost::PortData* output = graph().Output("io", "outVDBGrid");
  ASSERT_TRUE(output);
  EXPECT_FALSE(output->present);
  EXPECT_EQ(Grid("io.outVDBGrid"), nullptr);
}

// ---------------------------------------------------------------- the path

TEST_F(GridIOTest, DefaultPathIsTheProjectsGridFolderOfTheSceneWithAPaddedFrame) {
  // A null value takes the port back to its default, undoing what the fixture set.
  Set("io", "FilePath", nullptr);
  Set("io", "FileName", nullptr);
  Set("io", "Frame", 12);
  Set("io", "Mode", 2);
  // The node does not create folders; without this one the write would fail.
  fs::create_directories(folder_ / "VDB_Grids" / "Shot");
  const auto log = EvaluateIO();
  ASSERT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][GRIDIO]: Writed at="), 1) << LogText(log);
  // The default file name pads the frame to four digits, so frame 12 gives "0012".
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
    // One string grid would make the library refuse the whole file, and with it every other type.
    if (valueType == "string") continue;
    auto grid = MakeSampleGrid(valueType);
    grid->setName("sample_" + valueType);
    grids.push_back(grid);
  }
  WriteFile(File("grids.vdb"), grids);
  Set("io", "Mode", 1);
  for (const auto& expected : grids) {
    SCOPED_TRACE(expected->getName());
    // All grids sit in one file, so changing the name alone has to cause a new read and select the
    // right one.
    Set("io", "GridName", expected->getName());
    const auto log = EvaluateIO();
    ASSERT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][GRIDIO]: Readed at="), 1) << LogText(log);
    const auto grid = Grid("io.outVDBGrid");
    ASSERT_TRUE(grid);
    EXPECT_TRUE(SameGrid(*grid, *expected));
  }
}

// A successful read is remembered by its port values, not by the state of the file. Later
// evaluations hand out the same record, grid and stamp until a port changes.
TEST_F(GridIOTest, ReadModeReadsOnceAndThenOnlyPublishesItsRecord) {
  WriteFile(File("grids.vdb"), {FloatGrid("density", 3.0f)});
  Set("io", "Mode", 1);
  auto log = EvaluateIO();
  ASSERT_EQ(log.size(), 2u) << LogText(log);
  const auto* record = Record("io.outVDBGrid");
  ASSERT_TRUE(record && record->grid);
  // The stamp is unsigned but logged as a signed 32-bit number, so 4294967295 would appear as -1.
  EXPECT_EQ(log[0].text, "[VDB][GRIDIO]: Readed at=" + std::to_string(static_cast<std::int32_t>(record->stamp)));
  EXPECT_EQ(log[1].severity, kInfo);
  EXPECT_EQ(log[1].text.rfind("[VDB][GRIDIO]: Done in=", 0), 0u);
  // Holding the grid keeps its address from being reused, so the pointer comparison below really
  // shows that no new grid was loaded.
  const auto grid = record->grid;
  const std::uint32_t stamp = record->stamp;
  // The input plays no part in read mode, even though the sphere is wired in.
  EXPECT_NE(grid, Grid("sphere.outVDBGrid"));

  // The file changes behind the node's back: unchanged ports read nothing.
  WriteFile(File("grids.vdb"), {FloatGrid("density", 5.0f)});
  log = EvaluateIO();
  EXPECT_TRUE(log.empty()) << LogText(log);
  ASSERT_EQ(Record("io.outVDBGrid"), record);
  EXPECT_EQ(record->grid, grid);
  EXPECT_EQ(record->stamp, stamp);
  EXPECT_FLOAT_EQ(ValueOf(record->grid), 3.0f);
}

// A failure is not remembered, unlike a success. Each evaluation tries again and warns again, so a
// file that appears later is picked up without touching a port.
TEST_F(GridIOTest, AFailedReadIsTriedAgainAtTheNextEvaluation) {
  Set("io", "Mode", 1);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto log = EvaluateIO();
    ASSERT_EQ(log.size(), 1u) << LogText(log);
    EXPECT_EQ(log[0].severity, kWarning);
    EXPECT_EQ(log[0].text.rfind("[VDB][GRIDIO]: IoError: ", 0), 0u) << log[0].text;
    // The output still carries the record, which holds no grid.
    const auto* record = Record("io.outVDBGrid");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->grid, nullptr);
    EXPECT_EQ(Shown("io.outVDBGrid"), nullptr);
  }
  // No port changes here; the file's arrival alone lets the next attempt succeed.
  WriteFile(File("grids.vdb"), {FloatGrid("density", 2.0f)});
  const auto log = EvaluateIO();
  EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][GRIDIO]: Readed at="), 1) << LogText(log);
  EXPECT_FLOAT_EQ(ValueOf(Grid("io.outVDBGrid")), 2.0f);
}

// Consumers must not go on seeing the old grid under the new name. The stamp moves only with a
// successful read, so after a failure the record has no grid but its former stamp.
TEST_F(GridIOTest, AFailedReadDropsThePreviousGridAndKeepsItsStamp) {
  WriteFile(File("grids.vdb"), {FloatGrid("density", 3.0f)});
  std::ofstream(File("text.vdb")) << "not a grid file";
  Set("io", "Mode", 1);
  const struct {
    const char* fileName;
    const char* gridName;
    const char* warning;
  } failures[] = {
      {"grids", "missing", "[VDB][GRIDIO]: KeyError: "},  // no grid of that name
      {"text", "density", "[VDB][GRIDIO]: IoError: "},    // not a .vdb file
      {"absent", "density", "[VDB][GRIDIO]: IoError: "},  // no file
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.fileName + std::string(" ") + failure.gridName);
    // Each round first reads the good file again, so that there is a grid to lose. Without this
    // the second and third cases would start from an empty record.
    Set("io", "FileName", "grids");
    Set("io", "GridName", "density");
    EvaluateIO();
    ASSERT_TRUE(Grid("io.outVDBGrid"));
    // Copied by value, because the read that follows works on the node's record.
    const std::uint32_t stamp = Record("io.outVDBGrid")->stamp;
    Set("io", "FileName", failure.fileName);
    Set("io", "GridName", failure.gridName);
    const auto log = EvaluateIO();
    ASSERT_EQ(log.size(), 1u) << LogText(log);
    EXPECT_EQ(CountLinesStartingWith(log, kWarning, failure.warning), 1) << LogText(log);
    ASSERT_TRUE(Record("io.outVDBGrid"));
    EXPECT_EQ(Record("io.outVDBGrid")->grid, nullptr);
    EXPECT_EQ(Record("io.outVDBGrid")->stamp, stamp);
  }
}

// The exception here is a standard one, not one of the library's own. It must be caught all the
// same and treated like any failed read: one warning, no grid, and a new attempt next time.
TEST_F(GridIOTest, ADamagedFileThatFailsOutsideTheLibrarysErrorsIsAFailedReadToo) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer stops the process at an allocation this large instead of failing it";
#endif
  // One leaf of equal values, zip-compressed: each compressed block is its
  // size in 8 bytes followed by a zlib stream. A size beyond any memory makes
  // the library's allocation fail with std::bad_alloc.
  auto grid = openvdb::FloatGrid::create(0.0f);
  grid->setName("density");
  auto accessor = grid->getAccessor();
  // The box from 0 to 7 on each axis is exactly one leaf of 512 voxels. As 2048 bytes of equal
  // floats it compresses well, so the library stores it as a zlib stream.
  for (const openvdb::Coord& ijk : openvdb::CoordBBox(openvdb::Coord(0), openvdb::Coord(7)))
    accessor.setValue(ijk, 1.0f);
  {
    openvdb::io::File file(File("grids.vdb").string());
    // Sets zip alone, so that the file has the layout the search below looks for.
    file.setCompression(openvdb::io::COMPRESS_ZIP);
    file.write(openvdb::GridPtrVec{grid});
  }
  std::vector<char> bytes;
  {
    std::ifstream in(File("grids.vdb"), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  int damaged = 0;
  // Looks at every byte offset, since blocks are not aligned. The 10 bytes needed are the 8 of the
  // size and the 2 of the zlib header.
  for (size_t at = 0; at + 10 <= bytes.size(); ++at) {
    std::int64_t size = 0;
    std::memcpy(&size, &bytes[at], 8);
    const unsigned header =
        (static_cast<unsigned char>(bytes[at + 8]) << 8) | static_cast<unsigned char>(bytes[at + 9]);
    // Accepts a plausible size followed by a zlib header: first byte 0x78, and both bytes as one
    // number divisible by 31. For example 0x789C is 30876, or 31 times 996. The limit of 4096 is
    // ample for a leaf of 2048 bytes and weeds out chance matches.
    if (size <= 0 || size >= 4096 || (header >> 8) != 0x78 || header % 31 != 0) continue;
    const std::int64_t huge = INT64_MAX;
    std::memcpy(&bytes[at], &huge, 8);
    ++damaged;
  }
  // If no block was found the file would still be intact, and the test would not exercise the
  // failure at all.
  ASSERT_GT(damaged, 0);
  std::ofstream(File("grids.vdb"), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

  Set("io", "Mode", 1);
  // The second round shows that this failure is not remembered either.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto log = EvaluateIO();
    ASSERT_EQ(log.size(), 1u) << LogText(log);
    EXPECT_EQ(log[0].severity, kWarning);
    EXPECT_EQ(log[0].text, "[VDB][GRIDIO]: std::bad_alloc");
    ASSERT_TRUE(Record("io.outVDBGrid"));
    EXPECT_EQ(Record("io.outVDBGrid")->grid, nullptr);
  }
}

TEST_F(GridIOTest, AFileHoldingAStringGridIsRefusedByTheLibrary) {
  auto strings = MakeSampleGrid("string");
  // The grid bears the very name the node looks for, so the failure comes from the value type and
  // not from a missing name, which would be a KeyError.
  strings->setName("density");
  WriteFile(File("grids.vdb"), {strings});
  Set("io", "Mode", 1);
  const auto log = EvaluateIO();
  EXPECT_EQ(CountLinesStartingWith(log, kWarning, "[VDB][GRIDIO]: LookupError: "), 1) << LogText(log);
  EXPECT_EQ(Grid("io.outVDBGrid"), nullptr);
}

// The token "$F2" pads to two digits, so frame 1 reads "shot01.vdb". Going 1, 2, 1 shows that
// returning to an earlier frame reads its file again, as only the latest read is kept.
TEST_F(GridIOTest, FrameNumberedFilesFollowTheFrame) {
  WriteFile(File("shot01.vdb"), {FloatGrid("density", 1.0f)});
  WriteFile(File("shot02.vdb"), {FloatGrid("density", 2.0f)});
  Set("io", "Mode", 1);
  Set("io", "FileName", "shot$F2");
  for (int frame : {1, 2, 1}) {
    Set("io", "Frame", frame);
    const auto log = EvaluateIO();
    EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][GRIDIO]: Readed at="), 1) << LogText(log);
    EXPECT_FLOAT_EQ(ValueOf(Grid("io.outVDBGrid")), static_cast<float>(frame));
  }
  // Without a token in either name the frame plays no part.
  Set("io", "FileName", "shot01");
  // Takes up the read caused by the new file name, so that only the change of frame is tested
  // next.
  EvaluateIO();
  Set("io", "Frame", 5);
  EXPECT_TRUE(EvaluateIO().empty());
}

// The expanded name decides whether to read again, the typed name decides which grid. At frame 3 a
// lookup by the expanded name would find "density3" and give 3, not 7. Moving to frame 4 changes
// only the expanded name, yet that is enough for a new read.
TEST_F(GridIOTest, AFrameTokenInTheGridNameCountsExpandedButIsLookedUpAsTyped) {
  WriteFile(File("grids.vdb"), {FloatGrid("density$F", 7.0f), FloatGrid("density3", 3.0f)});
  Set("io", "Mode", 1);
  Set("io", "GridName", "density$F");
  for (int frame : {3, 4}) {
    Set("io", "Frame", frame);
    const auto log = EvaluateIO();
    EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][GRIDIO]: Readed at="), 1) << LogText(log);
    EXPECT_FLOAT_EQ(ValueOf(Grid("io.outVDBGrid")), 7.0f);
  }
}

// ---------------------------------------------------------------- write mode

TEST_F(GridIOTest, WritesTheInputUnderTheOverrideNameAndLeavesItsNameAlone) {
  Set("io", "Mode", 2);
  Set("io", "GridName", "fog$F");
  Set("io", "Frame", 4);
  const auto log = EvaluateIO();
  const auto* sphere = Record("sphere.outVDBGrid");
  ASSERT_TRUE(sphere && sphere->grid);
  ASSERT_EQ(log.size(), 2u) << LogText(log);
  // Writing makes no new stamp; the line reports that of the input grid.
  EXPECT_EQ(log[0].text, "[VDB][GRIDIO]: Writed at=" + std::to_string(static_cast<std::int32_t>(sphere->stamp)));
  EXPECT_EQ(log[1].text.rfind("[VDB][GRIDIO]: Done in=", 0), 0u);

  EXPECT_EQ(sphere->grid->getName(), "PlatonicSphere");
  EXPECT_EQ(ElementOf("io", "outVDBGrid"), ElementOf("sphere", "outVDBGrid"));
  const auto grids = ReadFile(File("grids.vdb"));
  ASSERT_EQ(grids.size(), 1u);
  EXPECT_EQ(grids[0]->getName(), "fog$F");  // the name as typed
  // The expected grid is a renamed deep copy, so that the sphere's own grid is not altered by the
  // test.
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

// The node remembers what it last wrote and skips the write while that still holds. The rows build
// on each other: each changes one port and leaves the earlier changes in place, so their order
// matters.
TEST_F(GridIOTest, WriteModeWritesAgainOnlyWhenPathOverrideFrameOrUpstreamStampChange) {
  Set("io", "Mode", 2);
  Set("io", "FileName", "grids$F");
  EvaluateIO();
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
    // Only write messages are counted, so the row for read mode shows no more than that nothing is
    // written.
    EXPECT_EQ(CountLinesStartingWith(log, kInfo, "[VDB][GRIDIO]: Writed at="), change.writes ? 1 : 0)
        << LogText(log);
  }
}

// Unlike a failed read, a failed write counts as done: the second evaluation is silent. Creating
// the folder later is therefore not enough, as a port or the input must change before the node
// tries again. The input is handed on in both rounds.
TEST_F(GridIOTest, AFailedWriteWarnsHandsTheInputOnAndIsNotRepeated) {
  Set("io", "Mode", 2);
  Set("io", "FilePath", "[Project Path]/missing");
  for (int evaluation = 0; evaluation < 2; ++evaluation) {
    const auto log = EvaluateIO();
    EXPECT_EQ(CountLinesStartingWith(log, kWarning, "[VDB][GRIDIO]: IoError: "), evaluation == 0 ? 1 : 0)
        << LogText(log);
    EXPECT_EQ(log.size(), evaluation == 0 ? 1u : 0u) << LogText(log);
    EXPECT_EQ(ElementOf("io", "outVDBGrid"), ElementOf("sphere", "outVDBGrid"));
    EXPECT_EQ(Grid("sphere.outVDBGrid")->getName(), "PlatonicSphere");
  }
  // The node must not create the missing folder on its own.
  EXPECT_FALSE(fs::exists(folder_ / "missing"));
}

TEST_F(GridIOTest, AFolderWhoseTokensCannotBeResolvedIsNeitherWrittenNorRead) {
  // The host resolves an unknown token to an empty folder; the file name alone
  // must not become a file at the root of the file system or beside the host.
  Set("io", "FilePath", "[No Such Token]/grids");
  Set("io", "FileName", "tessarine_unresolved_$F4");
  // Both file modes must stop before they touch the file system, each with a single warning.
  // Writing still hands its input on, while reading has no grid to offer.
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
  // The output has its one element, but the element has no bytes and so leads to no record. In
  // pass-through the output would not be present at all.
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
  Set("io", "FileName", "again");
  const auto log = EvaluateIO();
  // The refused grid is then treated like a missing input, hence the second message, the empty
  // output and no file.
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
  // The writer comes first because no wire links the two nodes; the reader depends on the file the
  // writer has just made.
  Evaluate({"io.outVDBGrid", "reader.outVDBGrid"});
  // Held here so that the first sphere can still be compared after the radius has changed twice.
  const auto firstSphere = Grid("sphere.outVDBGrid");
  const auto read = Grid("reader.outVDBGrid");
  ASSERT_TRUE(firstSphere && read);
  // Smaller and then larger grids overwrite the file the reader read.
  for (double radius : {0.3, 1.0}) {
    Set("sphere", "Radius", radius);
    // The reader is left out on purpose: its grid must survive the overwriting of its file without
    // a new read.
    Evaluate({"io.outVDBGrid"});
  }
  auto expected = firstSphere->deepCopyGrid();
  // The writer stores the grid under the default override name, so the expected copy needs that
  // name as well.
  expected->setName("density");
  EXPECT_TRUE(SameGrid(*read, *expected));
}

}  // namespace
}  // namespace tessarine::testing
