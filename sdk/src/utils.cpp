// Paths, tokens and time.
#include "xsi_utils.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>

#include "xsi_application.h"
#include "xsi_host.h"
#include "xsi_time.h"

namespace XSIHost {

namespace {

// Holds the host's path settings and current frame, and uses them to turn texts with bracketed
// tokens into plain strings and absolute paths. The host stores both through the setters; the
// settings are guarded by this mutex, while the frame is an atomic of its own. ResolvePath builds
// a CTime at the current frame and hands the text to ResolveTokenString, which looks each token up
// in the caller's lists and then in TokenValue. CTime keeps a time as frames plus a rate, and
// converts to other units only on request.
std::mutex& SettingsMutex() {
  static std::mutex mutex;
  return mutex;
}

// Returns a bare reference and takes no lock itself, so callers must hold SettingsMutex for as
// long as they use it.
PathSettings& Settings() {
  static PathSettings settings;
  return settings;
}

// Frame 1 applies until SetCurrentFrame is first called.
std::atomic<double>& CurrentFrame() {
  static std::atomic<double> frame{1.0};
  return frame;
}

// Widens byte by byte, without decoding. Going through unsigned char keeps bytes above 127
// positive: 0xE9 becomes 0x00E9 and not a negative value.
std::wstring WideOf(const std::string& text) {
  std::wstring wide;
  for (unsigned char c : text) wide.push_back(static_cast<wchar_t>(c));
  return wide;
}

// The value of a universal token, or false when the host does not know it.
bool TokenValue(const std::wstring& token, const XSI::CTime& time, const PathSettings& settings,
                std::wstring& value) {
  if (token == L"Project Path") {
    value = settings.projectPath;
  } else if (token == L"Project") {
    value = std::filesystem::path(settings.projectPath).filename().wstring();
  } else if (token == L"Scene") {
    value = settings.sceneName;
  } else if (token == L"Frame") {
    char text[32];
    // Rounds to a whole frame with no padding: 12.7 gives "13".
    std::snprintf(text, sizeof text, "%.0f", time.GetTime());
    value = WideOf(text);
  } else if (token == L"User") {
    const char* user = std::getenv("USER");
    // An unset variable still counts as a known token with an empty value, so the resolution goes
    // on.
    value = WideOf(user ? user : "");
  } else if (token == L"Host") {
    char name[256] = {0};
    // The zeroed buffer and the size less one keep the name terminated even when it is cut.
    gethostname(name, sizeof name - 1);
    value = WideOf(name);
  } else if (token == L"Date" || token == L"Time") {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    // Both forms are zero-padded and fixed in width: five past nine and seven seconds gives
    // "090507".
    std::strftime(text, sizeof text, token == L"Date" ? "%Y%m%d" : "%H%M%S", &local);
    value = WideOf(text);
  } else {
    return false;
  }
  return true;
}

}  // namespace

void SetPathSettings(const PathSettings& settings) {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  Settings() = settings;
}

// The copy is made while the lock is held, so the caller can read it without locking.
PathSettings GetPathSettings() {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  return Settings();
}

void SetCurrentFrame(double frame) { CurrentFrame().store(frame); }
double GetCurrentFrame() { return CurrentFrame().load(); }

}  // namespace XSIHost

