// FillBoxGrid: a new grid of one background value that, when asked, holds a
// second value over an axis-aligned box, filled sparsely (tiles, then pruned)
// or voxel by voxel.
#pragma once

#include <cstdint>

#include <openvdb/openvdb.h>
#include <xsi_dataarray.h>  // the math classes, among them CMatrix3f
#include <xsi_pluginregistrar.h>
#include <xsi_string.h>
#include <xsi_value.h>

#include "core/node_cache.h"
#include "core/value_type_code.h"

namespace tessarine {

struct FillBoxGridCache : NodeGridCache {
  FillBoxGridCache();
  ~FillBoxGridCache();

  XSI::CValue backgroundValue;  // "BackgroundValue" as read by its code
  XSI::CValue boxValue;         // "FillBoxValue" as read by the same code
  float voxelSize = -1.0f;      // no clamped voxel size equals it: the first evaluation computes
  bool fillBox = false;
  bool dense = false;
  // Row 0 the lower corner in index units, row 1 as given, row 2 the upper
  // corner in index units.
  XSI::MATH::CMatrix3f box;
  XSI::CString gridName;
  ValueTypeCode valueType = ValueTypeCode::None;
};

// The box matrix of the change test from "BoxCorners" (row 0 the lower and
// row 2 the upper corner, in world units) and the clamped voxel size: each
// axis clamped so that the lower value lies at least 1e-4 below the upper
// one, both scaled to index units; row 1 is kept as given.
XSI::MATH::CMatrix3f IndexBoxMatrix(const XSI::MATH::CMatrix3f& corners, float voxelSize);

// An index corner value as a coordinate: truncated toward zero, and clamped
// to the coordinates the library's box fill can walk (a value that is not a
// number gives 0).
openvdb::Int32 IndexCoordinate(float value);

// The inclusive index box of rows 0 and 2 of a box matrix.
openvdb::CoordBBox IndexBox(const XSI::MATH::CMatrix3f& box);

// About how many values the tree holds after filling `box`: the values of the
// leaf and internal nodes the fill makes (a dense fill makes leaves over the
// whole box, a sparse one only where the box cuts a leaf) and the root's
// entries.
double FilledTreeValues(const openvdb::CoordBBox& box, bool dense);

// True when any value differs from the stored one; then all are stored first.
bool VDB_FillBoxGrid_InputsChanged(FillBoxGridCache& record, const XSI::CValue& backgroundValue,
                                   const XSI::CValue& boxValue, const XSI::MATH::CMatrix3f& box,
                                   const XSI::CString& gridName, bool fillBox, float voxelSize,
                                   ValueTypeCode valueType, bool dense);

// Makes the grid from the record's stored values and stamps it. A stored
// code of None, or a fill too large for memory, leaves the record as it is.
void VDB_FillBoxGrid_Compute(FillBoxGridCache& record);

}  // namespace tessarine

XSI::CStatus VDB_FillBoxGrid_Register(XSI::PluginRegistrar& registrar);
