// GetGridData: a grid's name, class, value type, voxel size and bounding box
// as single values, and the world positions and values of its active voxels
// as arrays. It keeps no record and reads its input afresh on every pull.
#pragma once

#include <cstdint>

#include <openvdb/openvdb.h>
#include <xsi_dataarray2D.h>
#include <xsi_pluginregistrar.h>

namespace tessarine {

// Sub-array 0 of the position output: the world position of every active
// voxel, an active tile counted as each voxel it covers, in the order of the
// tree's value-on walk (the order of the data outputs too). Grids of other
// than the nine value types leave the output untouched.
void WriteActiveVoxelPositions(const openvdb::GridBase& grid, XSI::CDataArray2DVector3f& output);

// How many entries of `bytesPerEntry` bytes an array output may hold: as many
// as fit in 1 GB, rounded down.
std::uint64_t ArrayEntryCap(std::uint64_t bytesPerEntry);

// Tests only: replaces the 1 GB of an array output by `bytes`; 0 restores it.
void SetArrayByteLimitForTests(std::uint64_t bytes);

}  // namespace tessarine

XSI::CStatus VDB_GetGridData_Register(XSI::PluginRegistrar& registrar);
