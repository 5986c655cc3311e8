// The log and the application object.
#include "xsi_application.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "xsi_factory.h"
#include "xsi_host.h"

namespace XSIHost {

namespace {

std::mutex& LogMutex() {
  static std::mutex mutex;
  return mutex;
}

LogSink& Sink() {
  static LogSink sink;
  return sink;
}

}  // namespace

void SetLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(LogMutex());
  Sink() = std::move(sink);
}

void Log(const CString& text, int severity) {
  // OpenVDB's tools may report from worker threads; the log keeps one line whole.
  std::lock_guard<std::mutex> lock(LogMutex());
  if (Sink()) {
    Sink()(text, severity);
  } else {
    std::fprintf(stderr, "%d %s\n", severity, text.GetAsciiString());
  }
}

}  // namespace XSIHost

namespace XSI {

CStatus Application::LogMessage(const CString& message, siSeverityType severity) const {
  XSIHost::Log(message, severity);
  return CStatus::OK;
}

Factory Application::GetFactory() const { return Factory(); }

}  // namespace XSI

namespace XSI {

// The host stops in a debug dialog here; the stand-in logs the failure.
void CStatus::AssertSucceeded(const CString& text) const {
  if (Succeeded()) return;
  CString line(L"Assertion failed: a call returned a failure status");
  if (!text.IsEmpty()) line += CString(L": ") + text;
  XSIHost::Log(line, siErrorMsg);
}

}  // namespace XSI
