// The "VDBGetFileInfo" command through the host's command line, on files
// written by OpenVDB's Python module and by OpenVDB itself.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <cmath>
#include <openvdb/io/File.h>
#include <xsi_value.h>

#include "core/grid_types.h"
#include "support/damaged_files.h"
#include "support/graph_fixture.h"
#include "support/sample_grids.h"

namespace tessarine::testing {
namespace {

using Lines = std::vector<std::pair<int, std::string>>;

// Runs the host program as a child process, parses the log lines of its "VDBGetFileInfo" command
// and compares them with what the same file should give. ExpectedReport() builds a whole report by
// reading the file with OpenVDB in this process, while HasLine() checks single lines against
// values spelled out in a test. The fixture writes the shared files once into a folder named after
// the process, and some tests add files of their own there. Numbers on the expected side pass
// through XSI::CValue, so no test has to know how a float or a bool is printed.
constexpr const char* kPrefix = "[VDB][GETFILEINFO]: ";
constexpr const char* kSeparator = "[VDB][GETFILEINFO]: ############################################";

std::string Text(const XSI::CValue& value) { return host::Narrow(value.GetAsText()); }

// The status stays -1 if the pipe cannot be opened. Otherwise it is the raw wait status from
// pclose, so only the comparison with 0 is meaningful: on Linux an exit code of 1 appears as 256.
struct Result {
  int status = -1;
  Lines lines;  // the command's own lines, "<severity> <text>" parsed
  std::string output;
};

// Runs `tessarine-host command VDBGetFileInfo <arguments>` in `folder`.
Result RunCommand(const std::string& arguments, const std::string& folder = ".") {
  // The shell changes folder first, so a relative path among the arguments is resolved against
  // `folder`, and the host path must still be valid from there. Error output is merged in, so that
  // it appears in the failure messages of the tests.
  const std::string command =
      "cd '" + folder + "' && '" + TESSARINE_HOST_PATH + "' command VDBGetFileInfo " + arguments + " 2>&1";
  Result result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  // A line longer than the buffer arrives in pieces. Appending them to the output and splitting
  // only after the pipe is closed keeps such lines whole.
  char buffer[4096];
  while (fgets(buffer, sizeof buffer, pipe)) result.output += buffer;
  result.status = pclose(pipe);
  std::istringstream text(result.output);
  for (std::string line; std::getline(text, line);) {
    const size_t blank = line.find(' ');
    // Keeps a line only if the prefix starts right after the first blank. In "8
    // [VDB][GETFILEINFO]: Name=x" the blank is at 1 and the prefix at 2, which gives the pair 8
    // and the text from "[VDB]" on. Lines of the host or of other tags are dropped here but remain
    // in `output`.
    if (blank == std::string::npos || line.find(kPrefix, blank + 1) != blank + 1) continue;
    result.lines.emplace_back(std::atoi(line.substr(0, blank).c_str()), line.substr(blank + 1));
  }
  return result;
}

// Keeps blanks and special characters from the shell. The path itself must not contain a single
// quote.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// The report as an independent read of the file gives it: the library's
// evalMinMax for the range of every grid.
template <class GridT>
void ExpectedRange(const openvdb::GridBase& base, Lines& lines) {
  // ExpectedReport() calls this for one grid type after another and relies on this test: only the
  // type that matches adds lines, and a grid of a type not tried there gets no range at all. It
  // also makes the static_cast below valid.
  if (!base.isType<GridT>()) return;
  typename GridT::ValueType min, max;
  // The library marks evalMinMax as deprecated. It is used all the same because it finds the range
  // by a way separate from the command's.
  OPENVDB_NO_DEPRECATION_WARNING_BEGIN
  static_cast<const GridT&>(base).evalMinMax(min, max);
  OPENVDB_NO_DEPRECATION_WARNING_END
  auto line = [&](const std::string& text) { lines.emplace_back(8, kPrefix + text); };
  if constexpr (openvdb::VecTraits<typename GridT::ValueType>::IsVec) {
    // Integer vectors get a length cut to a whole number: (1, 2, 2) gives 3 and (1, 1, 1) gives 1,
    // not 1.73. For the others the root keeps the component type, so a float vector is printed
    // with float digits.
    auto length = [](const auto& v) {
      if constexpr (std::is_same_v<std::decay_t<decltype(v)>, openvdb::Vec3i>)
        return XSI::CValue(LONG(std::sqrt(double(v.x() * v.x() + v.y() * v.y() + v.z() * v.z()))));
      else
        return XSI::CValue(std::sqrt(v.x() * v.x() + v.y() * v.y() + v.z() * v.z()));
    };
    // Integer components go in as LONG, like the scalar integers further down. Float and double
    // components keep their type, which decides the digits shown.
    auto xyz = [](const auto& v) {
      using E = typename openvdb::VecTraits<std::decay_t<decltype(v)>>::ElementType;
      auto c = [](E e) { if constexpr (std::is_same_v<E, int>) return XSI::CValue(LONG(e)); else return XSI::CValue(e); };
      return Text(c(v.x())) + " | " + Text(c(v.y())) + " | " + Text(c(v.z()));
    };
    line("MinVal(length)=" + Text(length(min)));
    line("MaxVal(length)=" + Text(length(max)));
    line("MinVal(xyz)=" + xyz(min));
    line("MaxVal(xyz)=" + xyz(max));
  } else if constexpr (std::is_same_v<typename GridT::ValueType, openvdb::Int64>) {
    line("MinVal=" + Text(XSI::CValue(LLONG(min))));
    line("MaxVal=" + Text(XSI::CValue(LLONG(max))));
  } else if constexpr (std::is_same_v<typename GridT::ValueType, openvdb::Int32>) {
    line("MinVal=" + Text(XSI::CValue(LONG(min))));
    line("MaxVal=" + Text(XSI::CValue(LONG(max))));
  } else {
    line("MinVal=" + Text(XSI::CValue(min)));
    line("MaxVal=" + Text(XSI::CValue(max)));
  }
}

Lines ExpectedReport(const std::string& path) {
  openvdb::io::File file(path);
  // Switches delayed loading off. The values are then in memory before the file is closed, and
  // memUsage() counts loaded buffers.
  file.open(false);
  const openvdb::GridPtrVecPtr grids = file.getGrids();
  file.close();
  Lines lines;
  auto line = [&](const std::string& text) { lines.emplace_back(8, kPrefix + text); };
  line("Total nbGrids in file=" + Text(XSI::CValue(ULLONG(grids->size()))));
  // Grids are numbered from 0 in the order in which the library returns them.
  LONG number = 0;
  for (const auto& grid : *grids) {
    lines.emplace_back(8, kSeparator);
    line("VDBFile=" + path);
    line("Grid number in file=" + Text(XSI::CValue(number++)));
    line("Name=" + grid->getName());
    line("DataType=" + grid->valueType());
    line("NbActiveVoxels=" + Text(XSI::CValue(ULLONG(grid->activeVoxelCount()))));
    // Both divisions drop the remainder: 3020000 bytes are shown as 2 MB and 0 GB.
    const LLONG bytes = LLONG(grid->memUsage());
    line("NbAllocatedBytes=" + Text(XSI::CValue(bytes)) + "| in MB=" + Text(XSI::CValue(LLONG(bytes / 1048576))) +
         "| in GB=" + Text(XSI::CValue(LLONG(bytes / 1073741824))));
    line("GridClass=" + openvdb::GridBase::gridClassToString(grid->getGridClass()));
    ExpectedRange<openvdb::BoolGrid>(*grid, lines);
    ExpectedRange<openvdb::FloatGrid>(*grid, lines);
    ExpectedRange<openvdb::DoubleGrid>(*grid, lines);
    ExpectedRange<openvdb::Int32Grid>(*grid, lines);
    ExpectedRange<openvdb::Int64Grid>(*grid, lines);
    ExpectedRange<openvdb::Vec3IGrid>(*grid, lines);
    ExpectedRange<openvdb::Vec3SGrid>(*grid, lines);
    ExpectedRange<openvdb::Vec3DGrid>(*grid, lines);
    lines.emplace_back(8, kSeparator);
  }
  return lines;
}

// Writes the lines in the command's own "<severity> <text>" form, so that both sides of a failed
// comparison can be read next to each other.
std::string Dump(const Lines& lines) {
  std::string text;
  for (const auto& [severity, line] : lines) text += std::to_string(severity) + " " + line + "\n";
  return text;
}

class GetFileInfoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Registers the grid types. Without it this process could not read the files back for the
    // expected reports.
    openvdb::initialize();
    // A folder of its own: CTest runs each test in its own process, in parallel.
    folder_ = ::testing::TempDir() + "get_file_info_" + std::to_string(getpid());
    // Has to run before the writes below: nothing else creates the folder they go to.
    const std::string script = std::string(TESSARINE_SOURCE_DIR) + "/tests/fixtures/write_info_files.py";
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script + "' '" + folder_ + "'").c_str()), 0);
    // Value types the Python module cannot write.
    openvdb::GridPtrVec grids;
    // Text grids get a file of their own, since the library cannot read them back and one of them
    // would make all of types.vdb unreadable.
    for (const std::string& type : SampleValueTypes()) {
      if (type == "string") continue;
      grids.push_back(MakeSampleGrid(type));
      grids.back()->setName("sample " + type);
    }
    openvdb::io::File(Path("types.vdb")).write(grids);
    openvdb::io::File(Path("strings.vdb")).write(openvdb::GridPtrVec{MakeSampleGrid("string")});
    // Components at the ends of the 32-bit range.
    auto wide = openvdb::Vec3IGrid::create();
    // The lowest int is written as a difference because 2147483648 does not fit an int. The single
    // argument fills all three components, so this vector is the minimum and the next one, largest
    // in x, the maximum.
    wide->tree().setValueOn(openvdb::Coord(0), openvdb::Vec3i(-2147483647 - 1));
    wide->tree().setValueOn(openvdb::Coord(1), openvdb::Vec3i(2147483647, 0, 0));
    openvdb::io::File(Path("wide.vdb")).write(openvdb::GridPtrVec{wide});
  }
  // Also removes whatever single tests have added to the folder.
  static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }
  static std::string Path(const std::string& name) { return folder_ + "/" + name; }

  static std::string folder_;
};

