// The head of every node's cache record and the hand-over of grids between
// nodes through VDBGridRef elements.
#pragma once

#include <cstdint>

#include <openvdb/openvdb.h>
#include <xsi_dataarray.h>

namespace tessarine {

// Head of every node's cache record: the node's current output grid (empty
// until it first produces one) and the stamp of its last production.
// `lastFailed` says that the last computation failed or refused its inputs,
// so that the grid, if any, comes from earlier inputs than the stored ones:
// set by the frame when a worker starts, cleared when it stamps a new grid.
struct NodeGridCache {
  openvdb::GridBase::Ptr grid;
  std::uint32_t stamp = 0;
  bool lastFailed = false;
};

// Stored upstream stamps start here, so the first evaluation always computes.
constexpr std::uint32_t kNoStamp = 0xFFFFFFFFu;

// Live records: Init adds a record, Term removes it. An element whose address
// is not a live record resolves to no record.
void AddLiveRecord(const NodeGridCache* record);
void RemoveLiveRecord(const NodeGridCache* record);
bool IsLiveRecord(const NodeGridCache* record);

// Element 0 of a VDBGridRef output becomes the record's address (8 bytes).
void PublishRecord(XSI::CDataArrayCustomType& output, const NodeGridCache& record);

// What element 0 of a VDBGridRef input holds, for the readers that tell the
// cases apart.
enum class GridElementKind {
  NoData,          // no data, or fewer than 8 bytes
  NullAddress,     // the address 0
  UnknownAddress,  // an address that is not a live record
  LiveRecord,      // a live record, whatever its grid
};
struct GridElement {
  GridElementKind kind = GridElementKind::NoData;
  const NodeGridCache* record = nullptr;  // set for a live record only
};
GridElement ReadGridElement(const XSI::CDataArrayCustomType& input);

// The live record element 0 of a VDBGridRef input refers to, or null (no
// data, fewer than 8 bytes, address 0, or not a live record), whatever its grid.
const NodeGridCache* ResolveGridElement(const XSI::CDataArrayCustomType& input);

// The upstream record of a grid input, or null when the port has no data or
// the upstream grid is empty. When the upstream grid is the caller's own
// output grid, logs "[VDB]: Trying to get selfgrid on inport!" and gives null.
const NodeGridCache* GetInputGridCache(const NodeGridCache& own, const XSI::CDataArrayCustomType& input);

// The upstream record of a reading node's grid input, without the self test
// (a reading node has no grid of its own): null when the port has no data,
// element 0 is shorter than an address or holds 0, or the upstream grid is
// empty. Logs nothing.
const NodeGridCache* GetInputGridCacheNoSelfCheck(const XSI::CDataArrayCustomType& input);

}  // namespace tessarine
