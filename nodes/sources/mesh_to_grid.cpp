#include "nodes/sources/mesh_to_grid.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <openvdb/tools/MeshToVolume.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <xsi_icegeometry.h>

#include "core/band_width.h"
#include "core/fog_volume.h"
#include "core/grid_name.h"
#include "core/memory_guard.h"
#include "core/node_frame.h"
#include "core/port_values.h"

namespace tessarine {

namespace {

enum Port : ULONG {
  kGeometry = 0,
  kVoxelSize = 1,
  kBandWidthInVoxels = 2,
  kUnsignedField = 3,
  kExteriorWidth = 4,
  kInteriorWidth = 5,
  kGridName = 6,
  kConvertToFog = 7,
  kOutGrid = 200,
};

const NodeSpec kNode{
    L"VDB_MeshToGrid", L"VDB Mesh To Grid", L"MESHTOGRID",
    {
        Input(kGeometry, L"geometry", L"Geometry", XSI::siICENodeDataGeometry),
        Input(kVoxelSize, L"voxelSize", L"Voxel Size", XSI::siICENodeDataFloat, XSI::CValue(0.1)),
        Input(kExteriorWidth, L"extWidth", L"Exterior Width", XSI::siICENodeDataFloat, XSI::CValue(2.0)),
        Input(kInteriorWidth, L"intWidth", L"Interior Width", XSI::siICENodeDataFloat, XSI::CValue(2.0)),
        Input(kBandWidthInVoxels, L"BandWidthInVoxels", L"BandWidthInVoxels", XSI::siICENodeDataBool,
              XSI::CValue(true)),
        Input(kGridName, L"gridName", L"Grid Name", XSI::siICENodeDataString, XSI::CValue(XSI::CString(L""))),
        Input(kUnsignedField, L"UnsignedDistanceField", L"UnsignedDistanceField", XSI::siICENodeDataBool,
              XSI::CValue(false)),
        Input(kConvertToFog, L"ConvertToFogvolume", L"ConvertToFogvolume", XSI::siICENodeDataBool,
              XSI::CValue(true)),
        GridOutput(kOutGrid, L"outVDBGrid", L"VDB Grid"),
    }};

// The help lines' spelling, and their blanks at the ends, are the node's own
// and kept as they are; only the first carries the tag.
std::vector<XSI::CString> HelpLines() {
  return {
      Tagged(kNode.tag, L"UnsigendDistanceField = when enabled, produces densification of mesh"),
      L"where each voxel in band with width specified by the exteriorBandWidth param contain distance to closes "
      L"point on mesh. ",
      L"When false, produces signed distance with exterion and interior widthes defined by inputs respectivelty. "
      L"Requires closed mesh for correct result. ",
      L" ConvertToFogvolume = when enabled, converts DistanceField (only correct for the Signed) to filled volume "
      L"which interior is 1 and exterior has a falloff with width of exterior width.",
  };
}

// A mesh, or a group made only of meshes (an empty group included).
bool IsAcceptedGeometry(const XSI::CICEGeometry& geometry) {
  const LONG type = geometry.GetGeometryType();
  if (type == XSI::CICEGeometry::siMeshSurfaceType) return true;
  if (type != XSI::CICEGeometry::siGroupType) return false;
  for (ULONG i = 0; i < geometry.GetSubGeometryCount(); ++i)
    if (geometry.GetSubGeometry(i).GetGeometryType() != XSI::CICEGeometry::siMeshSurfaceType) return false;
  return true;
}

// The mesh as the converter takes it: points in the grid's index space,
// triangles closed by INVALID_IDX.
struct IndexSpaceMesh {
  std::vector<openvdb::Vec3s> points;
  std::vector<openvdb::Vec4I> polygons;
  std::size_t leftOutTriangles = 0;
};

// A host coordinate narrowed to single precision; false when no finite float holds it.
bool NarrowToFloat(double value, float& narrowed) {
  if (!(std::fabs(value) <= FLT_MAX)) return false;
  narrowed = static_cast<float>(value);
  return true;
}

// An index-space position the converter can voxelize: finite, and inside the
// range of 32-bit voxel coordinates.
bool CanBePlaced(const openvdb::Vec3d& index) {
  constexpr double kCoordinateRange = 2147483648.0;  // 2^31
  for (int axis = 0; axis < 3; ++axis)
    if (!(std::fabs(index[axis]) < kCoordinateRange)) return false;
  return true;
}

// Places each point by the geometry's transformation (the row vector
// (x, y, z, 1) times the matrix, divided by its fourth component, in single
// precision) and maps it into the index space of `transform`. A triangle with
// a point index outside the point list, or with a point whose fourth
// component is 0 or that cannot be placed in the grid, is left out: the
// converter would read outside the list or voxelize nonsense.
IndexSpaceMesh PlaceInIndexSpace(MeshToGridCache& record, const openvdb::math::Transform& transform) {
  float m[16];
  for (short row = 0; row < 4; ++row)
    for (short column = 0; column < 4; ++column) m[row * 4 + column] = record.transformation.GetValue(row, column);

  // Both lists are sized once and filled by index, in parallel.
  constexpr std::size_t kGrain = 4096;
  IndexSpaceMesh mesh;
  const std::size_t pointCount = static_cast<std::size_t>(record.StoredPoints().GetCount()) / 3;
  mesh.points.resize(pointCount);
  std::vector<unsigned char> placed(pointCount, 0);
  const double* positions = record.StoredPoints().GetArray();
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, pointCount, kGrain), [&](const auto& range) {
    for (std::size_t i = range.begin(); i != range.end(); ++i) {
      float x = 0.0f, y = 0.0f, z = 0.0f;
      openvdb::Vec3d index(0.0);
      if (NarrowToFloat(positions[3 * i], x) && NarrowToFloat(positions[3 * i + 1], y) &&
          NarrowToFloat(positions[3 * i + 2], z)) {
        const float w = x * m[3] + y * m[7] + z * m[11] + m[15];
        if (w != 0.0f) {
          const float r = 1.0f / w;
          const openvdb::Vec3d world(r * (x * m[0] + y * m[4] + z * m[8] + m[12]),
                                     r * (x * m[1] + y * m[5] + z * m[9] + m[13]),
                                     r * (x * m[2] + y * m[6] + z * m[10] + m[14]));
          index = transform.worldToIndex(world);
          placed[i] = CanBePlaced(index);
        }
      }
      mesh.points[i] = placed[i] ? openvdb::Vec3s(index) : openvdb::Vec3s(0.0f);
    }
  });

