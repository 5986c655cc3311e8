#include "xsi_utils.h"

#include <filesystem>
#include <mutex>
#include <string>

#include "xsi_host.h"

namespace XSIHost {

namespace {

std::mutex& SettingsMutex() {
  static std::mutex mutex;
  return mutex;
}

PathSettings& Settings() {
  static PathSettings settings;
  return settings;
}

void ReplaceAll(std::wstring& text, const std::wstring& token, const std::wstring& value) {
  if (token.empty()) return;
  for (size_t at = text.find(token); at != std::wstring::npos; at = text.find(token, at + value.size()))
    text.replace(at, token.size(), value);
}

}  // namespace

void SetPathSettings(const PathSettings& settings) {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  Settings() = settings;
}

PathSettings GetPathSettings() {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  return Settings();
}

}  // namespace XSIHost

namespace XSI {

CString CUtils::ResolveTokenString(const CString& text, const CTime&, bool, const CStringArray& tokens,
                                   const CStringArray& values) {
  const XSIHost::PathSettings settings = XSIHost::GetPathSettings();
  std::wstring result = text.GetWideString();
  for (LONG i = 0; i < tokens.GetCount() && i < values.GetCount(); ++i)
    XSIHost::ReplaceAll(result, L"[" + std::wstring(tokens[i].GetWideString()) + L"]", values[i].GetWideString());
  XSIHost::ReplaceAll(result, L"[Project Path]", settings.projectPath);
  XSIHost::ReplaceAll(result, L"[Scene]", settings.sceneName);
  return CString(result.c_str());
}

CString CUtils::Slash() { return CString(L"/"); }

CString CUtils::ResolvePath(const CString& path) {
  const CString resolved = ResolveTokenString(path, CTime(), false);
  if (resolved.IsEmpty()) return resolved;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(resolved.GetWideString(), error);
  return error ? resolved : CString(absolute.lexically_normal().wstring().c_str());
}

}  // namespace XSI
