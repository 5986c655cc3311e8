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

}  // namespace tessarine::testing