namespace XSI {

// ---------------------------------------------------------------- CTime

CTime::CTime() : m_time(XSIHost::GetCurrentFrame()), m_format(FILM), m_rate(24.0) {}
CTime::CTime(double time) : m_time(time), m_format(FILM), m_rate(24.0) {}
// customRate counts only for CUSTOM; formats other than CUSTOM, NTSC and PAL run at 24 frames per
// second.
CTime::CTime(double time, Format format, double customRate)
    : m_time(time), m_format(format), m_rate(format == CUSTOM ? customRate : format == NTSC ? 29.97 : format == PAL ? 25.0 : 24.0) {}
// Delegates with time 0 first because the conversion needs m_rate: 2 seconds in PAL become 2 * 25
// = 50 frames.
CTime::CTime(double time, CTime::Unit unit, Format format, double customRate) : CTime(0.0, format, customRate) {
  switch (unit) {
    case Frames: m_time = time; break;
    case Hours: m_time = time * 3600.0 * m_rate; break;
    case Minutes: m_time = time * 60.0 * m_rate; break;
    case Seconds: m_time = time * m_rate; break;
    case Milliseconds: m_time = time * 0.001 * m_rate; break;
  }
}
CTime::CTime(const CTime& other) = default;
CTime::~CTime() {}
CTime& CTime::operator=(const CTime& other) = default;

// The inverse of the unit constructor: 50 frames at 25 per second give 2 seconds or 2000
// milliseconds.
double CTime::GetTime(Unit unit) const {
  switch (unit) {
    case Frames: return m_time;
    case Hours: return m_time / m_rate / 3600.0;
    case Minutes: return m_time / m_rate / 60.0;
    case Seconds: return m_time / m_rate;
    case Milliseconds: return m_time / m_rate * 1000.0;
  }
  return m_time;
}

CTime::operator double() const { return m_time; }

// ---------------------------------------------------------------- CUtils

// The host's universal tokens ("[Project Path]", "[Project]", "[Scene]",
// "[Frame]", "[User]", "[Host]", "[Date]", "[Time]") and the caller's own
// (the names without brackets, with their values). A bracketed token the host
// does not know makes the resolution fail: the result is then empty, and with
// `verbose` the failure is logged.
CString CUtils::ResolveTokenString(const CString& text, const CTime& time, bool verbose, const CStringArray& names,
                                   const CStringArray& values) {
  // One snapshot serves the whole text, so its tokens agree even if another thread changes the
  // settings meanwhile.
  const XSIHost::PathSettings settings = XSIHost::GetPathSettings();
  const std::wstring source = text.GetWideString();
  std::wstring result;
  size_t at = 0;
  while (at < source.size()) {
    const size_t open = source.find(L'[', at);
    if (open == std::wstring::npos) {
      result.append(source, at, std::wstring::npos);
      break;
    }
    const size_t close = source.find(L']', open + 1);
    if (close == std::wstring::npos) {
      // A bracket that is never closed is no token; it stays in the result as written.
      result.append(source, at, std::wstring::npos);
      break;
    }
    result.append(source, at, open - at);
    // For "/r/[Frame].exr", open is 3 and close is 9, so the token is the 5 characters from 4; at
    // frame 12 the result is "/r/12.exr".
    const std::wstring token = source.substr(open + 1, close - open - 1);
    std::wstring value;
    bool known = false;
    // The caller's names come first and so override the host's tokens. The first match wins, and
    // names beyond the shorter list are ignored.
    for (LONG i = 0; i < names.GetCount() && i < values.GetCount() && !known; ++i) {
      if (token == names[i].GetWideString()) {
        value = values[i].GetWideString();
        known = true;
      }
    }
    if (!known) known = XSIHost::TokenValue(token, time, settings, value);
    if (!known) {
      if (verbose)
        XSIHost::Log(CString(L"Unable to resolve the token [") + token.c_str() + L"] in " + text, siErrorMsg);
      return CString();
    }
    result += value;
    // Scanning resumes after the bracket in the source, so brackets inside a value are not
    // resolved again.
    at = close + 1;
  }
  return CString(result.c_str());
}

CString CUtils::Slash() { return CString(L"/"); }

CString CUtils::ResolvePath(const CString& path) {
  const CString resolved = ResolveTokenString(path, CTime(), false);
  // An empty text or an unknown token ends here with an empty result, before the working directory
  // could be added.
  if (resolved.IsEmpty()) return resolved;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(resolved.GetWideString(), error);
  // Normalising is purely lexical: "/a/b/../c" becomes "/a/c" without a look at the disk. If no
  // absolute path can be formed, the resolved text is returned as it is.
  return error ? resolved : CString(absolute.lexically_normal().wstring().c_str());
}

}  // namespace XSI
