// The life cycle every node shares: Init makes the instance's cache record
// and keeps its address in the user data, Evaluate finds it again and hands
// the node's grid on by address, Term frees it. Workers are timed, stamped and
// guarded here, and no exception leaves a callback into the host.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include <openvdb/openvdb.h>
#include <xsi_context.h>
#include <xsi_dataarray.h>
#include <xsi_icenodecontext.h>
#include <xsi_ref.h>
#include <xsi_status.h>

#include "clock.h"
#include "log.h"
#include "node_cache.h"
#include "node_definition.h"

namespace tessarine {

// ---------------------------------------------------------------- callbacks

// Runs a callback's body. An exception that no handler of the node caught is
// logged as "[VDB][<tag>]: " and its text at error severity, and the callback
// returns success with the record as it stood.
template <class Body>
XSI::CStatus GuardCallback(const NodeSpec& node, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& error) {
    try {
      LogTagged(node.tag, HostText(error.what()), XSI::siErrorMsg);
    } catch (...) {
    }
  } catch (...) {
    try {
      LogTagged(node.tag, L"unknown exception", XSI::siErrorMsg);
    } catch (...) {
    }
  }
  return XSI::CStatus::OK;
}

// The record whose address the instance's user data holds, or null.
template <class Record>
Record* RecordOf(XSI::Context& context) {
  const XSI::CValue data = context.GetUserData();
  if (data.IsEmpty()) return nullptr;
  return static_cast<Record*>(static_cast<void*>(data));
}

struct InitOptions {
  bool initializeLibrary = false;      // the node's Init initialises OpenVDB first
  std::vector<XSI::CString> helpLines;  // whole lines, logged at info severity
};

// Init: makes a Record with its start values, logs the help lines and keeps
// the record's address in the user data. User data already present: fatal.
template <class Record>
XSI::CStatus InitNode(XSI::CRef& reference, const NodeSpec& node, const InitOptions& options = {}) {
  return GuardCallback(node, [&]() -> XSI::CStatus {
    if (options.initializeLibrary) openvdb::initialize();
    XSI::Context context(reference);
    if (!context.GetUserData().IsEmpty()) {
      LogTagged(node.tag, L"Fatal, unknow data is present on initialization", XSI::siFatalMsg);
      return XSI::CStatus::Fail;
    }
    // The record is owned here until the user data holds its address: a help
    // line or a user-data call that fails frees it again and leaves no live
    // record behind.
    std::unique_ptr<Record> record(new Record());
    for (const XSI::CString& line : options.helpLines) LogLine(line, XSI::siInfoMsg);
    AddLiveRecord(record.get());
    try {
      if (context.PutUserData(XSI::CValue(static_cast<void*>(record.get()))) != XSI::CStatus::OK) {
        RemoveLiveRecord(record.get());
        return XSI::CStatus::Fail;
      }
    } catch (...) {
      RemoveLiveRecord(record.get());
      throw;
    }
    record.release();
    return XSI::CStatus::OK;
  });
}

// Term: frees the record and clears the user data. No user data: fatal.
template <class Record>
XSI::CStatus TermNode(XSI::CRef& reference, const NodeSpec& node) {
  return GuardCallback(node, [&]() -> XSI::CStatus {
    XSI::Context context(reference);
    if (context.GetUserData().IsEmpty()) {
      LogTagged(node.tag, L"Fatal, no data on termination", XSI::siFatalMsg);
      return XSI::CStatus::Fail;
    }
    if (Record* record = RecordOf<Record>(context)) {
      RemoveLiveRecord(record);
      delete record;
    }
    context.PutUserData(XSI::CValue());
    return XSI::CStatus::OK;
  });
}

// Finds the record at Evaluate; logs the fatal line when there is none.
template <class Record>
Record* RecordForEvaluate(XSI::ICENodeContext& context, const NodeSpec& node) {
  Record* record = RecordOf<Record>(context);
  if (!record) LogTagged(node.tag, L"Fatal, unable to find cache data on eval", XSI::siFatalMsg);
  return record;
}

namespace frame_detail {
// Serves only the grid output: acquires it, finds the record (fatal without
// one), publishes the record's address first when asked to, then runs
// body(record, output).
template <class Record, class Body>
XSI::CStatus EvaluateWithRecord(XSI::ICENodeContext& context, const NodeSpec& node, ULONG gridOutput,
                                bool publishFirst, Body& body) {
  return GuardCallback(node, [&]() -> XSI::CStatus {
    if (context.GetEvaluatedOutputPortID() != gridOutput) return XSI::CStatus::OK;
    XSI::CDataArrayCustomType output(context);
    Record* record = RecordForEvaluate<Record>(context, node);
    if (!record) return XSI::CStatus::Fail;
    if (publishFirst) PublishRecord(output, *record);
    body(*record, output);
    return XSI::CStatus::OK;
  });
}
}  // namespace frame_detail

