/*
 * Passes grids between nodes as the raw address of the producer's record, checked against a
 * registry of live records. A record has to be added before its address resolves, and removed
 * before its memory goes away. Readers compare a received address with the registry before
 * anything is read through it, so a stale one from a saved or deleted node gives no record.
 */
#include "node_cache.h"

#include <cstring>
#include <mutex>
#include <unordered_set>

#include "log.h"

namespace tessarine {

namespace {

// Built on first use, so the order in which static objects of different sources are initialised
// does not matter.
std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unordered_set<const NodeGridCache*>& Registry() {
  static std::unordered_set<const NodeGridCache*> records;
  return records;
}

constexpr ULONG kAddressSize = sizeof(const NodeGridCache*);
static_assert(kAddressSize == 8, "a VDBGridRef element holds a 64-bit address");

}  // namespace

void AddLiveRecord(const NodeGridCache* record) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  // The registry is a set: adding a record twice leaves one entry, and one removal clears it.
  Registry().insert(record);
}

void RemoveLiveRecord(const NodeGridCache* record) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry().erase(record);
}

bool IsLiveRecord(const NodeGridCache* record) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  return Registry().count(record) != 0;
}

void PublishRecord(XSI::CDataArrayCustomType& output, const NodeGridCache& record) {
  const NodeGridCache* address = &record;
  XSI::CDataArrayCustomType::TData* bytes = output.Resize(0, kAddressSize);
  // Only the pointer is copied, so a consumer sees the record's current grid and stamp without a
  // new hand-over.
  if (bytes) std::memcpy(bytes, &address, kAddressSize);
}

GridElement ReadGridElement(const XSI::CDataArrayCustomType& input) {
  const XSI::CDataArrayCustomType::TData* bytes = nullptr;
  ULONG size = 0;
  input.GetData(0, &bytes, size);
  if (!bytes || size < kAddressSize) return {GridElementKind::NoData, nullptr};
  const NodeGridCache* address = nullptr;
  std::memcpy(&address, bytes, kAddressSize);
  if (!address) return {GridElementKind::NullAddress, nullptr};
  // The registry lock is released again on return, so the record must stay alive for as long as
  // the caller uses it.
  if (!IsLiveRecord(address)) return {GridElementKind::UnknownAddress, nullptr};
  return {GridElementKind::LiveRecord, address};
}

const NodeGridCache* ResolveGridElement(const XSI::CDataArrayCustomType& input) {
  return ReadGridElement(input).record;
}

const NodeGridCache* GetInputGridCache(const NodeGridCache& own, const XSI::CDataArrayCustomType& input) {
  const NodeGridCache* upstream = ResolveGridElement(input);
  // The empty grid is ruled out before the self test; otherwise two nodes that have produced
  // nothing would compare equal and log an error.
  if (!upstream || !upstream->grid) return nullptr;
  if (upstream->grid == own.grid) {
    LogLine(L"[VDB]: Trying to get selfgrid on inport!", XSI::siErrorMsg);
    return nullptr;
  }
  return upstream;
}

const NodeGridCache* GetInputGridCacheNoSelfCheck(const XSI::CDataArrayCustomType& input) {
  const NodeGridCache* upstream = ResolveGridElement(input);
  return upstream && upstream->grid ? upstream : nullptr;
}

}  // namespace tessarine
