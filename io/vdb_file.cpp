#include "io/vdb_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include <openvdb/Metadata.h>
#include <openvdb/io/Archive.h>
#include <openvdb/io/GridDescriptor.h>
#include <openvdb/io/io.h>
#include <openvdb/version.h>

namespace tessarine {

namespace {

using openvdb::io::GridDescriptor;
// io::Archive's map of grids by unique name, for instances.
using GridsByUniqueName = std::map<openvdb::Name, openvdb::GridBase::Ptr>;

std::filesystem::path FileSystemPath(const std::string& utf8) { return std::filesystem::u8path(utf8); }

// The smallest descriptor: three empty texts and three offsets.
constexpr std::uint64_t kSmallestDescriptor = 3 * 4 + 3 * 8;
// The smallest metadata entry: two empty texts and a size.
constexpr std::uint64_t kSmallestMetadata = 3 * 4;

// io::Archive's own reading steps, taken in the order io::Stream and
// io::File take them, on a stream that throws at the end of the file. Before
// OpenVDB reads a part whose sizes come from the file (a text is its length
// and then that many bytes, metadata a count of entries and a size each, a
// file a count of grids), the reader walks that part's size fields itself and
// refuses a size that the rest of the file cannot hold: OpenVDB would
// allocate, and fill, what such a field announces.
class BoundedReader : public openvdb::io::Archive {
 public:
  // Reads `size` bytes of a seekable stream, named `name` in messages.
  BoundedReader(std::istream& in, std::uint64_t size, const std::string& name) : path_(name), in_(in), size_(size) {
    in_.exceptions(std::ios::failbit | std::ios::badbit | std::ios::eofbit);
  }
  ~BoundedReader() override { openvdb::io::clearStreamMetadataPtr(in_); }

  // Runs a read, turning a stream failure into the library's error.
  template <class Read>
  auto Guarded(Read read) -> decltype(read()) {
    try {
      return read();
    } catch (const std::ios_base::failure&) {
      OPENVDB_THROW(openvdb::IoError, path_ << " is damaged or cut short: reading it reached the end of the "
                                               "file or failed");
    }
  }

  // The header, the file's metadata and the grid count.
  std::int32_t ReadHead() {
    readHeader(in_);
    streamMetadata_.reset(new openvdb::io::StreamMetadata);
    openvdb::io::setStreamMetadataPtr(in_, streamMetadata_, /*transfer=*/false);
    openvdb::io::setVersion(in_, libraryVersion(), fileVersion());
    openvdb::io::setDataCompression(in_, compression());
    CheckMetadata();
    openvdb::MetaMap().readMeta(in_);
    const std::int32_t count = readGridCount(in_);
    if (count < 0) OPENVDB_THROW(openvdb::IoError, path_ << " is damaged: its grid count is negative");
    if (static_cast<std::uint64_t>(count) > Remaining() / kSmallestDescriptor)
      Refuse("grid count", static_cast<std::uint64_t>(count));
    return count;
  }

  bool HasOffsets() const { return inputHasGridOffsets(); }

  GridDescriptor ReadDescriptor() {
    CheckDescriptor();
    GridDescriptor descriptor;
    descriptor.read(in_);
    if (HasOffsets()) {
      const std::uint64_t here = Position();
      // The reader goes to a grid's start and past its end (an instance,
      // which has no tree of its own, has no block offset).
      const std::int64_t grid = descriptor.getGridPos(), end = descriptor.getEndPos();
      if (grid < 0 || static_cast<std::uint64_t>(grid) < here || end < grid ||
          static_cast<std::uint64_t>(end) > size_)
        OPENVDB_THROW(openvdb::IoError, path_ << " is damaged: the offsets of grid \""
                                              << GridDescriptor::nameAsString(descriptor.uniqueName())
                                              << "\" lie outside the file");
    }
    return descriptor;
  }

  // The grid of the descriptor, read from where the stream stands (at the
  // grid's start, which follows its descriptor).
  openvdb::GridBase::Ptr ReadGrid(const GridDescriptor& descriptor) {
    openvdb::GridBase::Ptr grid = openvdb::GridBase::createGrid(descriptor.gridType());
    grid->setSaveFloatAsHalf(descriptor.saveFloatAsHalf());
    CheckGridHead();
    readGrid(grid, descriptor, in_);
    return grid;
  }