std::string GetFileInfoTest::folder_;

TEST_F(GetFileInfoTest, ReportsEveryGridOfTheFile) {
  for (const char* name : {"several.vdb", "types.vdb"}) {
    SCOPED_TRACE(name);
    const Result result = RunCommand(Quoted(Path(name)));
    EXPECT_EQ(result.status, 0) << result.output;
    // Compares the complete lists, so a missing, additional or misplaced line fails as well as a
    // wrong text or severity.
    EXPECT_EQ(result.lines, ExpectedReport(Path(name))) << Dump(result.lines) << "expected:\n"
                                                        << Dump(ExpectedReport(Path(name)));
  }
}

// A line of the report, the text after the prefix.
bool HasLine(const Result& result, const std::string& text) {
  // Needs the whole line to match, but does not tell which grid of the file it belongs to.
  for (const auto& [severity, line] : result.lines)
    if (severity == 8 && line == kPrefix + text) return true;
  return false;
}

// Spells the expected values out instead of using ExpectedReport(), so that a mistake shared by
// the command and that function would still show.
TEST_F(GetFileInfoTest, TheReportShowsTheEdgeCasesOfItsValues) {
  const Result result = RunCommand(Quoted(Path("several.vdb")));
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(HasLine(result, "Total nbGrids in file=" + Text(XSI::CValue(ULLONG(5))))) << result.output;
  // Vectors are ordered x first: (0, 0, 5) is the minimum although it is longer.
  EXPECT_TRUE(HasLine(result, "MinVal(length)=" + Text(XSI::CValue(5.0f)))) << result.output;
  EXPECT_TRUE(HasLine(result, "MaxVal(length)=" + Text(XSI::CValue(1.0f)))) << result.output;
  const std::string zero = Text(XSI::CValue(0.0f));
  EXPECT_TRUE(HasLine(result, "MinVal(xyz)=" + zero + " | " + zero + " | " + Text(XSI::CValue(5.0f))));
  EXPECT_TRUE(HasLine(result, "MinVal=" + Text(XSI::CValue(-2.5f))));
  EXPECT_TRUE(HasLine(result, "MaxVal=" + Text(XSI::CValue(4.0f))));
  EXPECT_TRUE(HasLine(result, "MinVal=" + Text(XSI::CValue(false))));
  EXPECT_TRUE(HasLine(result, "MaxVal=" + Text(XSI::CValue(true))));
  // The empty grid's range is zero; the unnamed grid has an empty name.
  EXPECT_TRUE(HasLine(result, "MinVal=" + zero));
  EXPECT_TRUE(HasLine(result, "Name="));
  EXPECT_TRUE(HasLine(result, "GridClass=fog volume"));
  EXPECT_TRUE(HasLine(result, "DataType=vec3s"));
  // Every one of the five grids adds one memory line, one path line and two separators, which
  // makes 5, 5 and 10.
  size_t small = 0, separators = 0, paths = 0;
  for (const auto& [severity, line] : result.lines) {
    // Looks for the middle of the line only, because the byte count in front of it differs from
    // grid to grid.
    if (line.find("| in MB=" + Text(XSI::CValue(LLONG(0))) + "| in GB=" + Text(XSI::CValue(LLONG(0)))) !=
        std::string::npos)
      ++small;
    separators += line == kSeparator;
    paths += line == std::string(kPrefix) + "VDBFile=" + Path("several.vdb");
  }
  EXPECT_EQ(small, 5u);
  EXPECT_EQ(separators, 10u);
  EXPECT_EQ(paths, 5u);
}

