// Geometries given in graph files: an OBJ file, points and triangles, or a
// group of geometries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "json.h"
#include "xsi_host.h"

namespace tessarine::host {

// {"obj": "file.obj"} (faces of more than three corners become a fan of
// triangles), {"points": [[x, y, z], ...], "triangles": [[a, b, c], ...]}, or
// {"group": [geometry, ...]}; each may carry "transform" (four rows of four,
// for row vectors: the translation in the last row) and "type" (the geometry
// type the host reports, to stand for kinds of geometry the file cannot
// describe). A group holds its members as sub-geometries; its own points and
// triangles are those of its members, each placed by the member's transform.
// Relative paths are relative to `baseFolder`. Throws HostError.
XSIHost::GeometryData GeometryFromJson(const Json& value, const std::string& baseFolder);

// Reads the vertices and faces of an OBJ file: "v" lines, "f" lines with
// corners "i", "i/t", "i//n" or "i/t/n" (negative indices count back from the
// last point read), comments and other lines skipped. Throws HostError for a
// path that is not a readable regular file and for a malformed face, naming
// its line.
XSIHost::GeometryData ReadObjFile(const std::string& path);

// While one lives, ReadObjFile parses each file once: a later read of the
// same file, unchanged in size and modification time, gives the geometry read
// before. A graph run holds one, so that checking a graph and building it
// read its meshes once. Caches nest; the newest is used.
class ObjFileCache {
 public:
  ObjFileCache();
  ~ObjFileCache();
  ObjFileCache(const ObjFileCache&) = delete;
  ObjFileCache& operator=(const ObjFileCache&) = delete;

 private:
  friend XSIHost::GeometryData ReadObjFile(const std::string& path);
  struct Entry {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type time;
    std::shared_ptr<const XSIHost::GeometryData> geometry;
  };
  std::map<std::string, Entry> entries_;
  ObjFileCache* previous_;
};

}  // namespace tessarine::host
