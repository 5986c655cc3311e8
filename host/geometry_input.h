// Geometries given in graph files: an OBJ file, points and triangles, or a
// group of geometries.
#pragma once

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

// Reads the vertices and faces of an OBJ file. Throws HostError.
XSIHost::GeometryData ReadObjFile(const std::string& path);

}  // namespace tessarine::host
