// Meshes written by the host: points and a polygon description (point
// indices, each polygon closed by -2) as an OBJ file.
#pragma once

#include <string>

#include "xsi_host.h"

namespace tessarine::host {

// Writes sub-array 0 of a vector3 array output and of a long array output as
// an OBJ file, making its folder when missing. Throws HostError.
void WriteObjFile(const std::string& path, const XSIHost::PortData& points, const XSIHost::PortData& polygons);

}  // namespace tessarine::host
