/*
 * Builds the tagged lines and number texts of the plug-in and passes them to the host
 * application's log.
 */
#include "log.h"

#include <xsi_application.h>

namespace tessarine {

XSI::CString HostText(const std::string& text) {
  XSI::CString result;
  result.PutAsciiString(text.c_str());
  return result;
}

XSI::CString Tagged(const wchar_t* tag, const XSI::CString& text) {
  return XSI::CString(L"[VDB][") + tag + L"]: " + text;
}

void LogLine(const XSI::CString& line, XSI::siSeverityType severity) {
  XSI::Application().LogMessage(line, severity);
}

void LogTagged(const wchar_t* tag, const XSI::CString& text, XSI::siSeverityType severity) {
  LogLine(Tagged(tag, text), severity);
}

XSI::CString StampText(std::uint32_t stamp) { return XSI::CValue(static_cast<LONG>(stamp)).GetAsText(); }

XSI::CString DurationText(std::uint32_t t0, std::uint32_t t1) {
  // The unsigned subtraction comes first, so a tick count that wraps between the readings still
  // works: t0 = 0xFFFFFFF0 and t1 = 0x10 give 32 ticks, 0.032.
  const auto ticks = static_cast<std::int32_t>(t1 - t0);
  return XSI::CValue(static_cast<double>(ticks) * 0.001).GetAsText();
}

}  // namespace tessarine