TEST_F(GetFileInfoTest, MemoryIsShownInWholeMebibytesAndGibibytes) {
  // A grid of leaf nodes whose memory lies where a division by 10^6, by 1024
  // or by 2^30 would show other numbers than a division by 2^20.
  auto grid = openvdb::FloatGrid::create(0.0f);
  grid->setName("large");
  // Voxels 8 apart fall into separate leaf nodes, so each step adds one leaf. Rows hold 128 of
  // them: number 130 lies at (16, 8, 0).
  for (int leaf = 0; grid->memUsage() < 3020000; ++leaf)
    grid->tree().setValueOn(openvdb::Coord(8 * (leaf % 128), 8 * (leaf / 128), 0), 1.0f);
  openvdb::io::File(Path("large.vdb")).write(openvdb::GridPtrVec{grid});
  openvdb::io::File file(Path("large.vdb"));
  file.open(false);
  // Measured on the grid as read back, the way the command sees it, since a tree built in memory
  // may take a different amount.
  const LLONG bytes = LLONG(file.getGrids()->front()->memUsage());
  file.close();
  // Within these bounds the expected 2 is distinct: 3020000 divided by 2^20 gives 2, by 10^6 gives
  // 3 and by 1024 gives 2949. If a library changes its node sizes, these checks fail before the
  // report is judged.
  ASSERT_GE(bytes, 3000000);
  ASSERT_LT(bytes, 3145728);
  const Result result = RunCommand(Quoted(Path("large.vdb")));
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(HasLine(result, "NbAllocatedBytes=" + Text(XSI::CValue(bytes)) + "| in MB=" +
                                  Text(XSI::CValue(LLONG(2))) + "| in GB=" + Text(XSI::CValue(LLONG(0)))))
      << result.output;
}

