// Meshes written by the host: points and a polygon description (point
// indices, each polygon closed by -2) as an OBJ file.
#pragma once

#include <string>
#include <vector>

#include "xsi_host.h"

namespace tessarine::host {

// Writes sub-array 0 of a vector3 array output and of a long array output as
// an OBJ file, making its folder when missing. The file is written beside the
// target under another name and renamed over it once complete, so that a
// failed write leaves the previous file as it was and no partial file.
// Throws HostError.
void WriteObjFile(const std::string& path, const XSIHost::PortData& points, const XSIHost::PortData& polygons);

// One mesh output of a graph over its frames: writes the file only when the
// mesh (or the path) differs from the one it wrote last.
class MeshFileWriter {
 public:
  // True when the file was written. Throws HostError as WriteObjFile.
  bool Write(const std::string& path, const XSIHost::PortData& points, const XSIHost::PortData& polygons);

 private:
  bool written_ = false;
  std::string path_;
  ULONG pointCount_ = 0;
  ULONG polygonCount_ = 0;
  std::vector<unsigned char> points_;
  std::vector<unsigned char> polygons_;
};

}  // namespace tessarine::host
