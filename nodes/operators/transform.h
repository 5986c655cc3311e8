// Transform: hands on a deep copy of a float grid whose index-to-world map is
// the input's map followed by a world-space translation and a scale about a
// pivot.
#pragma once

#include <cstdint>

#include <openvdb/openvdb.h>
#include <xsi_pluginregistrar.h>

#include "core/node_cache.h"

namespace tessarine {

struct TransformCache : NodeGridCache {
  std::uint32_t inputStamp = kNoStamp;  // upstream stamp of the last computation
  openvdb::Vec3s translation{0.0f};
  openvdb::Vec3s scale{0.0f};
  openvdb::Vec3s pivot{0.0f};
};

// True when the upstream stamp or any vector component differs from the
// stored one (compared exactly, in the order stamp, translation, scale,
// pivot); then all four are stored first.
bool VDB_Transform_InputsChanged(TransformCache& record, std::uint32_t upstreamStamp,
                                 const openvdb::Vec3s& translation, const openvdb::Vec3s& scale,
                                 const openvdb::Vec3s& pivot);

// The world-space matrix of the stored values, for row vectors (p' = p * M):
// a point x goes to scale * (x + translation - pivot) + pivot, component by
// component.
openvdb::Mat4d TransformMatrix(const openvdb::Vec3d& translation, const openvdb::Vec3d& scale,
                               const openvdb::Vec3d& pivot);

// Makes the record's grid a deep copy of the upstream float grid, then gives
// the copy the stored transform. A matrix the library refuses (nearly
// singular), or values that are not finite, leave the copy untransformed with
// a warning; the copy is named and stamped either way.
void VDB_Transform_Compute(TransformCache& record, const NodeGridCache& upstream);

}  // namespace tessarine

XSI::CStatus VDB_Transform_Register(XSI::PluginRegistrar& registrar);
