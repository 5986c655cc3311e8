// GridIO's frame-token expansion and its writer.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <openvdb/io/File.h>
#include <openvdb/io/Stream.h>

#include "io/grid_io.h"
#include "log_capture.h"
#include "support/sample_grids.h"

namespace tessarine {
namespace {

// The token is cut out wherever it stands, the text around it is joined, and the frame goes at the
// very end: fog$F3v2 at frame 7 loses $F3 to become fogv2, then gains 007. A name without a token
// comes back unchanged, with no frame added.
TEST(ExpandFrameTokenTest, PutsTheFrameAtTheEndOfTheName) {
  // The digit after $F is a minimum width, not a limit: 12345 at width 2 keeps its five digits,
  // and width 0 or no digit gives no padding. The sign counts towards the width and the zeros go
  // before it, so -5 at width 3 is 0-5. One token is replaced per call, so $F2$F2 keeps one of the
  // two as text.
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

TEST(ExpandFrameTokenTest, OnlyAnUpperCaseFIsAToken) { EXPECT_EQ(ExpandFrameToken("grid$f4", 12), "grid$f4"); }

// Each test writes to one path that is cleared before and after it, so a file found there was
// written by that test.
class GridWriterTest : public ::testing::Test {
 protected:
  GridWriterTest() {
    openvdb::initialize();
    // The process id keeps test processes that run at the same time from sharing a file.
    path_ = std::filesystem::path(::testing::TempDir()) / ("gridio_writer_" + std::to_string(::getpid()) + ".vdb");
    std::filesystem::remove(path_);
  }
  // Removing a path that does not exist is no error, so this also serves the test that expects no
  // file.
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
  // The override name given to the writer must not reach the grid of the upstream node.
  EXPECT_EQ(upstream.grid->getName(), "sample");
}

TEST_F(GridWriterTest, EveryOtherValueTypeIsWrittenUnderTheOverrideName) {
  for (const std::string& valueType : testing::SampleValueTypes()) {
    if (valueType == "string") continue;
    SCOPED_TRACE(valueType);
    NodeGridCache upstream;
    upstream.grid = testing::MakeSampleGrid(valueType);
    upstream.stamp = 41;
    // The deep copy has a tree of its own, so a change the writer made to the upstream tree would
    // show in the comparison below.
    const openvdb::GridBase::Ptr untouched = upstream.grid->deepCopyGrid();
    testing::LogCapture log;
    WriteGridToFile(upstream, Path(), "density", true, 0);
    // A successful write logs two lines, and the first carries the upstream stamp. A refused or
    // failed one logs a single warning.
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].second, "[VDB][GRIDIO]: Writed at=41");
    // The upstream grid, name and all, is as it was.
    EXPECT_TRUE(testing::SameGrid(*upstream.grid, *untouched));

    openvdb::io::File file(path_.string());
    // With delayed loading off, the values are read in while the file is open. The next value type
    // overwrites the same path, so nothing may still depend on the file by then.
    file.open(false);
    const openvdb::GridPtrVecPtr grids = file.getGrids();
    file.close();
    ASSERT_EQ(grids->size(), 1u);
    EXPECT_EQ((*grids)[0]->getName(), "density");
    // The copy takes the override name, the one difference expected between the written grid and
    // the upstream one.
    untouched->setName("density");
    EXPECT_TRUE(testing::SameGrid(*(*grids)[0], *untouched));
  }
}

// Metadata whose writing fails with an error that is not the library's own.
class FailingMetadata : public openvdb::StringMetadata {
 public:
  FailingMetadata() : openvdb::StringMetadata("x") {}
  // Inserting metadata into a grid stores what copy() returns. Without this override that would be
  // a plain StringMetadata, which writes without failing.
  openvdb::Metadata::Ptr copy() const override { return openvdb::Metadata::Ptr(new FailingMetadata()); }

