/*
 * Writes a mesh held in two port outputs as an OBJ file, and skips the write when nothing changed.
 * MeshFileWriter compares the data with what it wrote last and otherwise calls WriteObjFile, which
 * checks both outputs before it touches the disk. The text then goes through a PartialFile, which
 * replaces the target only at Commit, so a failure before that leaves an earlier file as it was.
 */
#include "mesh_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host_error.h"

namespace tessarine::host {

namespace {

// Only the first cell is used. The pointer leads into `data` and lasts no longer than its cells.
const XSIHost::Cell* FirstSubArray(const XSIHost::PortData& data, ULONG type) {
  if (!data.present || data.type != type || data.structure != XSI::siICENodeStructureArray || data.cells.empty())
    return nullptr;
  return &data.cells.front();
}

// A new file beside the target, written in large blocks; removed when it
// goes away without having been renamed over the target.
class PartialFile {
 public:
  explicit PartialFile(const std::string& target) : target_(target) {
    // The process id keeps two processes apart that write the same target. Staying in the target's
    // folder lets the rename replace it in one step.
    path_ = target + ".partial-" + std::to_string(getpid());
    descriptor_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor_ < 0) throw HostError("cannot write " + target + ": " + std::strerror(errno));
    // The buffer is flushed only at line ends, so it can pass the block size by part of a line;
    // the spare bytes cover that for short lines.
    buffer_.reserve(kBlock + 256);
  }
  ~PartialFile() {
    if (descriptor_ >= 0) close(descriptor_);
    if (!renamed_) unlink(path_.c_str());
  }
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  void Append(char c) { buffer_ += c; }
  void Append(float value) {
    char text[32];
    // Gives the shortest text that reads back as the same float, whatever the locale.
    buffer_.append(text, std::to_chars(text, text + sizeof text, value).ptr);
  }
  void Append(long long value) {
    char text[24];
    buffer_.append(text, std::to_chars(text, text + sizeof text, value).ptr);
  }
  // Ends a line; writes the buffer once it is large.
  void EndLine() {
    buffer_ += '\n';
    if (buffer_.size() >= kBlock) Flush();
  }

  // Writes the rest, closes the file and renames it over the target.
  void Commit() {
    Flush();
    const int descriptor = descriptor_;
    // Cleared before the close, so that the destructor does not close the same descriptor again if
    // Commit fails.
    descriptor_ = -1;
    if (close(descriptor) != 0) Fail();
    if (std::rename(path_.c_str(), target_.c_str()) != 0) Fail();
    renamed_ = true;
  }

 private:
  static constexpr size_t kBlock = size_t(1) << 20;

  void Flush() {
    size_t written = 0;
    // A write may take only part of the data, so the loop goes on from where it stopped. An
    // interrupted call is repeated; a count of zero is an error, as it would otherwise loop
    // forever.
    while (written < buffer_.size()) {
      const ssize_t count = write(descriptor_, buffer_.data() + written, buffer_.size() - written);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) Fail();
      written += static_cast<size_t>(count);
    }
    buffer_.clear();
  }
  [[noreturn]] void Fail() const {
    throw HostError("cannot write " + target_ + ": " + std::strerror(errno ? errno : EIO));
  }

  std::string target_;
  std::string path_;
  std::string buffer_;
  int descriptor_ = -1;
  bool renamed_ = false;
};

}  // namespace

void WriteObjFile(const std::string& path, const XSIHost::PortData& points, const XSIHost::PortData& polygons) {
  const XSIHost::Cell* pointCell = FirstSubArray(points, XSI::siICENodeDataVector3);
  const XSIHost::Cell* polygonCell = FirstSubArray(polygons, XSI::siICENodeDataLong);
  if (!pointCell) throw HostError(path + ": the points output is not an array of vectors");
  if (!polygonCell) throw HostError(path + ": the polygons output is not an array of integers");
  const auto* indices = reinterpret_cast<const LONG*>(polygonCell->bytes.data());
  // -2 ends a polygon; any other index must lie between 0 and the point count less one. The sign
  // is tested first, so only nonnegative values are cast to unsigned.
  for (ULONG i = 0; i < polygonCell->count; ++i)
    if (indices[i] != -2 && (indices[i] < 0 || static_cast<ULONG>(indices[i]) >= pointCell->count))
      throw HostError(path + ": a polygon refers to a point that does not exist");

  const std::filesystem::path target(path);
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
  PartialFile file(path);

  const auto* xyz = reinterpret_cast<const float*>(pointCell->bytes.data());
  for (ULONG i = 0; i < pointCell->count; ++i) {
    file.Append('v');
    for (int axis = 0; axis < 3; ++axis) {
      file.Append(' ');
      file.Append(xyz[3 * i + axis]);
    }
    file.EndLine();
  }
  // Runs of fewer than three indices are no polygon and are left out.
  ULONG begin = 0;
  // With 0 1 2 -2 3 4 -2, the first run gives "f 1 2 3" and the second, of two indices, gives
  // nothing.
  for (ULONG i = 0; i < polygonCell->count; ++i) {
    if (indices[i] != -2) continue;
    if (i - begin >= 3) {
      file.Append('f');
      for (ULONG corner = begin; corner < i; ++corner) {
        file.Append(' ');
        // OBJ files count points from 1. Widening before the addition keeps it from overflowing.
        file.Append(static_cast<long long>(indices[corner]) + 1);
      }
      file.EndLine();
    }
    begin = i + 1;
  }
  file.Commit();
}

bool MeshFileWriter::Write(const std::string& path, const XSIHost::PortData& points,
                           const XSIHost::PortData& polygons) {
  const XSIHost::Cell* pointCell = FirstSubArray(points, XSI::siICENodeDataVector3);
  const XSIHost::Cell* polygonCell = FirstSubArray(polygons, XSI::siICENodeDataLong);
  if (written_ && pointCell && polygonCell && path == path_ && pointCell->count == pointCount_ &&
      polygonCell->count == polygonCount_ && pointCell->bytes == points_ && polygonCell->bytes == polygons_)
    return false;
  // Cleared first, so that after a failed write the next call writes again even for the same mesh.
  written_ = false;
  WriteObjFile(path, points, polygons);
  path_ = path;
  // Both cells exist here, since WriteObjFile throws when either is missing.
  pointCount_ = pointCell->count;
  polygonCount_ = polygonCell->count;
  points_ = pointCell->bytes;
  polygons_ = polygonCell->bytes;
  written_ = true;
  return true;
}

}  // namespace tessarine::host
