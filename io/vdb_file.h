// .vdb files as GridIO and the VDBGetFileInfo command read and write them.
// Every read goes through one reader: a path that is not a regular file is
// refused before it is opened, the stream fails at the end of the file, and
// the sizes the file announces for its texts, metadata and grid count are
// checked against the bytes that remain before OpenVDB allocates them.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

#include <openvdb/Grid.h>

namespace tessarine {

// What a file's entry says about it, to tell whether it changed.
struct FileState {
  bool exists = false;
  bool regular = false;       // a regular file, not a folder, FIFO or device
  std::uintmax_t size = 0;
  std::int64_t modified = 0;  // modification time in the file system's own ticks

  bool operator==(const FileState& other) const {
    return exists == other.exists && regular == other.regular && size == other.size && modified == other.modified;
  }
};

// The state of the file at a UTF-8 path; a path with no entry gives a state
// that does not exist.
FileState FileStateOf(const std::string& utf8Path);

// Every grid of the file at the UTF-8 path, read completely, in the order
// io::File::getGrids gives them (by name in a file with grid offsets, file
// order among equal names; file order in one without).
// Throws an openvdb::Exception for a path that is not a readable regular
// file and for a file that is damaged or ends early.
openvdb::GridPtrVecPtr ReadGridsOfFile(const std::string& utf8Path);

// ReadGridsOfFile on the `size` bytes of a seekable stream, named `name` in
// messages. The stream throws at its end from then on.
openvdb::GridPtrVecPtr ReadGridsOfStream(std::istream& in, std::uint64_t size, const std::string& name);

// The first grid of the file whose name is `gridName` (UTF-8 bytes), and
// no other grid: with the grid offsets that OpenVDB's file writer stores,
// the reader goes from descriptor to descriptor and reads the named grid
// alone; a file without offsets is read grid by grid up to the named one,
// and for an instance (a grid sharing another's tree) every grid is read. Throws as
// ReadGridsOfFile, and openvdb::KeyError when the file has no such grid.
openvdb::GridBase::Ptr ReadGridOfFile(const std::string& utf8Path, const std::string& gridName);

// Writes the grids as OpenVDB's file writer does, with the offsets of every
// grid in its descriptor, to a seekable stream.
void WriteGridsWithOffsets(std::ostream& out, const openvdb::GridCPtrVec& grids);

}  // namespace tessarine