// Evaluate of a node with one grid output: serves only that port, writes the
// record's address to the output before anything else, then runs the body
// with the record.
template <class Record, class Body>
XSI::CStatus EvaluateGridNode(XSI::ICENodeContext& context, const NodeSpec& node, ULONG gridOutput,
                              Body&& body) {
  auto withRecord = [&](Record& record, XSI::CDataArrayCustomType&) { body(record); };
  return frame_detail::EvaluateWithRecord<Record>(context, node, gridOutput, /*publishFirst=*/true, withRecord);
}

// Evaluate of a node with one grid output that writes its record's address
// only once its input resolved: as EvaluateGridNode, but the output element
// is left to the body, body(record, output), which publishes the record with
// PublishRecord(output, record) when it decides to.
template <class Record, class Body>
XSI::CStatus EvaluateGridNodePublishingLate(XSI::ICENodeContext& context, const NodeSpec& node,
                                            ULONG gridOutput, Body&& body) {
  return frame_detail::EvaluateWithRecord<Record>(context, node, gridOutput, /*publishFirst=*/false, body);
}

// Resolves a grid input; no upstream record: logs the node's empty-input
// notice at info severity and gives null.
const NodeGridCache* ResolveGridInput(XSI::ICENodeContext& context, ULONG port, const NodeGridCache& own,
                                      const NodeSpec& node, const wchar_t* emptyNotice = L"Empty grid on input");

// ---------------------------------------------------------------- change test

// The no-change notices: grid sources and the value writer, operators and CopyGrid.
constexpr const wchar_t* kSourceUnchanged = L"Data is not changed, used prev result";
constexpr const wchar_t* kInputUnchanged = L"No changes on input, used prev result";

// Logged after the no-change notice while the record's last computation
// stands failed: the grid handed on comes from earlier inputs.
constexpr const wchar_t* kEarlierResult = L"The last computation failed, used prev result";

// The step after a change test. Changed: runs the worker, with the record
// counted as failed until the worker stamps a new grid, so that an OpenVDB
// exception, a memory-guard refusal or a refused input value, whatever step
// it stops at, leaves the record knowing it. Unchanged: logs the node's
// no-change notice at info severity and, after a failure, kEarlierResult at
// warning severity; the failure is not tried again until an input changes.
template <class Worker>
void ComputeIfChanged(NodeGridCache& record, const NodeSpec& node, bool changed, const wchar_t* unchangedNotice,
                      Worker&& worker) {
  if (!changed) {
    LogTagged(node.tag, unchangedNotice, XSI::siInfoMsg);
    if (record.lastFailed) LogTagged(node.tag, kEarlierResult, XSI::siWarningMsg);
    return;
  }
  record.lastFailed = true;
  worker();
}

// Compares each stored value with its current one, in order and exactly; when
// any differs, stores all of them and gives true. The current values may be
// given by reference (std::tie), so that large ones are not copied to compare.
template <class... T, class... Current>
bool StoreIfChanged(std::tuple<T&...> stored, const std::tuple<Current...>& current) {
  if (stored == current) return false;
  stored = current;
  return true;
}

// ---------------------------------------------------------------- workers

// How a worker's catch of an OpenVDB exception logs it.
struct CatchStyle {
  XSI::siSeverityType severity = XSI::siErrorMsg;
  bool blankAfterTag = true;  // "[VDB][TAG]: text" or "[VDB][TAG]:text"
};

// Runs a worker's guarded block: an OpenVDB exception is logged as the tag
// line with its text, and the worker stops there. Gives false after a catch.
template <class Block>
bool RunGuarded(const NodeSpec& node, Block&& block, CatchStyle style = {}) {
  try {
    block();
    return true;
  } catch (const openvdb::Exception& error) {
    const XSI::CString prefix = XSI::CString(L"[VDB][") + node.tag + (style.blankAfterTag ? L"]: " : L"]:");
    LogLine(prefix + HostText(error.what()), style.severity);
    return false;
  }
}

// A worker's refusal of a value that would make its result garbage: logs the
// warning and leaves the record as it was (its previous grid and stamp),
// counted as failed.
void RefuseInput(NodeGridCache& record, const NodeSpec& node, const XSI::CString& warning);

// The end of a worker: the record gets a new stamp and no longer counts as
// failed, "Stamped at=" is logged, then the time since `startTicks` as
// "Done in=".
void StampAndTime(NodeGridCache& record, const NodeSpec& node, std::uint32_t startTicks);

// "Done in=" with the time since `startTicks`.
void LogDuration(const NodeSpec& node, std::uint32_t startTicks);

}  // namespace tessarine