  // Gives an instance the tree of its parent, as io::Stream and io::File do.
  void Connect(const GridDescriptor& descriptor, const GridsByUniqueName& grids) const {
    connectInstance(descriptor, grids);
  }

  std::istream& Stream() { return in_; }

 private:
  std::uint64_t Position() { return static_cast<std::uint64_t>(static_cast<std::streamoff>(in_.tellg())); }
  std::uint64_t Remaining() {
    const std::uint64_t at = Position();
    return at < size_ ? size_ - at : 0;
  }

  [[noreturn]] void Refuse(const char* what, std::uint64_t announced) {
    OPENVDB_THROW(openvdb::IoError, path_ << " is damaged: its " << what << " (" << announced << ") at byte "
                                          << Position() << " exceeds what the remaining "
                                          << Remaining() << " bytes of the file can hold");
  }

  std::uint32_t ReadSize() {
    std::uint32_t size = 0;
    in_.read(reinterpret_cast<char*>(&size), sizeof size);
    return size;
  }
  void Skip(std::uint64_t bytes, const char* what) {
    if (bytes > Remaining()) Refuse(what, bytes);
    in_.seekg(static_cast<std::streamoff>(bytes), std::ios::cur);
  }
  std::string ReadText(const char* what) {
    const std::uint32_t length = ReadSize();
    if (length > Remaining()) Refuse(what, length);
    std::string text(length, '\0');
    if (length > 0) in_.read(&text[0], length);
    return text;
  }
  void SkipText(const char* what) { Skip(ReadSize(), what); }

  // Walks a part of the file and goes back to where it began.
  template <class Walk>
  void Checked(Walk walk) {
    const std::streampos start = in_.tellg();
    walk();
    in_.seekg(start);
  }

  // A metadata map, walked without reading it.
  void CheckMetadata() {
    Checked([&] { WalkMetadata(); });
  }

  // A grid descriptor: its unique name, its type name, since grid instancing
  // the name of the grid whose tree it shares, then three offsets.
  void CheckDescriptor() {
    Checked([&] {
      SkipText("grid name length");
      SkipText("grid type name length");
      if (fileVersion() >= openvdb::OPENVDB_FILE_VERSION_GRID_INSTANCING) SkipText("instance parent name length");
      if (Remaining() < 3 * 8) Refuse("grid offsets", 3 * 8);
    });
  }

  // A grid's start: its compression flags, its metadata and the type name of
  // its transform's map.
  void CheckGridHead() {
    Checked([&] {
      if (fileVersion() >= openvdb::OPENVDB_FILE_VERSION_NODE_MASK_COMPRESSION) Skip(4, "compression flags");
      WalkMetadata();
      if (fileVersion() >= openvdb::OPENVDB_FILE_VERSION_GRID_INSTANCING) SkipText("transform type name length");
    });
  }

  // A metadata map: a count, then per entry a name, a type name and the
  // value's size and bytes. Values of the library's fixed-size types are read
  // at their type's size, whatever the size field says; text, the
  // delayed-load table and values of types the library does not know take
  // the size field's bytes. The stream stands after the map.
  void WalkMetadata() {
    const std::uint32_t count = ReadSize();
    if (count > Remaining() / kSmallestMetadata) Refuse("metadata count", count);
    for (std::uint32_t i = 0; i < count; ++i) {
      SkipText("metadata name length");
      const std::string type = ReadText("metadata type name length");
      const std::uint32_t size = ReadSize();
      if (size > Remaining()) Refuse("metadata size", size);
      std::uint64_t bytes = size;
      if (type != openvdb::StringMetadata::staticTypeName() && type != "__delayedload" &&
          openvdb::Metadata::isRegisteredType(type))
        bytes = openvdb::Metadata::createMetadata(type)->size();
      Skip(bytes, "metadata size");
    }
  }

