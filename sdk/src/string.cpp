// CString and CStringArray.
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "xsi_status.h"
#include "xsi_string.h"
#include "xsi_value.h"

namespace XSI {
namespace {

struct Text {
  std::wstring wide;
  mutable std::string ascii;
};

Text& Of(void* impl) { return *static_cast<Text*>(impl); }

// Narrow text widens byte by byte.
std::wstring Widen(const char* text, size_t count) {
  std::wstring wide;
  wide.reserve(count);
  for (size_t i = 0; i < count; ++i) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(text[i])));
  return wide;
}

size_t Bounded(const char* text, ULONG count) {
  size_t length = 0;
  while (length < count && text[length] != '\0') ++length;
  return length;
}

size_t Bounded(const wchar_t* text, ULONG count) {
  size_t length = 0;
  while (length < count && text[length] != L'\0') ++length;
  return length;
}

}  // namespace

CString::CString() : m_pImpl(new Text()) {}
CString::CString(const CString& other) : m_pImpl(new Text{Of(other.m_pImpl).wide, {}}) {}
CString::CString(const wchar_t* text) : m_pImpl(new Text{text ? text : L"", {}}) {}
CString::CString(const wchar_t* text, ULONG count) : m_pImpl(new Text()) {
  if (text) Of(m_pImpl).wide.assign(text, Bounded(text, count));
}
CString::CString(const char* text) : m_pImpl(new Text{text ? Widen(text, std::strlen(text)) : L"", {}}) {}
CString::CString(const char* text, ULONG count) : m_pImpl(new Text()) {
  if (text) Of(m_pImpl).wide = Widen(text, Bounded(text, count));
}
CString::CString(const CValue& value) : m_pImpl(new Text{value.GetAsText().GetWideString(), {}}) {}
CString::~CString() { delete &Of(m_pImpl); }

CString& CString::operator=(const CString& other) {
  Of(m_pImpl).wide = Of(other.m_pImpl).wide;
  return *this;
}
CString& CString::operator=(const wchar_t* text) {
  Of(m_pImpl).wide = text ? text : L"";
  return *this;
}
CString& CString::operator=(const char* text) {
  Of(m_pImpl).wide = text ? Widen(text, std::strlen(text)) : L"";
  return *this;
}

const wchar_t* CString::GetWideString() const { return Of(m_pImpl).wide.c_str(); }

// Characters outside ASCII become '?'.
const char* CString::GetAsciiString() const {
  const Text& text = Of(m_pImpl);
  text.ascii.resize(text.wide.size());
  for (size_t i = 0; i < text.wide.size(); ++i) {
    const wchar_t c = text.wide[i];
    text.ascii[i] = (c >= 0 && c < 128) ? static_cast<char>(c) : '?';
  }
  return text.ascii.c_str();
}

CStatus CString::PutAsciiString(const char* text) {
  Of(m_pImpl).wide = text ? Widen(text, std::strlen(text)) : L"";
  return Of(m_pImpl).wide.empty() ? CStatus::False : CStatus::OK;
}

ULONG CString::Length() const { return static_cast<ULONG>(Of(m_pImpl).wide.size()); }
bool CString::IsEmpty() const { return Of(m_pImpl).wide.empty(); }
void CString::Clear() { Of(m_pImpl).wide.clear(); }

bool CString::operator==(const CString& other) const { return Of(m_pImpl).wide == Of(other.m_pImpl).wide; }
bool CString::operator==(const wchar_t* other) const { return Of(m_pImpl).wide == (other ? other : L""); }
bool CString::operator==(const char* other) const { return *this == CString(other); }
bool CString::operator!=(const CString& other) const { return !(*this == other); }
bool CString::operator!=(const wchar_t* other) const { return !(*this == other); }
bool CString::operator!=(const char* other) const { return !(*this == other); }

bool CString::IsEqualNoCase(const CString& other) const {
  const std::wstring& a = Of(m_pImpl).wide;
  const std::wstring& b = Of(other.m_pImpl).wide;
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}
bool CString::IsEqualNoCase(const wchar_t* other) const { return IsEqualNoCase(CString(other)); }
bool CString::IsEqualNoCase(const char* other) const { return IsEqualNoCase(CString(other)); }

CString CString::operator+(const CString& other) const {
  CString result(*this);
  result += other;
  return result;
}
CString CString::operator+(const wchar_t* other) const { return *this + CString(other); }
CString CString::operator+(const char* other) const { return *this + CString(other); }
CString CString::operator+(const wchar_t other) const {
  CString result(*this);
  result += other;
  return result;
}
CString CString::operator+(const char other) const {
  CString result(*this);
  result += other;
  return result;
}
CString& CString::operator+=(const CString& other) {
  Of(m_pImpl).wide += Of(other.m_pImpl).wide;
  return *this;
}
CString& CString::operator+=(const wchar_t* other) { return *this += CString(other); }
CString& CString::operator+=(const char* other) { return *this += CString(other); }
CString& CString::operator+=(const wchar_t other) {
  Of(m_pImpl).wide.push_back(other);
  return *this;
}
CString& CString::operator+=(const char other) {
  Of(m_pImpl).wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(other)));
  return *this;
}

