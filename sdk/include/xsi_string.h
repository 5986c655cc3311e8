// CString: the host's wide text.
#pragma once

#include <string>

#include "xsi_decl.h"

namespace XSI {

class XSISDKDECL CString {
 public:
  CString() = default;
  CString(const wchar_t* text);  // NOLINT: the SDK converts wide literals implicitly
  CString(const CString&) = default;
  CString(CString&&) noexcept = default;
  CString& operator=(const CString&) = default;
  CString& operator=(CString&&) noexcept = default;
  ~CString() = default;

  // The text as narrow characters; characters outside ASCII become '?'.
  // The pointer stays valid until the string is changed or destroyed.
  const char* GetAsciiString() const;
  // Replaces the text by narrow characters, each taken as one character.
  void PutAsciiString(const char* text);
  const wchar_t* GetWideString() const { return text_.c_str(); }

  ULONG Length() const { return static_cast<ULONG>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }
  void Clear();

  bool IsEqualNoCase(const CString& other) const;
  bool operator==(const CString& other) const { return text_ == other.text_; }
  bool operator!=(const CString& other) const { return text_ != other.text_; }
  bool operator==(const wchar_t* other) const { return text_ == other; }
  bool operator!=(const wchar_t* other) const { return text_ != other; }

  CString& operator+=(const CString& other);
  CString& operator+=(const wchar_t* other);
  CString operator+(const CString& other) const;
  CString operator+(const wchar_t* other) const;

 private:
  std::wstring text_;
  mutable std::string ascii_;
};

XSISDKDECL CString operator+(const wchar_t* left, const CString& right);

}  // namespace XSI
