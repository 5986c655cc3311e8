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

  XSI::CDoubleArray points;             // x, y, z a point
  XSI::CLongArray triangles;            // three point indices a triangle
  XSI::MATH::CMatrix4f transformation;  // the geometry's, for row vectors
  float exteriorWidth = 0.0f;           // world units
  float interiorWidth = 0.0f;           // world units
  float voxelSize = -1.0f;
  XSI::CString gridName;
  bool unsignedField = false;
  bool fog = false;
};

// True when any value differs from the stored one; then all are stored first.
bool VDB_MeshToGrid_InputsChanged(MeshToGridCache& record, const XSI::CDoubleArray& points,
                                  const XSI::CLongArray& triangles, const XSI::MATH::CMatrix4f& transformation,
                                  float exteriorWidth, float interiorWidth, float voxelSize,
                                  const XSI::CString& gridName, bool unsignedField, bool fog);

// Converts the record's stored mesh with its stored settings and stamps the result.
void VDB_MeshToGrid_Compute(MeshToGridCache& record);

}  // namespace tessarine

XSI::CStatus VDB_MeshToGrid_Register(XSI::PluginRegistrar& registrar);