 protected:
  // std::runtime_error does not derive from openvdb::Exception, so a handler for the library's
  // errors alone would let it through.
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
  // The capture starts after the first, successful write, so the one line expected below belongs
  // to the failure.
  testing::LogCapture log;
  WriteGridToFile(failing, Path(), "density", true, 0);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].first, 4);
  EXPECT_EQ(log.lines[0].second, "[VDB][GRIDIO]: the stream broke");

  // The old file is there as it was, and no new file is left beside it.
  EXPECT_EQ(std::filesystem::file_size(path_), oldSize);
  openvdb::io::File file(path_.string());
  file.open(false);
  // The expected grid is a renamed copy, since the file holds the override name and the upstream
  // grid does not. The pointer the lambda returns lives until the end of the statement, which
  // keeps the reference to its grid valid.
  EXPECT_TRUE(testing::SameGrid(*file.readGrid("density"), *[&] {
    auto expected = upstream.grid->deepCopyGrid();
    expected->setName("density");
    return expected;
  }()));
  file.close();
  // Counts the names that begin with the file's own name, so a temporary file made by adding a
  // suffix would raise the count above the 1 of the file itself.
  int beside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(path_.parent_path()))
    if (entry.path().filename().string().rfind(path_.filename().string(), 0) == 0) ++beside;
  EXPECT_EQ(beside, 1);
}

TEST(GridIOChangeTest, EachValueTakesPartAndAllAreStored) {
  GridIOCache record;
  EXPECT_TRUE(VDB_GridIO_InputsChanged(record, L"/p/a.vdb", L"density", 1, -1, true));
  EXPECT_FALSE(VDB_GridIO_InputsChanged(record, L"/p/a.vdb", L"density", 1, -1, true));
  // Each row differs from the one before in a single argument: path, grid name, mode, stamp, then
  // the override flag. The record holds the previous row, so an argument left out of the
  // comparison would give false on its row. The repeated call gives false only if the new value
  // was stored.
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
    EXPECT_FALSE(VDB_GridIO_InputsChanged(record, c.path, c.gridName, c.mode, c.stamp, c.overrideName));
  }
}

// io::File's own view of a file: whether its header announces grid offsets.
class OffsetsOfFile : public openvdb::io::File {
 public:
  using File::File;
  using Archive::inputHasGridOffsets;
};

TEST_F(GridWriterTest, AWrittenFileCarriesGridOffsetsAsOpenVDBsFileWriterMakesThem) {
  NodeGridCache upstream;
  upstream.grid = testing::MakeSampleGrid("float");
  upstream.stamp = 41;
  WriteGridToFile(upstream, Path(), "density", true, 0);
  OffsetsOfFile file(path_.string());
  file.open(/*delayLoad=*/false);
  EXPECT_TRUE(file.inputHasGridOffsets());
  // Read by name through the offsets, the grid is the one written.
  auto expected = upstream.grid->deepCopyGrid();
  expected->setName("density");
  EXPECT_TRUE(testing::SameGrid(*file.readGrid("density"), *expected));
  file.close();
  std::ifstream in(path_, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 20u);
  // An OpenVDB file starts with an 8-byte magic number, a 4-byte format version and two 4-byte
  // library version numbers, 20 bytes in all, so byte 20 is the flag for grid offsets.
  EXPECT_EQ(bytes[20], 1);
}

// Eight grids of several types, each with values of its own.
openvdb::GridPtrVec EightGrids() {
  openvdb::GridPtrVec grids;
  for (int i = 0; i < 8; ++i) {
    openvdb::GridBase::Ptr grid;
    if (i % 2 == 0) {
      auto floats = openvdb::FloatGrid::create(float(i));
      // Positions and values both depend on i, so a mix-up of grids shows: k = 3 gives 3 at (3, 3,
      // -3) in g0 and 5 at (9, 3, -3) in g2.
      for (int k = 0; k < 200; ++k) floats->tree().setValue(openvdb::Coord(k * (i + 1), k, -k), float(k + i));
      grid = floats;
    } else {
      auto vectors = openvdb::Vec3SGrid::create();
      for (int k = 0; k < 100; ++k) vectors->tree().setValue(openvdb::Coord(k, -k * i, 3), openvdb::Vec3s(float(k), float(i), 1));
      grid = vectors;
    }
    grid->setName("g" + std::to_string(i));
    grid->setTransform(openvdb::math::Transform::createLinearTransform(0.1 * (i + 1)));
    grids.push_back(grid);
  }
  // A second grid named g5 after the first: the first one is read.
  auto later = openvdb::FloatGrid::create(99.0f);
  later->setName("g5");
  grids.push_back(later);
  return grids;
}

