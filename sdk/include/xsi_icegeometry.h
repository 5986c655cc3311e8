// CICEGeometry: the geometry at an ICE node's geometry port.
#pragma once

#include "xsi_doublearray.h"
#include "xsi_icenodecontext.h"
#include "xsi_longarray.h"
#include "xsi_math.h"

namespace XSI {

class XSISDKDECL CICEGeometry {
 public:
  // Geometry types as the host reports them.
  enum Type {
    siICEGeometryNone = 0,
    siICEGeometryGroup = 1,
    siICEGeometryMesh = 2,
    siICEGeometryNurbsSurface = 3,
    siICEGeometryNurbsCurve = 4,
    siICEGeometryPointCloud = 5,
  };

  CICEGeometry() = default;
  CICEGeometry(const ICENodeContext& context, ULONG portID, ULONG instance = 0);

  LONG GetGeometryType() const;
  ULONG GetSubGeometryCount() const;
  CICEGeometry GetSubGeometry(ULONG index) const;
  // Point positions, three values (x, y, z) a point.
  CStatus GetPointPositions(CDoubleArray& positions) const;
  // Triangle point indices, three a triangle.
  CStatus GetTrianglePointIndices(CLongArray& indices) const;
  CStatus GetTransformation(MATH::CMatrix4f& transformation) const;

 private:
  const void* geometry_ = nullptr;
};

}  // namespace XSI
