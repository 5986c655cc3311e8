/*
 * Holds the frame's steps that need no template: resolving a grid input, and ending a worker
 * either by refusal or with a new stamp.
 */
#include "node_frame.h"

namespace tessarine {

const NodeGridCache* ResolveGridInput(XSI::ICENodeContext& context, ULONG port, const NodeGridCache& own,
                                      const NodeSpec& node, const wchar_t* emptyNotice) {
  XSI::CDataArrayCustomType input(context, port);
  const NodeGridCache* upstream = GetInputGridCache(own, input);
  // A node wired to its own grid gets this notice as well as the selfgrid line.
  if (!upstream) LogTagged(node.tag, emptyNotice, XSI::siInfoMsg);
  return upstream;
}

void RefuseInput(NodeGridCache& record, const NodeSpec& node, const XSI::CString& warning) {
  record.lastFailed = true;
  LogTagged(node.tag, warning, XSI::siWarningMsg);
}

void StampAndTime(NodeGridCache& record, const NodeSpec& node, std::uint32_t startTicks) {
  // Call this only once the new grid is in the record, since clearing lastFailed declares that
  // grid current.
  record.stamp = NextStamp();
  record.lastFailed = false;
  LogTagged(node.tag, XSI::CString(L"Stamped at=") + StampText(record.stamp), XSI::siInfoMsg);
  LogDuration(node, startTicks);
}

void LogDuration(const NodeSpec& node, std::uint32_t startTicks) {
  // Read before the text is built, so this line's own logging is not timed.
  const std::uint32_t endTicks = ReadClock();
  LogTagged(node.tag, XSI::CString(L"Done in=") + DurationText(startTicks, endTicks), XSI::siInfoMsg);
}

}  // namespace tessarine
