// A guard against grids too large for memory. A node estimates how many
// active voxels the grid it is about to build will hold (a narrow-band shell
// for a level set, a solid volume for a fog volume) and asks here before
// building it: beyond the limit the node logs a warning and keeps its previous
// result, instead of taking the host process down with an allocation that
// cannot succeed.
#pragma once

#include <cstdint>

#include "node_definition.h"

namespace tessarine {

// The most memory, in bytes, that one grid a node builds may take: by default
// half of the machine's physical memory, so that the host keeps room for its
// scene.
std::uint64_t GridMemoryLimit();
// Sets the limit (tests lower it); 0 goes back to the default.
void SetGridMemoryLimit(std::uint64_t bytes);

// Bytes that a tree with `activeVoxels` active voxels of `valueBytes` each
// takes: voxel values and masks in leaf nodes that are, on a narrow band,
// about half full, plus the internal nodes above them. A count that is not
// finite gives infinity.
double EstimateGridBytes(double activeVoxels, double valueBytes);

// Active voxels of a narrow band `bandVoxels` wide in all (both sides
// together) around a surface of `surfaceVoxels` area (in voxel faces).
double ShellVoxels(double surfaceVoxels, double bandVoxels);

// Active voxels of the band `halfBandVoxels` to each side of a sphere's
// surface of radius `radiusVoxels`: the ball of the outer radius less the one
// inside the band (none when the band reaches the center).
double SphereShellVoxels(double radiusVoxels, double halfBandVoxels);

// The same around a capsule: a sphere swept `lengthVoxels` along a line
// (a particle's velocity trail), counted as the cylinder between two spheres.
double CapsuleShellVoxels(double radiusVoxels, double halfBandVoxels, double lengthVoxels);

// True when a grid of `activeVoxels` voxels of `valueBytes` each fits under the
// limit. Otherwise logs, at warning severity, "[VDB][<tag>]: Grid of about <n>
// voxels (<m> MB) would exceed the memory limit of <l> MB, kept the previous
// result" and gives false. A count that is not finite never fits.
bool GridFitsInMemory(const NodeSpec& node, double activeVoxels, double valueBytes);

}  // namespace tessarine
