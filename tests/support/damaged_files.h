// Damaged .vdb files for the readers' tests: written by OpenVDB's own file
// writer, then changed at one field.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <openvdb/io/File.h>
#include <openvdb/openvdb.h>

namespace tessarine::testing {

// The bytes of the file at `path` (UTF-8).
inline std::string BytesOf(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An uncompressed float grid "density" (background 0.25, one voxel) whose
// root announces a tile count of -2: read as a count of four billion tiles,
// far past the end of the file. `scratch` is a path the writer may use.
inline std::string NegativeTileCountBytes(const std::string& scratch) {
  auto grid = openvdb::FloatGrid::create(0.25f);
  grid->setName("density");
  grid->tree().setValue(openvdb::Coord(1, 2, 3), 1.0f);
  {
    openvdb::io::File file(scratch);
    file.setCompression(openvdb::io::COMPRESS_NONE);
    file.write(openvdb::GridPtrVec{grid});
  }
  std::string bytes = BytesOf(scratch);
  // Uncompressed, the root's background value is followed by its tile and
  // child counts.
  const float background = 0.25f;
  const std::uint32_t counts[2] = {0, 1};  // no tile, one child
  int damaged = 0;
  for (size_t at = 0; at + 12 <= bytes.size(); ++at) {
    if (std::memcmp(&bytes[at], &background, 4) != 0 || std::memcmp(&bytes[at + 4], counts, 8) != 0) continue;
    const std::int32_t negative = -2;
    std::memcpy(&bytes[at + 4], &negative, 4);
    ++damaged;
  }
  EXPECT_EQ(damaged, 1) << "the root's counts were not found once in the written file";
  return bytes;
}

}  // namespace tessarine::testing
