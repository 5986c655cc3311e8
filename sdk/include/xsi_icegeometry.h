// CICEGeometry: read-only access to the geometry at a geometry port. A group
// is presented as one geometry. Like the host's header, this one includes
// nothing: include xsi_icenodecontext.h before it, and xsi_doublearray.h,
// xsi_longarray.h and xsi_matrix4f.h to call its getters.
#pragma once

namespace XSI {

namespace MATH {
class CMatrix4f;
}
class ICENodeContext;
class CDoubleArray;
class CLongArray;

class SICPPSDKDECL CICEGeometry {
 public:
  enum Type {
    siNoneType = 0,
    siGroupType = 1,
    siMeshSurfaceType = 2,
    siNurbsSurfaceType = 3,
    siNurbsCurveType = 4,
    siPointCloudType = 5,
  };
  enum DirtyState {
    siGeometryTypeDirtyState = 1,
    siTransformationDirtyState = 2,
    siPointPositionDirtyState = 4,
    siTopologyDirtyState = 8,
    siAnyDirtyState = 15,
  };

  CICEGeometry();
  CICEGeometry(ICENodeContext& context, ULONG portId, ULONG instance = 0);
  CICEGeometry(const CICEGeometry& other);
  ~CICEGeometry();
  CICEGeometry& operator=(const CICEGeometry& other);
  bool operator==(const CICEGeometry& other) const;
  bool operator!=(const CICEGeometry& other) const;

  bool IsValid() const;
  // siNoneType when not set up.
  Type GetGeometryType() const;
  bool IsDirty(unsigned short state = siAnyDirtyState) const;
  void ClearState();

  ULONG GetSubGeometryCount() const;
  // An invalid object when out of range.
  CICEGeometry GetSubGeometry(ULONG index) const;

  ULONG GetPointPositionCount() const;
  // x0, y0, z0, x1, ... in local coordinates.
  CStatus GetPointPositions(CDoubleArray& positions) const;
  ULONG GetTriangleCount() const;
  // Three point indices per triangle.
  CStatus GetTrianglePointIndices(CLongArray& indices) const;
  // The global matrix.
  CStatus GetTransformation(XSI::MATH::CMatrix4f& transformation) const;

 private:
  const void* m_pGeometry;
};

}  // namespace XSI
