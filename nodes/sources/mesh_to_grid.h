// MeshToGrid: a polygon mesh turned into a level set, an unsigned distance
// field, or the fog volume made from either.
#pragma once

#include <xsi_string.h>  // before xsi_doublearray.h, which needs CString
#include <xsi_doublearray.h>
#include <xsi_longarray.h>
#include <xsi_matrix4f.h>
#include <xsi_vector3f.h>
#include <xsi_pluginregistrar.h>
#include <xsi_string.h>

#include "core/node_cache.h"

namespace tessarine {

struct MeshToGridCache : NodeGridCache {
  // Empty mesh, a transformation of sixteen zeros, a voxel size no clamped
  // port gives: the first evaluation computes.
  MeshToGridCache();

  // The geometry's points (x, y, z a point) and triangles (three point
  // indices a triangle) at the last computation, and a second pair that each
  // evaluation reads the host's geometry into. Both pairs live as long as the
  // record, so the host writes into arrays that are already there; when the
  // geometry changed, the pair just read becomes the stored one by index,
  // without a copy.
  XSI::CDoubleArray pointArrays[2];
  XSI::CLongArray triangleArrays[2];
  int storedPair = 0;
  XSI::CDoubleArray& StoredPoints() { return pointArrays[storedPair]; }
  XSI::CLongArray& StoredTriangles() { return triangleArrays[storedPair]; }
  XSI::CDoubleArray& IncomingPoints() { return pointArrays[1 - storedPair]; }
  XSI::CLongArray& IncomingTriangles() { return triangleArrays[1 - storedPair]; }

  XSI::MATH::CMatrix4f transformation;  // the geometry's, for row vectors
  float exteriorWidth = 0.0f;           // world units
  float interiorWidth = 0.0f;           // world units
  float voxelSize = -1.0f;
  XSI::CString gridName;
  bool unsignedField = false;
  bool fog = false;
};

// True when any value differs from the stored one; then all are stored first.
// Points and triangles given in the record's incoming pair are compared where
// they are, byte for byte; arrays from elsewhere are copied into that pair
// first.
bool VDB_MeshToGrid_InputsChanged(MeshToGridCache& record, const XSI::CDoubleArray& points,
                                  const XSI::CLongArray& triangles, const XSI::MATH::CMatrix4f& transformation,
                                  float exteriorWidth, float interiorWidth, float voxelSize,
                                  const XSI::CString& gridName, bool unsignedField, bool fog);

// Converts the record's stored mesh with its stored settings and stamps the result.
void VDB_MeshToGrid_Compute(MeshToGridCache& record);

}  // namespace tessarine

XSI::CStatus VDB_MeshToGrid_Register(XSI::PluginRegistrar& registrar);
