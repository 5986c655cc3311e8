// Unit tests of the plug-in's own code read its log lines here.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "xsi_host.h"

namespace tessarine::testing {

class LogCapture {
 public:
  LogCapture() {
    XSIHost::SetLogSink([this](const XSI::CString& text, int severity) {
      lines.emplace_back(severity, text.GetAsciiString());
    });
  }
  ~LogCapture() { XSIHost::SetLogSink(nullptr); }
  std::vector<std::pair<int, std::string>> lines;
};

}  // namespace tessarine::testing