  const std::string path_;
  std::istream& in_;
  const std::uint64_t size_;
  openvdb::io::StreamMetadata::Ptr streamMetadata_;
};

// The file at the UTF-8 path, open for reading, and its size. A FIFO or a
// device would block the read and a folder cannot be read: only a regular
// file is opened.
std::uint64_t OpenRegularFile(const std::string& utf8Path, std::ifstream& in) {
  const FileState state = FileStateOf(utf8Path);
  if (!state.exists) OPENVDB_THROW(openvdb::IoError, "could not open file " << utf8Path << ": no such file");
  if (!state.regular) OPENVDB_THROW(openvdb::IoError, utf8Path << " is not a regular file");
  in.open(FileSystemPath(utf8Path), std::ios::in | std::ios::binary);
  if (!in) OPENVDB_THROW(openvdb::IoError, "could not open file " << utf8Path);
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (!in || size < 0) OPENVDB_THROW(openvdb::IoError, "could not read file " << utf8Path);
  return static_cast<std::uint64_t>(size);
}

}  // namespace

FileState FileStateOf(const std::string& utf8Path) {
  FileState state;
  std::error_code error;
  const std::filesystem::path path = FileSystemPath(utf8Path);
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) return state;
  state.exists = true;
  state.regular = std::filesystem::is_regular_file(status);
  if (!state.regular) return state;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (!error) state.size = size;
  const std::filesystem::file_time_type modified = std::filesystem::last_write_time(path, error);
  if (!error) state.modified = static_cast<std::int64_t>(modified.time_since_epoch().count());
  return state;
}

openvdb::GridPtrVecPtr ReadGridsOfFile(const std::string& utf8Path) {
  std::ifstream in;
  const std::uint64_t size = OpenRegularFile(utf8Path, in);
  return ReadGridsOfStream(in, size, utf8Path);
}

openvdb::GridPtrVecPtr ReadGridsOfStream(std::istream& in, std::uint64_t size, const std::string& name) {
  BoundedReader reader(in, size, name);
  return reader.Guarded([&] {
    const std::int32_t count = reader.ReadHead();
    openvdb::GridPtrVecPtr grids(new openvdb::GridPtrVec);
    std::vector<GridDescriptor> descriptors;
    GridsByUniqueName named;
    for (std::int32_t i = 0; i < count; ++i) {
      descriptors.push_back(reader.ReadDescriptor());
      grids->push_back(reader.ReadGrid(descriptors.back()));
      named[descriptors.back().uniqueName()] = grids->back();
      if (reader.HasOffsets()) descriptors.back().seekToEnd(reader.Stream());
    }
    for (const GridDescriptor& descriptor : descriptors) reader.Connect(descriptor, named);
    if (reader.HasOffsets()) {
      // io::File hands the grids of a file with offsets on in the order of
      // its descriptors by name (file order among equal names).
      std::vector<std::size_t> order(grids->size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return descriptors[a].gridName() < descriptors[b].gridName();
      });
      openvdb::GridPtrVecPtr ordered(new openvdb::GridPtrVec);
      for (const std::size_t i : order) ordered->push_back((*grids)[i]);
      return ordered;
    }
    return grids;
  });
}

openvdb::GridBase::Ptr ReadGridOfFile(const std::string& utf8Path, const std::string& gridName) {
  std::ifstream in;
  const std::uint64_t size = OpenRegularFile(utf8Path, in);
  BoundedReader reader(in, size, utf8Path);
  return reader.Guarded([&] {
    const std::int32_t count = reader.ReadHead();
    for (std::int32_t i = 0; i < count; ++i) {
      const GridDescriptor descriptor = reader.ReadDescriptor();
      if (descriptor.gridName() != gridName) {
        if (reader.HasOffsets()) {
          descriptor.seekToEnd(reader.Stream());
        } else {
          // Without offsets the only way past a grid is to read it.
          reader.ReadGrid(descriptor);
        }
        continue;
      }
      if (descriptor.isInstance()) {
        // A grid that shares the tree of another: read as io::Stream reads
        // the file, every grid, and the named one kept.
        const openvdb::GridPtrVecPtr every = ReadGridsOfFile(utf8Path);
        for (const openvdb::GridBase::Ptr& grid : *every)
          if (grid && grid->getName() == gridName) return grid;
        break;
      }
      openvdb::GridBase::Ptr grid = reader.ReadGrid(descriptor);
      return grid;
    }
    OPENVDB_THROW(openvdb::KeyError, utf8Path << " has no grid named \"" << gridName << "\"");
  });
}

void WriteGridsWithOffsets(std::ostream& out, const openvdb::GridCPtrVec& grids) {
  // io::File writes through this step of its archive, seekable, so that
  // each descriptor holds the offsets of its grid.
  struct Writer : openvdb::io::Archive {
    void WriteTo(std::ostream& stream, const openvdb::GridCPtrVec& written) const {
      Archive::write(stream, written, /*seekable=*/true, openvdb::MetaMap());
    }
  };
  Writer().WriteTo(out, grids);
}

}  // namespace tessarine