TEST(GridReaderTest, OneGridOfAFileOfManyIsTheGridOfAFileHoldingItAlone) {
  openvdb::initialize();
  const std::filesystem::path folder =
      std::filesystem::path(::testing::TempDir()) / ("gridio_reader_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const openvdb::GridPtrVec grids = EightGrids();
  // Written with offsets by OpenVDB's file writer, and without them by its
  // stream writer: the reader goes to the grid in the one, reads up to it in
  // the other.
  const std::string withOffsets = (folder / "offsets.vdb").string();
  const std::string withoutOffsets = (folder / "stream.vdb").string();
  openvdb::io::File(withOffsets).write(grids);
  {
    // The stream must be closed at the end of this block, or the reads below could find a file
    // that is not fully flushed.
    std::ofstream out(withoutOffsets, std::ios::binary);
    openvdb::io::Stream(out).write(grids);
  }
  // The first grid, the one whose name occurs twice, and one that lies behind seven others.
  for (const int chosen : {0, 5, 7}) {
    const std::string name = "g" + std::to_string(chosen);
    const std::string alone = (folder / (name + ".vdb")).string();
    // The expected grid has also been through a file, so both sides of the comparison were written
    // and read back.
    openvdb::io::File(alone).write(openvdb::GridPtrVec{grids[size_t(chosen)]});
    openvdb::io::File file(alone);
    file.open(false);
    const openvdb::GridBase::Ptr expected = file.readGrid(name);
    file.close();
    for (const std::string& path : {withOffsets, withoutOffsets}) {
      SCOPED_TRACE(path + " " + name);
      GridIOCache record;
      testing::LogCapture log;
      ASSERT_TRUE(ReadGridFromFile(record, XSI::CString(path.c_str()), name, 0));
      EXPECT_EQ(record.grid->getName(), name);
      EXPECT_TRUE(testing::SameGrid(*record.grid, *expected));
    }
  }
  GridIOCache record;
  testing::LogCapture log;
  // The names end at g7, so this one is absent: the read returns false and the single log line
  // names the grid.
  EXPECT_FALSE(ReadGridFromFile(record, XSI::CString(withOffsets.c_str()), "g8", 0));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].second.find("has no grid named \"g8\""), std::string::npos) << log.lines[0].second;
  std::filesystem::remove_all(folder);
}

TEST(GridReaderTest, AnInstanceIsReadWithTheTreeOfTheGridItShares) {
  openvdb::initialize();
  const std::filesystem::path path =
      std::filesystem::path(::testing::TempDir()) / ("gridio_instance_" + std::to_string(::getpid()) + ".vdb");
  auto parent = openvdb::FloatGrid::create(0.0f);
  parent->setName("parent");
  parent->tree().setValue(openvdb::Coord(4, 5, 6), 2.5f);
  // A second grid on the same tree: OpenVDB's writer stores it as an instance.
  openvdb::GridBase::Ptr instance = parent->copyGrid();
  instance->setName("instance");
  instance->setTransform(openvdb::math::Transform::createLinearTransform(0.5));
  openvdb::io::File(path.string()).write(openvdb::GridPtrVec{parent, instance});
  GridIOCache record;
  testing::LogCapture log;
  ASSERT_TRUE(ReadGridFromFile(record, XSI::CString(path.string().c_str()), "instance", 0))
      << (log.lines.empty() ? "" : log.lines[0].second);
  // The instance has its own name and transform, but its voxel at (4, 5, 6) comes from the tree
  // stored with the parent. A read that skipped the parent would lack the value 2.5.
  EXPECT_TRUE(testing::SameGrid(*record.grid, *instance));
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace tessarine