// The squares of the lowest vector add up to 3 * 2^62, more than a signed 64-bit integer holds,
// and its length is more than a LONG holds. The length of the highest vector, 2147483647, is the
// largest that still fits a LONG.
TEST_F(GetFileInfoTest, IntegerVectorLengthsBeyondThe32BitRangeAreShownWhole) {
  const Result result = RunCommand(Quoted(Path("wide.vdb")));
  ASSERT_EQ(result.status, 0) << result.output;
  // sqrt(3) * 2^31 = 3719550786.1...
  EXPECT_TRUE(HasLine(result, "MinVal(length)=" + Text(XSI::CValue(LLONG(3719550786))))) << result.output;
  EXPECT_TRUE(HasLine(result, "MaxVal(length)=" + Text(XSI::CValue(LONG(2147483647))))) << result.output;
  const std::string lowest = Text(XSI::CValue(LONG(-2147483647 - 1)));
  EXPECT_TRUE(HasLine(result, "MinVal(xyz)=" + lowest + " | " + lowest + " | " + lowest)) << result.output;
}

TEST_F(GetFileInfoTest, AFileWithoutGridsReportsTheCountAlone) {
  const Result result = RunCommand(Quoted(Path("nogrids.vdb")));
  EXPECT_EQ(result.status, 0);
  // The exact list also rules out separators, which belong to grids and not to the file.
  EXPECT_EQ(result.lines, (Lines{{8, std::string(kPrefix) + "Total nbGrids in file=" + Text(XSI::CValue(ULLONG(0)))}}))
      << result.output;
}

