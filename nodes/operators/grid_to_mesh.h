// GridToMesh: a float grid, as a rule a level set, turned into ICE point
// positions and a polygon description, both served from one mesher run.
#pragma once

#include <cstdint>
#include <vector>

#include <openvdb/openvdb.h>
#include <xsi_dataarray2D.h>
#include <xsi_pluginregistrar.h>

#include "core/node_cache.h"

namespace tessarine {

// The record's grid stays empty and its own stamp is never set: the node
// produces arrays, not a grid.
struct GridToMeshCache : NodeGridCache {
  std::uint32_t inputStamp = kNoStamp;  // upstream stamp at the last computation
  float isoValue = 0.0f;
  float adaptivity = 0.0f;              // as read; the mesher gets it clamped
  bool invert = false;
  std::int32_t partitionCount = 0;      // at least 1 once stored
  std::int32_t activePartition = 0;     // clamped; -1 when the count read was 0 or less
  // Point indices of each polygon followed by the separator -2.
  std::vector<std::int32_t> polygonDescription;
  std::vector<openvdb::Vec3s> points;   // world space
  // The head's `lastFailed`: the last computation threw, the arrays are the
  // mesh from before it.

  // Sub-array 0 of the output becomes a copy of the cached array (0 elements when empty).
  void WritePointPositions(XSI::CDataArray2DVector3f& output) const;
  void WritePolygonDescription(XSI::CDataArray2DLong& output) const;
};

// The partition settings as the change test stores them.
struct MeshPartition {
  std::int32_t count;   // "PartitionsNb" raised to at least 1
  std::int32_t active;  // "ActivePartitionID": negative gives 0, else at most count - 1
};
MeshPartition ClampPartition(std::int32_t partitionsNb, std::int32_t activePartitionId);

// True when any value differs from the stored one; then all six are stored first.
bool VDB_GridToMesh_InputsChanged(GridToMeshCache& record, float isoValue, float adaptivity, bool invert,
                                  const std::uint32_t& inputStamp, std::int32_t partitionCount,
                                  std::int32_t activePartition);

// Meshes the upstream grid with the record's stored settings into the
// record's two arrays. A grid that is not a float grid empties both. When
// the mesher throws, logs its text as an error and keeps both arrays.
void VDB_GridToMesh_Compute(GridToMeshCache& record, const NodeGridCache& upstream);

}  // namespace tessarine

XSI::CStatus VDB_GridToMesh_Register(XSI::PluginRegistrar& registrar);