  const std::size_t triangleCount = static_cast<std::size_t>(record.StoredTriangles().GetCount()) / 3;
  mesh.polygons.resize(triangleCount);
  const LONG* corners = record.StoredTriangles().GetArray();
  auto usable = [&](LONG corner) {
    return corner >= 0 && static_cast<std::size_t>(corner) < pointCount && placed[static_cast<std::size_t>(corner)];
  };
  // A left-out triangle is marked first (no point index is INVALID_IDX),
  // then the marked ones are removed, keeping the order of the others.
  const openvdb::Vec4I leftOut(openvdb::util::INVALID_IDX);
  std::atomic<std::size_t> leftOutCount{0};
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, triangleCount, kGrain), [&](const auto& range) {
    std::size_t count = 0;
    for (std::size_t t = range.begin(); t != range.end(); ++t) {
      const LONG a = corners[3 * t], b = corners[3 * t + 1], c = corners[3 * t + 2];
      if (usable(a) && usable(b) && usable(c)) {
        mesh.polygons[t] = openvdb::Vec4I(openvdb::Index32(a), openvdb::Index32(b), openvdb::Index32(c),
                                          openvdb::util::INVALID_IDX);
      } else {
        mesh.polygons[t] = leftOut;
        ++count;
      }
    }
    leftOutCount += count;
  });
  mesh.leftOutTriangles = leftOutCount;
  if (mesh.leftOutTriangles > 0)
    mesh.polygons.erase(std::remove(mesh.polygons.begin(), mesh.polygons.end(), leftOut), mesh.polygons.end());
  return mesh;
}