TEST_F(GetFileInfoTest, ARelativePathIsResolvedAndShownResolved) {
  // Passes the bare name from inside the folder, yet expects the same report as for the full path,
  // including its "VDBFile=" lines.
  const Result result = RunCommand("several.vdb", folder_);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.lines, ExpectedReport(Path("several.vdb"))) << result.output;
}

TEST_F(GetFileInfoTest, FilesThatCannotBeReadGiveOneWarningWithThePath) {
  const struct {
    const char* name;
    const char* cause;  // part of the library's text
  } cases[] = {
      {"missing.vdb", ""},
      {"truncated.vdb", ""},
      {"flipped.vdb", "TreeOfloat_5_4_3"},
      // The library cannot read text grids back: the type is not registered.
      {"strings.vdb", "Tree_string_5_4_3 is not registered"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = RunCommand(Quoted(Path(c.name)));
    // A file that cannot be read does not change the exit status. The warning line is the only
    // sign of it.
    EXPECT_EQ(result.status, 0) << result.output;
    ASSERT_EQ(result.lines.size(), 1u) << result.output;
    EXPECT_EQ(result.lines[0].first, 4);
    const std::string& line = result.lines[0].second;
    const std::string end = " : " + Path(c.name);
    // Asks for some text between the prefix and the path. It must stop the test here, because on a
    // shorter line the subtraction below would wrap around and substr would throw.
    ASSERT_GT(line.size(), std::string(kPrefix).size() + end.size()) << line;
    EXPECT_EQ(line.substr(line.size() - end.size()), end);
    EXPECT_NE(line.find(c.cause), std::string::npos) << line;
  }
}

// Takes the path as UTF-8 and writes the bytes unaltered, replacing a file that is already there.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(GetFileInfoTest, DamagedFilesAndPathsThatAreNoFilesGiveOneFailureLineAndNoReport) {
  // A zip-compressed level set, as users exchange them, to cut short.
  const std::string levelSet = Path("level_set.vdb");
  {
    auto grid = openvdb::FloatGrid::create(0.3f);
    grid->setName("surface");
    grid->setGridClass(openvdb::GRID_LEVEL_SET);
    // Fills 13 voxels a side with the distance to a sphere of radius 4: the centre holds -4 and
    // (4, 0, 0) holds 0.
    for (const openvdb::Coord& ijk : openvdb::CoordBBox(openvdb::Coord(-6), openvdb::Coord(6)))
      grid->tree().setValue(ijk, std::sqrt(float(ijk.x() * ijk.x() + ijk.y() * ijk.y() + ijk.z() * ijk.z())) - 4.0f);
    openvdb::io::File file(levelSet);
    file.setCompression(openvdb::io::COMPRESS_ZIP);
    file.write(openvdb::GridPtrVec{grid});
  }
  const std::string whole = BytesOf(levelSet);
  WriteBytes(Path("negative_tiles.vdb"), NegativeTileCountBytes(Path("scratch.vdb")));
  // The cuts range from the first 30 bytes to a file that lacks just its last byte. Each size is
  // part of the file name, so the table below has to compute the same sizes again.
  for (const size_t cut : {size_t(30), whole.size() / 4, whole.size() / 2, whole.size() - 1})
    WriteBytes(Path("cut_" + std::to_string(cut) + ".vdb"), whole.substr(0, cut));
  ASSERT_EQ(::mkfifo(Path("pipe.vdb").c_str(), 0600), 0);
  std::filesystem::create_directories(Path("folder.vdb"));
  std::filesystem::create_directories(std::filesystem::u8path(Path("d\u00f6r")));
  WriteBytes(Path("d\u00f6r/m\u00fcll.vdb"), whole.substr(0, whole.size() / 2));

  const struct {
    std::string name;
    const char* cause;  // part of the failure's text
  } cases[] = {
      {"negative_tiles.vdb", "damaged"},
      {"cut_30.vdb", "damaged"},
      {"cut_" + std::to_string(whole.size() / 4) + ".vdb", "damaged"},
      {"cut_" + std::to_string(whole.size() / 2) + ".vdb", "damaged"},
      {"cut_" + std::to_string(whole.size() - 1) + ".vdb", "damaged"},
      // Opening a FIFO would block until a writer came.
      {"pipe.vdb", "is not a regular file"},
      {"folder.vdb", "is not a regular file"},
      {"d\u00f6r/m\u00fcll.vdb", "damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    const Result result = RunCommand(Quoted(Path(c.name)));
    // Damaged counts can keep a reader busy for very long, so the failure must also come in
    // reasonable time. The limit includes starting the host.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(result.status, 0) << result.output;
    ASSERT_EQ(result.lines.size(), 1u) << result.output;
    EXPECT_EQ(result.lines[0].first, 4);
    const std::string& line = result.lines[0].second;
    const std::string end = " : " + Path(c.name);
    ASSERT_GT(line.size(), std::string(kPrefix).size() + end.size()) << line;
    EXPECT_EQ(line.substr(line.size() - end.size()), end) << line;
    EXPECT_NE(line.find(c.cause), std::string::npos) << line;
  }
}

TEST_F(GetFileInfoTest, AFileAtAPathBeyondAsciiIsReportedUnderThatPath) {
  // One letter lies within Latin-1 and one outside it, in the folder name, so a conversion through
  // a one-byte character set would lose part of the path.
  const std::string path = Path("d\u00f6r_\u5bc6/m\u00fcll.vdb");
  std::filesystem::create_directories(std::filesystem::u8path(path).parent_path());
  std::filesystem::copy_file(Path("several.vdb"), std::filesystem::u8path(path));
  const Result result = RunCommand(Quoted(path));
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.lines, ExpectedReport(path)) << result.output;
}

