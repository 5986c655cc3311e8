// Damaged .vdb files read through GridIO and through the reader of the
// VDBGetFileInfo command: seeded mutants of one small file, each of which
// must give a grid or a warning, never a crash, a sanitizer report or a hang.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <openvdb/io/File.h>
#include <openvdb/io/Stream.h>

#include "io/grid_io.h"
#include "log_capture.h"

namespace tessarine {
namespace {

namespace fs = std::filesystem;

// OpenVDB 10.0.1 reads a chunk of data that its size field marks as stored
// uncompressed (a size of -n) straight into the leaf's buffer, n bytes,
// before it checks n against the buffer's size: a damaged size field
// overflows the heap. Later releases check first. The fixture below holds
// no chunk stored uncompressed, so a mutant in which the reader comes to one
// has a damaged size field, or makes the reader take other data for one, and
// can reach that defect. This stream serves a file's bytes as a file stream
// would and notes when the reader asks for exactly the bytes that an 8-byte
// field it just read announced as uncompressed: such a mutant is recognised
// before that read happens.
class ChunkSizeWatch : public std::streambuf {
 public:
  explicit ChunkSizeWatch(const std::string& bytes) : bytes_(bytes) {}
  bool sawUncompressedChunkSize() const { return seen_; }

  struct Stop {};

 protected:
  std::streamsize xsgetn(char* out, std::streamsize count) override {
    if (hasSizeField_ && sizeField_ < 0 && count == -sizeField_) {
      seen_ = true;
      throw Stop{};
    }
    const std::streamsize left =
        position_ < bytes_.size() ? static_cast<std::streamsize>(bytes_.size() - position_) : 0;
    const std::streamsize served = count < left ? count : left;
    if (served > 0) std::memcpy(out, bytes_.data() + position_, static_cast<std::size_t>(served));
    position_ += static_cast<std::size_t>(served);
    hasSizeField_ = count == 8 && served == 8;
    if (hasSizeField_) std::memcpy(&sizeField_, out, 8);
    return served;
  }
  int_type underflow() override {
    return position_ < bytes_.size() ? traits_type::to_int_type(bytes_[position_]) : traits_type::eof();
  }
  int_type uflow() override {
    hasSizeField_ = false;
    if (position_ >= bytes_.size()) return traits_type::eof();
    return traits_type::to_int_type(bytes_[position_++]);
  }
  int_type pbackfail(int_type) override {
    if (position_ == 0) return traits_type::eof();
    --position_;
    return traits_type::to_int_type(bytes_[position_]);
  }
  std::streamsize showmanyc() override {
    return position_ < bytes_.size() ? static_cast<std::streamsize>(bytes_.size() - position_) : -1;
  }
  pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode) override {
    hasSizeField_ = false;
    const off_type base = direction == std::ios_base::beg   ? 0
                          : direction == std::ios_base::cur ? static_cast<off_type>(position_)
                                                            : static_cast<off_type>(bytes_.size());
    if (base + offset < 0) return pos_type(off_type(-1));
    position_ = static_cast<std::size_t>(base + offset);
    return pos_type(static_cast<off_type>(position_));
  }
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
    return seekoff(off_type(position), std::ios_base::beg, which);
  }

 private:
  const std::string& bytes_;
  std::size_t position_ = 0;
  bool hasSizeField_ = false;
  std::int64_t sizeField_ = 0;
  bool seen_ = false;
};

// True when reading these bytes as GridIO and the command read a file (every
// grid, through their reader) comes to a chunk announced as uncompressed.
bool ReachesUncompressedChunkSize(const std::string& bytes) {
  ChunkSizeWatch watch(bytes);
  std::istream in(&watch);
  try {
    ReadGridsOfStream(in, bytes.size(), "mutant");
  } catch (...) {
  }
  return watch.sawUncompressedChunkSize();
}

