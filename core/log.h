// The plug-in's log lines: "[VDB][", the node's tag, "]: " and the text, sent
// to the host log with a severity.
#pragma once

#include <string>

#include <xsi_decl.h>
#include <xsi_string.h>
#include <xsi_value.h>

namespace tessarine {

// Text for the host from narrow characters (OpenVDB's names and messages).
XSI::CString HostText(const std::string& text);

// "[VDB][<tag>]: " followed by the text.
XSI::CString Tagged(const wchar_t* tag, const XSI::CString& text);

void LogLine(const XSI::CString& line, XSI::siSeverityType severity);
void LogTagged(const wchar_t* tag, const XSI::CString& text, XSI::siSeverityType severity);

// Numbers in log lines go through the host's value-to-text conversion.
XSI::CString StampText(std::uint32_t stamp);          // as a signed 32-bit value
XSI::CString DurationText(std::uint32_t t0, std::uint32_t t1);  // (t1 - t0) ticks x 0.001, as a double

}  // namespace tessarine