// Active voxels of the bands around the mesh, in its index space: what a
// band of the exterior width adds around each triangle (its faces, its edges
// and its corners), the interior band added on the faces, but no more than
// the box that holds the mesh and its exterior band.
double BandVoxels(const IndexSpaceMesh& mesh, float exteriorVoxels, float interiorVoxels) {
  if (mesh.polygons.empty()) return 0.0;
  const double pi = 3.14159265358979323846;
  double area = 0.0, edges = 0.0;
  openvdb::BBoxd box;
  for (const openvdb::Vec4I& polygon : mesh.polygons) {
    const openvdb::Vec3d a(mesh.points[polygon[0]]), b(mesh.points[polygon[1]]), c(mesh.points[polygon[2]]);
    area += 0.5 * (b - a).cross(c - a).length();
    edges += (b - a).length() + (c - b).length() + (a - c).length();
    box.expand(a);
    box.expand(b);
    box.expand(c);
  }
  const double exterior = static_cast<double>(exteriorVoxels);
  const double band = area * (exterior + static_cast<double>(interiorVoxels)) +
                      0.5 * pi * edges * exterior * exterior + 4.0 / 3.0 * pi * exterior * exterior * exterior;
  const openvdb::Vec3d extent = box.extents() + openvdb::Vec3d(2.0 * exterior + 1.0);
  return std::min(band, extent.x() * extent.y() * extent.z());
}

// The same count of values with the same bytes: a geometry that did not
// change compares equal also where it holds values that are not numbers.
template <class Array>
bool SameBytes(Array& a, Array& b) {
  if (a.GetCount() != b.GetCount()) return false;
  return a.GetCount() == 0 ||
         std::memcmp(a.GetArray(), b.GetArray(), static_cast<std::size_t>(a.GetCount()) * sizeof(*a.GetArray())) == 0;
}

}  // namespace

MeshToGridCache::MeshToGridCache() {
  for (short row = 0; row < 4; ++row)
    for (short column = 0; column < 4; ++column) transformation.SetValue(row, column, 0.0f);
}

bool VDB_MeshToGrid_InputsChanged(MeshToGridCache& record, const XSI::CDoubleArray& points,
                                  const XSI::CLongArray& triangles, const XSI::MATH::CMatrix4f& transformation,
                                  float exteriorWidth, float interiorWidth, float voxelSize,
                                  const XSI::CString& gridName, bool unsignedField, bool fog) {
  XSI::CDoubleArray& incomingPoints = record.IncomingPoints();
  XSI::CLongArray& incomingTriangles = record.IncomingTriangles();
  if (std::addressof(points) != std::addressof(incomingPoints)) incomingPoints = points;
  if (std::addressof(triangles) != std::addressof(incomingTriangles)) incomingTriangles = triangles;
  const bool geometryChanged = !SameBytes(incomingPoints, record.StoredPoints()) ||
                               !SameBytes(incomingTriangles, record.StoredTriangles());
  const bool settingsChanged = StoreIfChanged(
      std::tie(record.transformation, record.exteriorWidth, record.interiorWidth, record.voxelSize, record.gridName,
               record.unsignedField, record.fog),
      std::tie(transformation, exteriorWidth, interiorWidth, voxelSize, gridName, unsignedField, fog));
  if (geometryChanged) record.storedPair = 1 - record.storedPair;
  return geometryChanged || settingsChanged;
}

