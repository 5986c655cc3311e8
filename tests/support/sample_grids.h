// Grids of every value type for tests, made in one place so that test
// programs need not instantiate OpenVDB's trees for each type themselves.
#pragma once

#include <string>
#include <vector>

#include <openvdb/openvdb.h>

namespace tessarine::testing {

// The value type names of the nine grid types, as openvdb::GridBase::valueType gives them.
const std::vector<std::string>& SampleValueTypes();

// A grid of that value type named "sample", class staggered, voxel size 0.25,
// with five active voxels of distinct values and one active tile.
openvdb::GridBase::Ptr MakeSampleGrid(const std::string& valueType);

// Value type, background, transform, metadata, topology and every value equal.
bool SameGrid(const openvdb::GridBase& a, const openvdb::GridBase& b);

// Changes one active value of a sample grid in place.
void ChangeSampleValue(openvdb::GridBase& grid);

// Transforms of voxel size 0.1 that are not a plain scale: one with an
// offset, one with a rotation and an offset.
std::vector<openvdb::math::Transform::Ptr> PlacedTransforms();

// The linear field 0.5 + (0.3, -0.7, 0.2) . w of world position w. A box
// sample of it at any world position inside the field's grid is the field's
// value there, and the central differences of it point along its slope,
// whatever the transform: results to compare with, known without the grid.
double LinearField(const openvdb::Vec3d& world);
openvdb::Vec3d LinearFieldSlope();

// A float grid named "linear" on `transform`, background 0, whose voxels
// -12 to 12 on each axis hold the linear field at their centres.
openvdb::FloatGrid::Ptr MakeLinearFieldGrid(const openvdb::math::Transform::Ptr& transform);

}  // namespace tessarine::testing
