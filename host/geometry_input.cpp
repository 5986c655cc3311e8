#include "geometry_input.h"

#include <cstdint>
#include <limits>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <tiny_obj_loader.h>

#include "host_error.h"

namespace tessarine::host {

using XSIHost::GeometryData;

namespace {

std::string Resolve(const std::string& path, const std::string& baseFolder) {
  const std::filesystem::path given(path);
  return given.is_absolute() || baseFolder.empty() ? path : (std::filesystem::path(baseFolder) / given).string();
}

void ReadTransform(const Json& value, float* matrix) {
  if (!value.is_array() || value.size() != 4) throw HostError("\"transform\" must be four rows of four numbers");
  for (size_t r = 0; r < 4; ++r) {
    const Json& row = value[r];
    if (!row.is_array() || row.size() != 4) throw HostError("\"transform\" must be four rows of four numbers");
    for (size_t c = 0; c < 4; ++c) {
      if (!row[c].is_number()) throw HostError("\"transform\" must be four rows of four numbers");
      matrix[r * 4 + c] = row[c].get<float>();
    }
  }
}

// A member's points placed by its transform into the group: the row vector
// (x, y, z, 1) times the matrix, divided by its fourth component.
void AppendPlaced(GeometryData& group, const GeometryData& member) {
  const LONG offset = static_cast<LONG>(group.points.size() / 3);
  const float* m = member.transformation;
  for (size_t i = 0; i + 2 < member.points.size(); i += 3) {
    const double x = member.points[i], y = member.points[i + 1], z = member.points[i + 2];
    const double w = x * m[3] + y * m[7] + z * m[11] + m[15];
    group.points.push_back((x * m[0] + y * m[4] + z * m[8] + m[12]) / w);
    group.points.push_back((x * m[1] + y * m[5] + z * m[9] + m[13]) / w);
    group.points.push_back((x * m[2] + y * m[6] + z * m[10] + m[14]) / w);
  }
  for (LONG index : member.triangles) group.triangles.push_back(index + offset);
}

}  // namespace

namespace {

// The current graph run's cache, if any.
ObjFileCache* currentCache = nullptr;

// The number of the line (from 1) of the `ordinal`-th face line (from 0) of an
// OBJ text, or of the first face line with fewer than three corners when
// `ordinal` is negative; 0 when there is none.
size_t FaceLine(const std::string& text, long ordinal) {
  size_t lineNumber = 0;
  long face = 0;
  for (size_t begin = 0; begin < text.size();) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    ++lineNumber;
    size_t at = text.find_first_not_of(" \t", begin);
    if (at < end && text[at] == 'f' && at + 1 < end && (text[at + 1] == ' ' || text[at + 1] == '\t')) {
      if (ordinal < 0) {
        std::istringstream corners(text.substr(at + 1, end - at - 1));
        std::string corner;
        int count = 0;
        while (corners >> corner) ++count;
        if (count < 3) return lineNumber;
      } else if (face++ == ordinal) {
        return lineNumber;
      }
    }
    begin = end + 1;
  }
  return 0;
}

std::string LinePlace(const std::string& path, size_t line) {
  return line > 0 ? path + ": line " + std::to_string(line) : path;
}

// The whole file; a path that is not a readable regular file is refused.
std::string ReadWholeFile(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) throw HostError(path + ": no such file");
  if (!std::filesystem::is_regular_file(status)) throw HostError(path + ": not a regular file");
  std::ifstream file(path, std::ios::binary);
  if (!file) throw HostError("cannot read " + path);
  std::string text;
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  file.seekg(0, std::ios::beg);
  if (size > 0) {
    text.resize(static_cast<size_t>(size));
    file.read(text.data(), size);
  }
  if (!file) throw HostError("cannot read " + path);
  return text;
}

