#include "xsi_icegeometry.h"

#include "xsi_host.h"

namespace XSI {

using XSIHost::GeometryData;

namespace {

const GeometryData* GeometryOf(const void* geometry) { return static_cast<const GeometryData*>(geometry); }

}  // namespace

CICEGeometry::CICEGeometry(const ICENodeContext& context, ULONG portID, ULONG instance) {
  void* handle = nullptr;
  const void* data = nullptr;
  ULONG count = 0;
  bool constant = false;
  context.AcquireInputDataArray(handle, portID, instance, siICENodeDataGeometry, data, count, constant);
  auto* held = static_cast<XSIHost::Evaluation::Handle*>(handle);
  if (held && held->data && held->data->present && held->data->type == siICENodeDataGeometry)
    geometry_ = held->data->geometry.get();
  context.ReleaseDataArray(handle);
}

LONG CICEGeometry::GetGeometryType() const {
  return geometry_ ? GeometryOf(geometry_)->type : static_cast<LONG>(siICEGeometryNone);
}

ULONG CICEGeometry::GetSubGeometryCount() const {
  return geometry_ ? static_cast<ULONG>(GeometryOf(geometry_)->subGeometries.size()) : 0;
}

CICEGeometry CICEGeometry::GetSubGeometry(ULONG index) const {
  CICEGeometry sub;
  if (geometry_ && index < GeometryOf(geometry_)->subGeometries.size())
    sub.geometry_ = &GeometryOf(geometry_)->subGeometries[index];
  return sub;
}

CStatus CICEGeometry::GetPointPositions(CDoubleArray& positions) const {
  positions.Clear();
  if (!geometry_) return CStatus::Fail;
  const auto& points = GeometryOf(geometry_)->points;
  positions.Resize(static_cast<LONG>(points.size()));
  for (size_t i = 0; i < points.size(); ++i) positions[static_cast<LONG>(i)] = points[i];
  return CStatus::OK;
}

CStatus CICEGeometry::GetTrianglePointIndices(CLongArray& indices) const {
  indices.Clear();
  if (!geometry_) return CStatus::Fail;
  const auto& triangles = GeometryOf(geometry_)->triangles;
  indices.Resize(static_cast<LONG>(triangles.size()));
  for (size_t i = 0; i < triangles.size(); ++i) indices[static_cast<LONG>(i)] = triangles[i];
  return CStatus::OK;
}

CStatus CICEGeometry::GetTransformation(MATH::CMatrix4f& transformation) const {
  transformation.SetIdentity();
  if (!geometry_) return CStatus::Fail;
  const float* m = GeometryOf(geometry_)->transformation;
  for (short r = 0; r < 4; ++r)
    for (short c = 0; c < 4; ++c) transformation.SetValue(r, c, m[r * 4 + c]);
  return CStatus::OK;
}

}  // namespace XSI