// Ends the process with a message when one read takes longer than a bound
// no sound read of a file this small comes near.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds bound) : bound_(bound), thread_([this] { Watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void Start(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    what_ = what;
    started_ = std::chrono::steady_clock::now();
    running_ = true;
    wake_.notify_all();
  }
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done_) {
      wake_.wait_for(lock, std::chrono::milliseconds(200));
      if (running_ && std::chrono::steady_clock::now() - started_ > bound_) {
        std::cerr << "reading " << what_ << " did not end" << std::endl;
        std::abort();
      }
    }
  }
  const std::chrono::seconds bound_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  bool running_ = false;
  std::string what_;
  std::chrono::steady_clock::time_point started_;
  std::thread thread_;
};

struct Mutant {
  std::string description;
  std::string bytes;
};

// A float grid of a few voxels and one tile, and an int grid beside it,
// zip-compressed: every chunk of values is a size field and a zlib stream.
std::string FixtureBytes(const fs::path& path) {
  auto density = openvdb::FloatGrid::create(0.5f);
  density->setName("density");
  density->setTransform(openvdb::math::Transform::createLinearTransform(0.25));
  auto accessor = density->getAccessor();
  for (int i = 0; i < 6; ++i) accessor.setValue(openvdb::Coord(i, 2 * i, -i), static_cast<float>(i));
  density->tree().addTile(1, openvdb::Coord(64, 0, 0), 3.0f, true);
  auto ids = openvdb::Int32Grid::create(-1);
  ids->setName("ids");
  ids->tree().setValue(openvdb::Coord(-9, 4, 1), 7);
  {
    openvdb::io::File file(path.string());
    file.setCompression(openvdb::io::COMPRESS_ZIP);
    file.write(openvdb::GridPtrVec{density, ids});
  }
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Seeded mutants: truncations at offsets spread over the whole file, and
// bytes flipped, set to 0xFF or to 0 in the header, around the grid
// descriptors and in the data.
std::vector<Mutant> MakeMutants(const std::string& fixture) {
  std::vector<Mutant> mutants;
  const std::size_t size = fixture.size();
  const std::size_t step = size / 120 > 0 ? size / 120 : 1;
  for (std::size_t at = 0; at < size; at += step)
    mutants.push_back({"cut at " + std::to_string(at), fixture.substr(0, at)});

  const std::size_t descriptors = fixture.find("density");
  const std::size_t headerEnd = descriptors < size ? descriptors : size / 8;
  const struct {
    const char* name;
    std::size_t begin, end;
  } regions[] = {
      {"header", 0, headerEnd},
      {"descriptor", headerEnd, std::min(size, headerEnd + 160)},
      {"data", std::min(size, headerEnd + 160), size},
  };
  std::mt19937 random(20260);
  for (const auto& region : regions) {
    if (region.begin >= region.end) continue;
    std::uniform_int_distribution<std::size_t> where(region.begin, region.end - 1);
    for (int n = 0; n < 90; ++n) {
      std::string bytes = fixture;
      const std::size_t at = where(random);
      std::ostringstream description;
      description << region.name << " byte " << at;
      switch (n % 3) {
        case 0:
          bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
          description << " bit flipped";
          break;
        case 1:
          // Four bytes of 0xFF: a count or size of -1, or of 2^32 - 1.
          for (std::size_t k = at; k < std::min(size, at + 4); ++k) bytes[k] = static_cast<char>(0xFF);
          description << " and on set to 0xFF";
          break;
        default:
          bytes[at] = static_cast<char>(random() & 0xFF);
          description << " set at random";
          break;
      }
      mutants.push_back({description.str(), bytes});
    }
  }
  mutants.push_back({"zero-length file", std::string()});
  return mutants;
}

XSI::CString HostPath(const fs::path& path) { return XSI::CString(path.wstring().c_str()); }

TEST(GridIOFuzzTest, EveryDamagedFileGivesAGridOrAWarning) {
  openvdb::initialize();
  const fs::path folder = fs::path(::testing::TempDir()) / ("gridio_fuzz_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path path = folder / "mutant.vdb";
  const std::string fixture = FixtureBytes(path);
  ASSERT_FALSE(ReachesUncompressedChunkSize(fixture)) << "the fixture must hold no chunk stored uncompressed";

  std::vector<Mutant> mutants = MakeMutants(fixture);
  Watchdog watchdog(std::chrono::seconds(20));
  int grids = 0, warnings = 0, atTheDefect = 0, commandFailures = 0;
  for (const Mutant& mutant : mutants) {
    SCOPED_TRACE(mutant.description);
    if (ReachesUncompressedChunkSize(mutant.bytes)) {
      ++atTheDefect;  // OpenVDB 10.0.1 would write past the leaf's buffer
      continue;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(mutant.bytes.data(),
                                                                 static_cast<std::streamsize>(mutant.bytes.size()));
    GridIOCache record;
    testing::LogCapture log;
    watchdog.Start(mutant.description);
    const bool read = ReadGridFromFile(record, HostPath(path), "density", 0);
    watchdog.Stop();
    // The command reads every grid of the file through the same reader: a
    // list of grids, or a failure it reports.
    watchdog.Start(mutant.description + " (every grid)");
    try {
      EXPECT_TRUE(ReadGridsOfFile(path.string()));
    } catch (const std::exception&) {
      ++commandFailures;
    }
    watchdog.Stop();
    if (read) {
      ++grids;
      EXPECT_TRUE(record.grid);
    } else {
      ++warnings;
      EXPECT_EQ(record.grid, nullptr);
      ASSERT_EQ(log.lines.size(), 1u);
      EXPECT_EQ(log.lines[0].first, 4) << log.lines[0].second;
      EXPECT_EQ(log.lines[0].second.rfind("[VDB][GRIDIO]: ", 0), 0u) << log.lines[0].second;
    }
  }

  // A folder in the file's place.
  fs::remove(path);
  fs::create_directories(path);
  {
    GridIOCache record;
    testing::LogCapture log;
    EXPECT_FALSE(ReadGridFromFile(record, HostPath(path), "density", 0));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, 4);
  }
  std::cout << mutants.size() << " mutants: " << grids << " read, " << warnings << " refused with a warning, "
            << atTheDefect << " left out as reaching the unchecked chunk size of OpenVDB 10.0.1; " << commandFailures
            << " failed reads of every grid" << std::endl;
  fs::remove_all(folder);
}

TEST(GridIOFuzzTest, TheCheckRecognisesAChunkSizeThatOverflowsTheLeaf) {
  openvdb::initialize();
  const fs::path folder = fs::path(::testing::TempDir()) / ("gridio_chunk_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path path = folder / "zipped.vdb";
  // One leaf of distinct values, zip-compressed: each block is its size in 8
  // bytes followed by a zlib stream, whose header is 0x78 and a multiple of 31.
  auto grid = openvdb::FloatGrid::create(0.0f);
  grid->setName("density");
  auto accessor = grid->getAccessor();
  float value = 0.0f;
  for (const openvdb::Coord& ijk : openvdb::CoordBBox(openvdb::Coord(0), openvdb::Coord(7)))
    accessor.setValue(ijk, value += 0.37f);
  {
    openvdb::io::File file(path.string());
    file.setCompression(openvdb::io::COMPRESS_ZIP);
    file.write(openvdb::GridPtrVec{grid});
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(ReachesUncompressedChunkSize(bytes));
  int damaged = 0;
  for (std::size_t at = 0; at + 10 <= bytes.size(); ++at) {
    std::int64_t size = 0;
    std::memcpy(&size, &bytes[at], 8);
    const unsigned header =
        (static_cast<unsigned char>(bytes[at + 8]) << 8) | static_cast<unsigned char>(bytes[at + 9]);
    if (size <= 0 || size >= 4096 || (header >> 8) != 0x78 || header % 31 != 0) continue;
    // Stored uncompressed, and longer than the leaf's 2048 bytes of values.
    const std::int64_t uncompressed = -1000000;
    std::memcpy(&bytes[at], &uncompressed, 8);
    ++damaged;
    break;
  }
  ASSERT_EQ(damaged, 1);
  EXPECT_TRUE(ReachesUncompressedChunkSize(bytes));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tessarine