void VDB_MeshToGrid_Compute(MeshToGridCache& record) {
  const std::uint32_t startTicks = ReadClock();
  const std::optional<std::string> gridName = GridNameOf(kNode.tag, record.gridName, L"kept the previous result");
  if (!gridName) return;
  RunGuarded(
      kNode,
      [&] {
        const openvdb::math::Transform::Ptr transform =
            openvdb::math::Transform::createLinearTransform(static_cast<double>(record.voxelSize));
        const IndexSpaceMesh mesh = PlaceInIndexSpace(record, *transform);
        if (mesh.leftOutTriangles > 0) {
          LogTagged(kNode.tag,
                    XSI::CString(L"Left out ") +
                        XSI::CValue(static_cast<LONG>(mesh.leftOutTriangles)).GetAsText() +
                        L" triangles whose point indices are outside the point list or whose points cannot be "
                        L"placed in the grid (a fourth component of 0, not finite, or beyond the grid's "
                        L"coordinate range)",
                    XSI::siWarningMsg);
        }

        // The converter counts band widths in voxels; the unsigned field has
        // no interior band.
        const float exteriorVoxels = RaiseBandWidth(record.exteriorWidth / record.voxelSize);
        const float interiorVoxels =
            record.unsignedField ? 0.0f : RaiseBandWidth(record.interiorWidth / record.voxelSize);
        RequireFiniteBandWidths(exteriorVoxels * record.voxelSize, interiorVoxels * record.voxelSize);

        if (!GridFitsInMemory(kNode, BandVoxels(mesh, exteriorVoxels, interiorVoxels),
                              peak_bytes_per_voxel::kMeshToVolume, sizeof(float), MeshConverterThreadBytes()))
          return;

        const openvdb::tools::QuadAndTriangleDataAdapter<openvdb::Vec3s, openvdb::Vec4I> adapter(mesh.points,
                                                                                                 mesh.polygons);
        const int flags = record.unsignedField ? openvdb::tools::UNSIGNED_DISTANCE_FIELD : 0;
        openvdb::FloatGrid::Ptr grid =
            openvdb::tools::meshToVolume<openvdb::FloatGrid>(adapter, *transform, exteriorVoxels, interiorVoxels, flags);

        // The unsigned field is marked a level set too.
        MakeFogVolumeOrLevelSet(*grid, record.fog);
        record.grid = grid;
        if (!gridName->empty()) grid->setName(*gridName);
        StampAndTime(record, kNode, startTicks);
      },
      CatchStyle{XSI::siErrorMsg, /*blankAfterTag=*/false});
}

}  // namespace tessarine

using namespace tessarine;

XSI::CStatus VDB_MeshToGrid_Register(XSI::PluginRegistrar& registrar) { return RegisterNode(registrar, kNode); }

XSIPLUGINCALLBACK XSI::CStatus VDB_MeshToGrid_Init(XSI::CRef& context) {
  return InitNode<MeshToGridCache>(context, kNode, {/*initializeLibrary=*/false, HelpLines()});
}

XSIPLUGINCALLBACK XSI::CStatus VDB_MeshToGrid_Evaluate(XSI::ICENodeContext& context) {
  return EvaluateGridNode<MeshToGridCache>(context, kNode, kOutGrid, [&](MeshToGridCache& record) {
    // Geometry of another kind: nothing read, nothing logged, the output
    // keeps referring to the previous grid.
    const XSI::CICEGeometry geometry(context, kGeometry);
    if (!IsAcceptedGeometry(geometry)) return;

    const float voxelSize = ClampVoxelSize(ReadFloat(context, kVoxelSize));
    const float exteriorPort = ReadFloat(context, kExteriorWidth);
    const float interiorPort = ReadFloat(context, kInteriorWidth);
    const XSI::CString gridName = ReadString(context, kGridName);
    const bool unsignedField = ReadBool(context, kUnsignedField);
    const bool fog = ReadBool(context, kConvertToFog);
    const bool widthsInVoxels = ReadBool(context, kBandWidthInVoxels);
    // Read into the record's incoming arrays: compared there, and kept as
    // the stored ones when they differ. A read that fails leaves them empty,
    // never holding an older geometry.
    XSI::CDoubleArray& points = record.IncomingPoints();
    XSI::CLongArray& triangles = record.IncomingTriangles();
    XSI::MATH::CMatrix4f transformation;
    if (!geometry.GetPointPositions(points).Succeeded()) points.Clear();
    if (!geometry.GetTrianglePointIndices(triangles).Succeeded()) triangles.Clear();
    geometry.GetTransformation(transformation);

    // The record keeps the widths in world units.
    const float exteriorWidth = widthsInVoxels ? exteriorPort * voxelSize : exteriorPort;
    const float interiorWidth = widthsInVoxels ? interiorPort * voxelSize : interiorPort;

    const bool changed = VDB_MeshToGrid_InputsChanged(record, points, triangles, transformation, exteriorWidth,
                                                      interiorWidth, voxelSize, gridName, unsignedField, fog);
    ComputeIfChanged(record, kNode, changed, kSourceUnchanged, [&] { VDB_MeshToGrid_Compute(record); });
  });
}

XSIPLUGINCALLBACK XSI::CStatus VDB_MeshToGrid_Term(XSI::CRef& context) {
  return TermNode<MeshToGridCache>(context, kNode);
}