wchar_t CString::operator[](ULONG index) const {
  const std::wstring& text = Of(m_pImpl).wide;
  return index < text.size() ? text[index] : L'\0';
}
char CString::GetAt(ULONG index) const {
  const wchar_t c = (*this)[index];
  return (c >= 0 && c < 128) ? static_cast<char>(c) : '?';
}
ULONG CString::FindString(const CString& text, ULONG offset) const {
  const size_t at = Of(m_pImpl).wide.find(Of(text.m_pImpl).wide, offset);
  return at == std::wstring::npos ? UINT_MAX : static_cast<ULONG>(at);
}
CString CString::GetSubString(ULONG offset, ULONG count) const {
  const std::wstring& text = Of(m_pImpl).wide;
  if (offset >= text.size()) return CString();
  const std::wstring part = text.substr(offset, count);
  return CString(part.c_str());
}

CString operator+(const wchar_t* left, const CString& right) { return CString(left) + right; }
CString operator+(const wchar_t left, const CString& right) { return CString() + left + right; }
CString operator+(const char* left, const CString& right) { return CString(left) + right; }
CString operator+(const char left, const CString& right) { return CString() + left + right; }

// ---------------------------------------------------------------- CStringArray

namespace {
std::vector<CString>& Strings(void* impl) { return *static_cast<std::vector<CString>*>(impl); }
}  // namespace

CStringArray::CStringArray(LONG size) : m_pImpl(new std::vector<CString>(size > 0 ? size : 0)) {}
CStringArray::CStringArray(const CStringArray& other) : m_pImpl(new std::vector<CString>(Strings(other.m_pImpl))) {}
CStringArray::~CStringArray() { delete &Strings(m_pImpl); }
CStringArray& CStringArray::operator=(const CStringArray& other) {
  Strings(m_pImpl) = Strings(other.m_pImpl);
  return *this;
}
LONG CStringArray::GetCount() const { return static_cast<LONG>(Strings(m_pImpl).size()); }
CStatus CStringArray::Add(const CString& text) {
  Strings(m_pImpl).push_back(text);
  return CStatus::OK;
}
CStatus CStringArray::Clear() {
  Strings(m_pImpl).clear();
  return CStatus::OK;
}
CStatus CStringArray::Resize(LONG size) {
  if (size < 0) return CStatus::InvalidArgument;
  Strings(m_pImpl).resize(size);
  return CStatus::OK;
}
const CString& CStringArray::operator[](LONG index) const { return Strings(m_pImpl)[index]; }
CString& CStringArray::operator[](LONG index) { return Strings(m_pImpl)[index]; }
bool CStringArray::operator==(const CStringArray& other) const { return Strings(m_pImpl) == Strings(other.m_pImpl); }
bool CStringArray::operator!=(const CStringArray& other) const { return !(*this == other); }

// ---------------------------------------------------------------- CStatus

CStatus::CStatus(Code code) : m_code(code) {}
CStatus::CStatus(LONG code) : m_code(static_cast<Code>(static_cast<ULONG>(code))) {}
CStatus::Code CStatus::GetCode() const { return m_code; }
void CStatus::PutCode(Code code) { m_code = code; }
CStatus& CStatus::operator=(Code code) {
  m_code = code;
  return *this;
}
bool CStatus::Succeeded() const { return m_code == OK || m_code == False; }
CString CStatus::GetDescription() const {
  switch (m_code) {
    case OK: return L"OK";
    case False: return L"False";
    case Fail: return L"Fail";
    case InvalidArgument: return L"Invalid argument";
    case OutOfMemory: return L"Out of memory";
    case AccessDenied: return L"Access denied";
    case Unexpected: return L"Unexpected";
    case NotImpl: return L"Not implemented";
    case MemberNotFound: return L"Member not found";
    case Abort: return L"Abort";
    case BadVarType: return L"Bad variable type";
    default: return L"Undefined";
  }
}
bool CStatus::operator==(const CStatus& other) const { return m_code == other.m_code; }
bool CStatus::operator==(Code code) const { return m_code == code; }
bool CStatus::operator!=(const CStatus& other) const { return m_code != other.m_code; }
bool CStatus::operator!=(Code code) const { return m_code != code; }
bool operator==(CStatus::Code code, const CStatus& status) { return status == code; }
bool operator!=(CStatus::Code code, const CStatus& status) { return status != code; }

}  // namespace XSI
