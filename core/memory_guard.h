// A guard against builds too large for memory. A node estimates what the
// build it is about to run needs at its peak (the library's work space, the
// grid it makes, the copies it holds meanwhile) and asks here before
// building: beyond the limit the node logs a warning and keeps its previous
// result, instead of taking the host process down with an allocation that
// cannot succeed. OpenVDB cannot unwind a failed allocation in the middle of
// a build (its tree destructors allocate too), so only refusing before the
// build saves the host.
#pragma once

#include <cstdint>

#include <xsi_string.h>

#include "node_definition.h"

namespace tessarine {

// The most memory, in bytes, that one build a node runs may take: by default
// half of the machine's physical memory, so that the host keeps room for its
// scene.
std::uint64_t GridMemoryLimit();
// Sets the limit (tests lower it); 0 goes back to the default.
void SetGridMemoryLimit(std::uint64_t bytes);

// Bytes per active voxel of the result that a build of float values takes at
// its peak, the result included. Measured by bench/memory_peak_bench.cpp
// (bench/README.md lists the figures) and rounded up with a margin.
namespace peak_bytes_per_voxel {
// A finished tree of float values on a narrow band: leaves about half full.
constexpr double kFinishedGrid = 9.5;
// The sphere maker (tools::createLevelSetSphere) and its fog conversion.
constexpr double kSphere = 24.0;
// The mesh converter (tools::meshToVolume): per-thread trees and index
// grids beside the distances.
constexpr double kMeshToVolume = 96.0;
// A level-set rebuild (tools::levelSetRebuild): a mesh of the surface, then
// the mesh converter on it.
constexpr double kRebuild = 110.0;
// The particle rasteriser (tools::ParticlesToLevelSet), spheres or trails.
constexpr double kParticles = 40.0;
// Resampling a volume onto another transform (tools::resampleToMatch).
constexpr double kResample = 56.0;
}  // namespace peak_bytes_per_voxel

// Bytes that the mesh converter (tools::meshToVolume, also inside a
// level-set rebuild) takes in its threads whatever the grid's size: some
// 7 MB a thread, measured (110 MB over 15 threads for a rebuild of 3,000
// voxels), counted as 10 MB a thread.
double MeshConverterThreadBytes();

// Bytes that a build of `activeVoxels` voxels of `valueBytes` each needs at
// its peak, at `floatBytesPerVoxel` for float values (one of the figures
// above); wider values scale it up, narrower ones count as floats. A count
// that is not finite gives infinity.
double PeakBytes(double activeVoxels, double floatBytesPerVoxel, double valueBytes);

// Bytes of a dense stencil of (2 * width + 1)^3 values of `valueBytes` each
// that a filter makes in each of its threads (OpenVDB's median filter: the
// stencil and the copy it sorts). Infinity when the stencil's size is beyond
// the int that OpenVDB counts it in.
double DenseStencilBytes(double width, double valueBytes);

// True when `bytes` fit under the limit. Otherwise logs, at warning severity,
// "[VDB][<tag>]: <what> (<m> MB) would exceed the memory limit of <l> MB,
// kept the previous result" and gives false. Bytes that are not finite never
// fit.
bool FitsInMemory(const NodeSpec& node, double bytes, const XSI::CString& what);

// The same for a grid: "Grid of about <n> voxels" is what, its bytes at the
// peak PeakBytes(activeVoxels, floatBytesPerVoxel, valueBytes) plus
// `extraBytes` (copies the build holds beside it).
bool GridFitsInMemory(const NodeSpec& node, double activeVoxels, double floatBytesPerVoxel, double valueBytes,
                      double extraBytes = 0.0);

// The bytes of the last estimate this thread asked about, fitting or not:
// the benchmark compares it with the measured peak.
double LastEstimatedBytes();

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

}  // namespace tessarine
