// GridIO's frame-token expansion and its writer.
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <openvdb/io/File.h>

#include "io/grid_io.h"
#include "log_capture.h"
#include "support/sample_grids.h"

namespace tessarine {
namespace {

// Checks how a frame number is worked into a grid name, what the writer leaves on disk and in the
// log, and when changed inputs are noticed. The writer tests share a fixture with one path per
// process; they write through WriteGridToFile and read back with OpenVDB's own File, so the reader
// in GridIO takes no part. Each of them also checks that a refused or failed write leaves the disk
// as it was, or that a good one leaves the upstream grid alone.
TEST(ExpandFrameTokenTest, PutsTheFrameAtTheEndOfTheName) {
  // The token is cut out and the number goes to the end: "fog$F3v2" at 7 gives "fog", "v2" and
  // "007". The digit is a minimum width, so 12345 stays whole under $F2. Zeros go in front of a
  // minus sign, as in "0-5", and only one of two tokens is used.
  const struct {
    const char* name;
    std::int32_t frame;
    const char* expanded;
  } cases[] = {
      {"VDBGrids$F4", 12, "VDBGrids0012"},
      {"VDBGrids$F", 12, "VDBGrids12"},
      {"fog$F3v2", 7, "fogv2007"},
      {"a$F0b", 42, "ab42"},
      {"$Fx", 5, "x5"},
      {"p$F2", 12345, "p12345"},
      {"p$F3", -5, "p0-5"},
      {"$F2$F2", 3, "$F203"},
      {"grid", 9, "grid"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandFrameToken(c.name, c.frame), c.expanded) << c.name << " " << c.frame;
}

// Without a token the name comes back unchanged, with no frame number added.
TEST(ExpandFrameTokenTest, OnlyAnUpperCaseFIsAToken) { EXPECT_EQ(ExpandFrameToken("grid$f4", 12), "grid$f4"); }

class GridWriterTest : public ::testing::Test {
 protected:
  GridWriterTest() {
    openvdb::initialize();
    // The process ID keeps test processes running side by side from sharing a file.
    path_ = std::filesystem::path(::testing::TempDir()) / ("gridio_writer_" + std::to_string(::getpid()) + ".vdb");
    // A file left by an earlier run would break the check that a refused write creates none.
    std::filesystem::remove(path_);
  }
  ~GridWriterTest() override { std::filesystem::remove(path_); }

  XSI::CString Path() const {
    XSI::CString path;
    path.PutAsciiString(path_.string().c_str());
    return path;
  }

  std::filesystem::path path_;
};

TEST_F(GridWriterTest, AStringGridIsRefusedWithAWarningAndNoFile) {
  NodeGridCache upstream;
  upstream.grid = testing::MakeSampleGrid("string");
  upstream.stamp = 41;
  testing::LogCapture log;
  WriteGridToFile(upstream, Path(), "density", true, 0);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].first, 4);
  EXPECT_EQ(log.lines[0].second,
            "[VDB][GRIDIO]: String grids are not written to files, they can't be read back");
  EXPECT_FALSE(std::filesystem::exists(path_));
  // The override name given to the writer must not end up on the upstream grid.
  EXPECT_EQ(upstream.grid->getName(), "sample");
}

TEST_F(GridWriterTest, EveryOtherValueTypeIsWrittenUnderTheOverrideName) {
  for (const std::string& valueType : testing::SampleValueTypes()) {
    if (valueType == "string") continue;
    SCOPED_TRACE(valueType);
    NodeGridCache upstream;
    upstream.grid = testing::MakeSampleGrid(valueType);
    upstream.stamp = 41;
    // A deep copy shares no tree with the upstream grid, so a change made by the writer would show
    // in the comparison.
    const openvdb::GridBase::Ptr untouched = upstream.grid->deepCopyGrid();
    testing::LogCapture log;
    WriteGridToFile(upstream, Path(), "density", true, 0);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].second, "[VDB][GRIDIO]: Writed at=41");
    // The upstream grid, name and all, is as it was.
    EXPECT_TRUE(testing::SameGrid(*upstream.grid, *untouched));

