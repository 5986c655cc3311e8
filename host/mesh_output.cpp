#include "mesh_output.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "host_error.h"

namespace tessarine::host {

namespace {

const XSIHost::Cell* FirstSubArray(const XSIHost::PortData& data, ULONG type) {
  if (!data.present || data.type != type || data.structure != XSI::siICENodeStructureArray || data.cells.empty())
    return nullptr;
  return &data.cells.front();
}

}  // namespace

void WriteObjFile(const std::string& path, const XSIHost::PortData& points, const XSIHost::PortData& polygons) {
  const XSIHost::Cell* pointCell = FirstSubArray(points, XSI::siICENodeDataVector3);
  const XSIHost::Cell* polygonCell = FirstSubArray(polygons, XSI::siICENodeDataLong);
  if (!pointCell) throw HostError(path + ": the points output is not an array of vectors");
  if (!polygonCell) throw HostError(path + ": the polygons output is not an array of integers");

  const std::filesystem::path target(path);
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
  std::ofstream file(path);
  if (!file) throw HostError("cannot write " + path);

  const auto* xyz = reinterpret_cast<const float*>(pointCell->bytes.data());
  char line[96];
  for (ULONG i = 0; i < pointCell->count; ++i) {
    std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", static_cast<double>(xyz[3 * i]),
                  static_cast<double>(xyz[3 * i + 1]), static_cast<double>(xyz[3 * i + 2]));
    file << line;
  }
  const auto* indices = reinterpret_cast<const LONG*>(polygonCell->bytes.data());
  std::vector<LONG> polygon;
  for (ULONG i = 0; i < polygonCell->count; ++i) {
    if (indices[i] != -2) {
      if (indices[i] < 0 || static_cast<ULONG>(indices[i]) >= pointCell->count)
        throw HostError(path + ": a polygon refers to a point that does not exist");
      polygon.push_back(indices[i]);
      continue;
    }
    if (polygon.size() >= 3) {
      file << 'f';
      for (LONG index : polygon) file << ' ' << index + 1;
      file << '\n';
    }
    polygon.clear();
  }
  if (!file) throw HostError("cannot write " + path);
}

}  // namespace tessarine::host
