#include "xsi_string.h"

#include <cwctype>

namespace XSI {

CString::CString(const wchar_t* text) : text_(text ? text : L"") {}

const char* CString::GetAsciiString() const {
  ascii_.resize(text_.size());
  for (size_t i = 0; i < text_.size(); ++i) {
    const wchar_t c = text_[i];
    ascii_[i] = (c >= 0 && c < 128) ? static_cast<char>(c) : '?';
  }
  return ascii_.c_str();
}

void CString::PutAsciiString(const char* text) {
  text_.clear();
  if (!text) return;
  for (const char* c = text; *c; ++c) text_.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
}

void CString::Clear() {
  text_.clear();
  ascii_.clear();
}

bool CString::IsEqualNoCase(const CString& other) const {
  if (text_.size() != other.text_.size()) return false;
  for (size_t i = 0; i < text_.size(); ++i)
    if (std::towlower(text_[i]) != std::towlower(other.text_[i])) return false;
  return true;
}

CString& CString::operator+=(const CString& other) {
  text_ += other.text_;
  return *this;
}

CString& CString::operator+=(const wchar_t* other) {
  if (other) text_ += other;
  return *this;
}

CString CString::operator+(const CString& other) const {
  CString result(*this);
  result += other;
  return result;
}

CString CString::operator+(const wchar_t* other) const {
  CString result(*this);
  result += other;
  return result;
}

CString operator+(const wchar_t* left, const CString& right) { return CString(left) + right; }

}  // namespace XSI