    openvdb::io::File file(path_.string());
    // false turns delayed loading off: the values are read in full now, before the file is closed
    // and the next value type overwrites it.
    file.open(false);
    const openvdb::GridPtrVecPtr grids = file.getGrids();
    file.close();
    // All value types go to the same path, so a count of one also shows that a write replaces the
    // file instead of adding to it.
    ASSERT_EQ(grids->size(), 1u);
    EXPECT_EQ((*grids)[0]->getName(), "density");
    // The name is the only thing allowed to differ from the upstream grid.
    untouched->setName("density");
    EXPECT_TRUE(testing::SameGrid(*(*grids)[0], *untouched));
  }
}

// Metadata whose writing fails with an error that is not the library's own.
class FailingMetadata : public openvdb::StringMetadata {
 public:
  FailingMetadata() : openvdb::StringMetadata("x") {}
  // insertMeta stores a copy made through this method; the inherited one would give a plain
  // StringMetadata, which writes without failing.
  openvdb::Metadata::Ptr copy() const override { return openvdb::Metadata::Ptr(new FailingMetadata()); }

 protected:
  // std::runtime_error doesn't derive from openvdb::Exception, so a handler for the library's
  // errors alone would miss it.
  void writeValue(std::ostream&) const override { throw std::runtime_error("the stream broke"); }
};

TEST_F(GridWriterTest, AFailureOutsideTheLibrarysErrorsIsAWarningAndKeepsTheOldFile) {
  NodeGridCache upstream;
  upstream.grid = testing::MakeSampleGrid("float");
  upstream.stamp = 41;
  WriteGridToFile(upstream, Path(), "density", true, 0);
  const auto oldSize = std::filesystem::file_size(path_);

  NodeGridCache failing;
  failing.grid = testing::MakeSampleGrid("float");
  failing.grid->insertMeta("broken", FailingMetadata());
  failing.stamp = 42;
  // Set up after the good write, so that only the failing write's lines are counted.
  testing::LogCapture log;
  WriteGridToFile(failing, Path(), "density", true, 0);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].first, 4);
  EXPECT_EQ(log.lines[0].second, "[VDB][GRIDIO]: the stream broke");

  // The old file is there as it was, and no new file is left beside it.
  EXPECT_EQ(std::filesystem::file_size(path_), oldSize);
  openvdb::io::File file(path_.string());
  file.open(false);
  // An equal size doesn't prove equal content, so the old grid is read back and compared with a
  // renamed copy of what was written.
  EXPECT_TRUE(testing::SameGrid(*file.readGrid("density"), *[&] {
    auto expected = upstream.grid->deepCopyGrid();
    expected->setName("density");
    return expected;
  }()));
  file.close();
  // Counts names that begin with the target's name, which also finds a leftover with a suffix
  // added; the old file itself accounts for the one expected.
  int beside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(path_.parent_path()))
    if (entry.path().filename().string().rfind(path_.filename().string(), 0) == 0) ++beside;
  EXPECT_EQ(beside, 1);
}

TEST(GridIOChangeTest, EachValueTakesPartAndAllAreStored) {
  GridIOCache record;
  // The first call on a fresh record reports a change, and the same values again report none.
  EXPECT_TRUE(VDB_GridIO_InputsChanged(record, L"/p/a.vdb", L"density", 1, -1, true));
  EXPECT_FALSE(VDB_GridIO_InputsChanged(record, L"/p/a.vdb", L"density", 1, -1, true));
  // Each row differs from the one before in a single value: path, name, mode, stamp, then the
  // override flag. A value left out of the comparison would fail its own row.
  const struct {
    const wchar_t* path;
    const wchar_t* gridName;
    std::int32_t mode;
    std::int32_t stamp;
    bool overrideName;
  } changes[] = {
      {L"/p/b.vdb", L"density", 1, -1, true}, {L"/p/b.vdb", L"fog", 1, -1, true},
      {L"/p/b.vdb", L"fog", 2, -1, true},     {L"/p/b.vdb", L"fog", 2, 17, true},
      {L"/p/b.vdb", L"fog", 2, 17, false},
  };
  for (const auto& c : changes) {
    EXPECT_TRUE(VDB_GridIO_InputsChanged(record, c.path, c.gridName, c.mode, c.stamp, c.overrideName));
    // The repeat must find nothing new, which shows that the call before it stored the values as
    // well as comparing them.
    EXPECT_FALSE(VDB_GridIO_InputsChanged(record, c.path, c.gridName, c.mode, c.stamp, c.overrideName));
  }
}

}  // namespace
}  // namespace tessarine