TEST_F(GetFileInfoTest, WithoutAnArgumentTheEmptyDefaultPathFailsToOpen) {
  const Result result = RunCommand("");
  EXPECT_EQ(result.status, 0) << result.output;
  ASSERT_EQ(result.lines.size(), 1u) << result.output;
  EXPECT_EQ(result.lines[0].first, 4);
  // Searching backwards from position 0 can only match at the start, so this asks whether the line
  // begins with the prefix.
  EXPECT_EQ(result.lines[0].second.rfind(kPrefix, 0), 0u);
  // The line keeps the form of the other failures, but nothing follows the " : " where the path
  // would stand.
  EXPECT_EQ(result.lines[0].second.substr(result.lines[0].second.size() - 3), " : ") << result.lines[0].second;
}

TEST_F(GetFileInfoTest, TwoArgumentsAreRefusedBeforeAnythingIsOpened) {
  // Both files exist and can be read, so the refusal can only come from the number of arguments.
  // The exact list shows that neither file was reported.
  const Result result = RunCommand(Quoted(Path("several.vdb")) + " " + Quoted(Path("types.vdb")));
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.lines,
            (Lines{{4, std::string(kPrefix) + "Only path to the target vdb file as argument is allowed!"}}));
}

}  // namespace
}  // namespace tessarine::testing