GeometryData ParseObjText(const std::string& path, const std::string& text) {
  tinyobj::ObjReaderConfig config;
  config.triangulate = false;  // the fan below, as the host has always made it
  config.vertex_color = false;
  tinyobj::ObjReader reader;
  // Materials are not read: the text of a material library is given empty.
  if (!reader.ParseFromString(text, std::string(), config)) {
    std::string message = reader.Error();
    while (!message.empty() && (message.back() == '\n' || message.back() == '.')) message.pop_back();
    throw HostError(path + ": " + (message.empty() ? "not an OBJ file" : message));
  }
  // The reader leaves out faces of fewer than three corners with a warning.
  if (reader.Warning().find("Degenerated face") != std::string::npos)
    throw HostError(LinePlace(path, FaceLine(text, -1)) + ": a face needs three corners");

  GeometryData geometry;
  geometry.points.assign(reader.GetAttrib().vertices.begin(), reader.GetAttrib().vertices.end());
  const LONG pointCount = static_cast<LONG>(geometry.points.size() / 3);
  long face = 0;
  for (const tinyobj::shape_t& shape : reader.GetShapes()) {
    const std::vector<tinyobj::index_t>& indices = shape.mesh.indices;
    // The reader counts a face's corners in one byte.
    size_t cornerCount = 0;
    for (const size_t corners : shape.mesh.num_face_vertices) cornerCount += corners;
    if (cornerCount != indices.size()) throw HostError(path + ": a face has more than 255 corners");
    size_t at = 0;
    for (const size_t corners : shape.mesh.num_face_vertices) {
      for (size_t c = 0; c < corners; ++c) {
        const int index = indices[at + c].vertex_index;
        if (index < 0 || index >= pointCount)
          throw HostError(LinePlace(path, FaceLine(text, face)) + ": a face refers to a point that does not exist");
      }
      // Faces of more than three corners become a fan of triangles.
      for (size_t c = 1; c + 1 < corners; ++c)
        geometry.triangles.insert(geometry.triangles.end(),
                                  {indices[at].vertex_index, indices[at + c].vertex_index,
                                   indices[at + c + 1].vertex_index});
      at += corners;
      ++face;
    }
  }
  return geometry;
}

}  // namespace

ObjFileCache::ObjFileCache() : previous_(currentCache) { currentCache = this; }

ObjFileCache::~ObjFileCache() { currentCache = previous_; }

GeometryData ReadObjFile(const std::string& path) {
  if (!currentCache) return ParseObjText(path, ReadWholeFile(path));

  std::error_code pathError, sizeError, timeError;
  const std::string key = std::filesystem::absolute(path, pathError).lexically_normal().string();
  const std::uintmax_t size = std::filesystem::file_size(path, sizeError);
  const std::filesystem::file_time_type time = std::filesystem::last_write_time(path, timeError);
  const bool known = !pathError && !sizeError && !timeError;
  const auto found = currentCache->entries_.find(key);
  if (known && found != currentCache->entries_.end() && found->second.size == size && found->second.time == time)
    return *found->second.geometry;

  auto geometry = std::make_shared<const GeometryData>(ParseObjText(path, ReadWholeFile(path)));
  if (known) currentCache->entries_[key] = {size, time, geometry};
  return *geometry;
}

namespace {

// A point index or a type number: a whole number in the 32-bit range. JSON
// numbers with a fraction or beyond the range are refused, not truncated.
LONG WholeNumber(const Json& value, const char* what) {
  if (!value.is_number_integer()) throw HostError(std::string(what) + " must be a whole number");
  if (value.is_number_unsigned() ? value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<LONG>::max())
                                 : (value.get<std::int64_t>() < std::numeric_limits<LONG>::min() ||
                                    value.get<std::int64_t>() > std::numeric_limits<LONG>::max()))
    throw HostError(std::string(what) + " is out of the 32-bit range");
  return static_cast<LONG>(value.get<std::int64_t>());
}

}  // namespace

GeometryData GeometryFromJson(const Json& value, const std::string& baseFolder) {
  if (!value.is_object()) throw HostError("a geometry is an object with \"obj\", \"points\" or \"group\"");
  GeometryData geometry;
  if (value.contains("obj")) {
    if (!value["obj"].is_string()) throw HostError("\"obj\" must be a path");
    geometry = ReadObjFile(Resolve(value["obj"].get<std::string>(), baseFolder));
  } else if (value.contains("points")) {
    for (const Json& point : value["points"]) {
      if (!point.is_array() || point.size() != 3) throw HostError("a point is [x, y, z]");
      for (const Json& c : point) {
        if (!c.is_number()) throw HostError("a point's coordinates are numbers");
        geometry.points.push_back(c.get<double>());
      }
    }
    if (value.contains("triangles")) {
      for (const Json& triangle : value["triangles"]) {
        if (!triangle.is_array() || triangle.size() != 3) throw HostError("a triangle is [a, b, c]");
        for (const Json& index : triangle) geometry.triangles.push_back(WholeNumber(index, "a point index"));
      }
    }
  } else if (value.contains("group")) {
    if (!value["group"].is_array()) throw HostError("\"group\" must be an array of geometries");
    geometry.type = XSI::CICEGeometry::siGroupType;
    for (const Json& member : value["group"]) {
      geometry.subGeometries.push_back(GeometryFromJson(member, baseFolder));
      AppendPlaced(geometry, geometry.subGeometries.back());
    }
  } else {
    throw HostError("a geometry is an object with \"obj\", \"points\" or \"group\"");
  }
  if (value.contains("transform")) ReadTransform(value["transform"], geometry.transformation);
  if (value.contains("type")) {
    geometry.type = WholeNumber(value["type"], "\"type\"");
  }
  return geometry;
}

}  // namespace tessarine::host
