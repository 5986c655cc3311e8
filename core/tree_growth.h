// What writing single voxels adds to a tree. A voxel far from every other
// one makes a leaf and an internal node at each level above it, a few
// hundred kilobytes for one value; the memory guard counts those nodes
// before the writes are made.
#pragma once

#include <algorithm>
#include <vector>

#include <openvdb/openvdb.h>

namespace tessarine {

// Bytes of the tree nodes that setting values at `voxels` adds to `tree`:
// for each level of the standard tree, a node of that level for each block
// that holds a written voxel and has no such node yet, at the size OpenVDB
// gives for a node of that level.
template <class TreeT>
double NewNodeBytes(const TreeT& tree, std::vector<openvdb::Coord> voxels) {
  using RootT = typename TreeT::RootNodeType;
  using UpperT = typename RootT::ChildNodeType;
  using LowerT = typename UpperT::ChildNodeType;
  using LeafT = typename LowerT::ChildNodeType;
  if (voxels.empty()) return 0.0;
  openvdb::tree::ValueAccessor<const TreeT> accessor(tree);
  double bytes = 0.0;
  // Each level: the origins of the blocks written, once each, less the ones
  // the tree already holds a node for.
  auto level = [&](openvdb::Index log2Dim, auto probe, double nodeBytes) {
    const openvdb::Int32 mask = ~((openvdb::Int32(1) << log2Dim) - 1);
    std::vector<openvdb::Coord> origins(voxels.size());
    std::transform(voxels.begin(), voxels.end(), origins.begin(),
                   [mask](const openvdb::Coord& c) { return openvdb::Coord(c.x() & mask, c.y() & mask, c.z() & mask); });
    std::sort(origins.begin(), origins.end());
    origins.erase(std::unique(origins.begin(), origins.end()), origins.end());
    for (const openvdb::Coord& origin : origins)
      if (!probe(origin)) bytes += nodeBytes;
  };
  // A root entry (a map node with its key and a tile) beside each upper node.
  constexpr double kRootEntryBytes = 64.0;
  level(UpperT::TOTAL, [&](const openvdb::Coord& c) { return accessor.template probeConstNode<UpperT>(c); },
        double(UpperT(openvdb::Coord(0), typename TreeT::ValueType()).memUsage()) + kRootEntryBytes);
  level(LowerT::TOTAL, [&](const openvdb::Coord& c) { return accessor.template probeConstNode<LowerT>(c); },
        double(LowerT(openvdb::Coord(0), typename TreeT::ValueType()).memUsage()));
  level(LeafT::TOTAL, [&](const openvdb::Coord& c) { return accessor.probeConstLeaf(c); },
        double(LeafT(openvdb::Coord(0), typename TreeT::ValueType()).memUsage()));
  // The allocator's own share on top: measured, a position far from the
  // others costs 311 KB against the 292 KB of its three nodes.
  return 1.1 * bytes;
}

}  // namespace tessarine
