// Narrow-band widths as the nodes hand them to OpenVDB's mesh converter and
// level-set rebuild: counted in voxels of the target grid, never narrower than
// the band of voxels the surface itself cuts, and finite. OpenVDB's tools
// apply neither limit themselves, so the nodes apply them here.
#pragma once

#include <cmath>

#include <openvdb/Exceptions.h>

namespace tessarine {

// The narrowest band built, in voxels.
constexpr float kMinBandWidthVoxels = 1.000001f;

// A band width in voxels raised to the narrowest band; a width that is not a
// number gives the narrowest band too.
inline float RaiseBandWidth(float voxels) { return voxels > kMinBandWidthVoxels ? voxels : kMinBandWidthVoxels; }

// Throws openvdb::ValueError "Illegal narrow band width: exterior = <e>,
// interior = <i>" when either width (in world units) is not finite.
inline void RequireFiniteBandWidths(float exteriorWorld, float interiorWorld) {
  if (std::isfinite(exteriorWorld) && std::isfinite(interiorWorld)) return;
  OPENVDB_THROW(openvdb::ValueError,
                "Illegal narrow band width: exterior = " << exteriorWorld << ", interior = " << interiorWorld);
}

}  // namespace tessarine
