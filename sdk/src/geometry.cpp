// CICEGeometry over the host's geometry data.
#include <algorithm>
#include "xsi_icenodecontext.h"
#include "xsi_icegeometry.h"

#include "xsi_doublearray.h"
#include "xsi_host.h"
#include "xsi_longarray.h"
#include "xsi_matrix4f.h"

namespace XSI {

using XSIHost::GeometryData;

namespace {

// Gives read access to the geometry at an input port, straight from the host's GeometryData. The
// port constructor looks up the evaluation and keeps an untyped pointer to the port's geometry,
// which GeometryOf casts back for the getters. Nothing is owned or copied at that point, so the
// object must not outlive the host's data. A null pointer marks an object that is not set up:
// counts are then 0, and the array and matrix getters return AccessDenied.
const GeometryData* GeometryOf(const void* geometry) { return static_cast<const GeometryData*>(geometry); }

}  // namespace

CICEGeometry::CICEGeometry() : m_pGeometry(nullptr) {}

CICEGeometry::CICEGeometry(ICENodeContext& context, ULONG portId, ULONG instance) : m_pGeometry(nullptr) {
  auto* evaluation = dynamic_cast<XSIHost::Evaluation*>(XSIHost::HostObject::From(context.GetRef()));
  // Only instance 0 is looked up; another instance, or a context that is no live evaluation,
  // leaves the object invalid.
  const XSIHost::PortData* data = evaluation && instance == 0 ? evaluation->Input(portId) : nullptr;
  if (data && data->present && data->type == siICENodeDataGeometry) m_pGeometry = data->geometry.get();
}

CICEGeometry::CICEGeometry(const CICEGeometry& other) : m_pGeometry(other.m_pGeometry) {}
CICEGeometry::~CICEGeometry() {}
CICEGeometry& CICEGeometry::operator=(const CICEGeometry& other) {
  m_pGeometry = other.m_pGeometry;
  return *this;
}
// Compares identity, not content: equal meshes stored twice differ, while two invalid objects are
// equal.
bool CICEGeometry::operator==(const CICEGeometry& other) const { return m_pGeometry == other.m_pGeometry; }
bool CICEGeometry::operator!=(const CICEGeometry& other) const { return m_pGeometry != other.m_pGeometry; }

bool CICEGeometry::IsValid() const { return m_pGeometry != nullptr; }

CICEGeometry::Type CICEGeometry::GetGeometryType() const {
  return m_pGeometry ? static_cast<Type>(GeometryOf(m_pGeometry)->type) : siNoneType;
}

// Dirty for each state mask, even after ClearState, so a caller that caches by this answer reads
// the geometry again.
bool CICEGeometry::IsDirty(unsigned short) const { return true; }
void CICEGeometry::ClearState() {}

ULONG CICEGeometry::GetSubGeometryCount() const {
  return m_pGeometry ? static_cast<ULONG>(GeometryOf(m_pGeometry)->subGeometries.size()) : 0;
}

CICEGeometry CICEGeometry::GetSubGeometry(ULONG index) const {
  CICEGeometry sub;
  // The result points into the parent's list, so that list must not be resized while the
  // sub-geometry is in use.
  if (m_pGeometry && index < GeometryOf(m_pGeometry)->subGeometries.size())
    sub.m_pGeometry = &GeometryOf(m_pGeometry)->subGeometries[index];
  return sub;
}

ULONG CICEGeometry::GetPointPositionCount() const {
  // Coordinates are stored flat, three per point: 12 values make 4 points.
  return m_pGeometry ? static_cast<ULONG>(GeometryOf(m_pGeometry)->points.size() / 3) : 0;
}

CStatus CICEGeometry::GetPointPositions(CDoubleArray& positions) const {
  if (!m_pGeometry) return CStatus::AccessDenied;
  const auto& points = GeometryOf(m_pGeometry)->points;
  positions.Resize(static_cast<LONG>(points.size()));
  // The test for empty is needed because &positions[0] requires at least one element.
  if (!points.empty()) std::copy(points.begin(), points.end(), &positions[0]);
  return CStatus::OK;
}

ULONG CICEGeometry::GetTriangleCount() const {
  return m_pGeometry ? static_cast<ULONG>(GeometryOf(m_pGeometry)->triangles.size() / 3) : 0;
}

CStatus CICEGeometry::GetTrianglePointIndices(CLongArray& indices) const {
  if (!m_pGeometry) return CStatus::AccessDenied;
  const auto& triangles = GeometryOf(m_pGeometry)->triangles;
  indices.Resize(static_cast<LONG>(triangles.size()));
  if (!triangles.empty()) std::copy(triangles.begin(), triangles.end(), &indices[0]);
  return CStatus::OK;
}

CStatus CICEGeometry::GetTransformation(MATH::CMatrix4f& transformation) const {
  if (!m_pGeometry) return CStatus::AccessDenied;
  const float* m = GeometryOf(m_pGeometry)->transformation;
  transformation.Set(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], m[12], m[13], m[14],
                     m[15]);
  return CStatus::OK;
}

}  // namespace XSI
