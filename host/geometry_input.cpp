/*
 * Builds geometry data from a JSON description or an OBJ file. A description names a file, lists
 * points and triangles inline, or groups further descriptions, which are built recursively. A
 * group keeps its members as sub-geometries and also holds their placed points and renumbered
 * triangles in its own lists. Malformed input that the checks catch is reported by throwing
 * HostError.
 */
#include "geometry_input.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host_error.h"

namespace tessarine::host {

using XSIHost::GeometryData;

namespace {

// Absolute paths, and any path when there is no base folder, are returned unchanged; otherwise
// "cube.obj" is looked up inside the base folder.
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
      // Stored row after row, so the fourth row lands in entries 12 to 14, where AppendPlaced
      // takes the translation from.
      matrix[r * 4 + c] = row[c].get<float>();
    }
  }
}

// A member's points placed by its transform into the group: the row vector
// (x, y, z, 1) times the matrix, divided by its fourth component.
void AppendPlaced(GeometryData& group, const GeometryData& member) {
  // Must be taken before the member's points are appended, since it is the number of points the
  // group already has.
  const LONG offset = static_cast<LONG>(group.points.size() / 3);
  const float* m = member.transformation;
  for (size_t i = 0; i + 2 < member.points.size(); i += 3) {
    const double x = member.points[i], y = member.points[i + 1], z = member.points[i + 2];
    // With an identity matrix whose m[12] is 5, w is 1 and a point at x = 2 lands at x = 7.
    const double w = x * m[3] + y * m[7] + z * m[11] + m[15];
    group.points.push_back((x * m[0] + y * m[4] + z * m[8] + m[12]) / w);
    group.points.push_back((x * m[1] + y * m[5] + z * m[9] + m[13]) / w);
    group.points.push_back((x * m[2] + y * m[6] + z * m[10] + m[14]) / w);
  }
  // Member indices count from the member's own first point: with four points already in the group,
  // triangle 0, 1, 2 becomes 4, 5, 6.
  for (LONG index : member.triangles) group.triangles.push_back(index + offset);
}

}  // namespace

GeometryData ReadObjFile(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw HostError("cannot read " + path);
  GeometryData geometry;
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream words(line);
    std::string kind;
    // A blank line leaves `kind` empty, and it is skipped like every other line that is neither a
    // vertex nor a face.
    words >> kind;
    if (kind == "v") {
      double x = 0, y = 0, z = 0;
      if (!(words >> x >> y >> z)) throw HostError(path + ": a vertex needs three numbers: " + line);
      geometry.points.insert(geometry.points.end(), {x, y, z});
    } else if (kind == "f") {
      std::vector<LONG> corners;
      std::string corner;
      // Counts the points read so far, not those of the whole file, because negative corners are
      // relative to the face's own place in the file.
      const LONG pointCount = static_cast<LONG>(geometry.points.size() / 3);
      while (words >> corner) {
        // "i", "i/t", "i//n" or "i/t/n": the point index comes first; negative counts back.
        LONG index = 0;
        try {
          index = std::stol(corner.substr(0, corner.find('/')));
        } catch (const std::exception&) {
          throw HostError(path + ": a face corner is not a number: " + line);
        }
        // File indices start at 1 and stored ones at 0: corner 1 becomes 0, and corner -1 after
        // eight vertices becomes 7.
        corners.push_back(index < 0 ? pointCount + index : index - 1);
      }
      if (corners.size() < 3) throw HostError(path + ": a face needs three corners: " + line);
      // Splits the polygon into a fan around its first corner: a quad 0, 1, 2, 3 gives triangles
      // 0, 1, 2 and 0, 2, 3.
      for (size_t i = 1; i + 1 < corners.size(); ++i)
        geometry.triangles.insert(geometry.triangles.end(), {corners[0], corners[i], corners[i + 1]});
    }
  }
  return geometry;
}

GeometryData GeometryFromJson(const Json& value, const std::string& baseFolder) {
  if (!value.is_object()) throw HostError("a geometry is an object with \"obj\", \"points\" or \"group\"");
  GeometryData geometry;
  // The first key present decides, in the order "obj", "points", "group"; the later ones are then
  // ignored.
  if (value.contains("obj")) {
    if (!value["obj"].is_string()) throw HostError("\"obj\" must be a path");
    geometry = ReadObjFile(Resolve(value["obj"].get<std::string>(), baseFolder));
  } else if (value.contains("points")) {
    for (const Json& point : value["points"]) {
      if (!point.is_array() || point.size() != 3) throw HostError("a point is [x, y, z]");
      for (const Json& c : point) geometry.points.push_back(c.get<double>());
    }
    if (value.contains("triangles")) {
      for (const Json& triangle : value["triangles"]) {
        if (!triangle.is_array() || triangle.size() != 3) throw HostError("a triangle is [a, b, c]");
        for (const Json& index : triangle) geometry.triangles.push_back(index.get<LONG>());
      }
    }
  } else if (value.contains("group")) {
    if (!value["group"].is_array()) throw HostError("\"group\" must be an array of geometries");
    geometry.type = XSI::CICEGeometry::siGroupType;
    for (const Json& member : value["group"]) {
      geometry.subGeometries.push_back(GeometryFromJson(member, baseFolder));
      // The member is complete here, its own transform included, so nested groups are placed level
      // by level from the inside out.
      AppendPlaced(geometry, geometry.subGeometries.back());
    }
  } else {
    throw HostError("a geometry is an object with \"obj\", \"points\" or \"group\"");
  }
  // Only stored, not applied to this geometry's own points; an enclosing group applies it when it
  // appends this geometry.
  if (value.contains("transform")) ReadTransform(value["transform"], geometry.transformation);
  // Read last, so an explicit type replaces the group type set above.
  if (value.contains("type")) {
    if (!value["type"].is_number_integer()) throw HostError("\"type\" must be a whole number");
    geometry.type = value["type"].get<LONG>();
  }
  return geometry;
}

}  // namespace tessarine::host
