// CString, the SDK's wide-character text, and CStringArray.
#pragma once

#include "sicppsdk.h"

namespace XSI {

// Declares a text class that holds wide characters but also accepts and compares narrow ones, and
// an array of such texts. Both keep their storage behind an untyped pointer, so the header reveals
// nothing of its layout and copies must go through the declared copy operations. CStatus and
// CValue are only named here, which is enough for return types and references and avoids including
// their headers.
class CStatus;
class CValue;

class SICPPSDKDECL CString {
 public:
  CString();
  CString(const CString& other);
  CString(const wchar_t* text);                // NOLINT: wide literals convert implicitly
  CString(const wchar_t* text, ULONG count);   // the first `count` characters
  CString(const char* text);                   // NOLINT
  CString(const char* text, ULONG count);
  // Being explicit, it does not compete with CValue's own conversion to CString: with both
  // implicit, `CString s = value` would be ambiguous.
  explicit CString(const CValue& value);       // the value's text form
  // Virtual, so each object also carries a vtable pointer besides m_pImpl. Removing it would
  // change the object's size and layout.
  virtual ~CString();

  CString& operator=(const CString& other);
  CString& operator=(const wchar_t* text);
  CString& operator=(const char* text);

  // The pointer belongs to the string, so do not free it or keep it past a change to the text.
  const wchar_t* GetWideString() const;
  // A narrow copy valid until the string changes or goes away.
  const char* GetAsciiString() const;
  CStatus PutAsciiString(const char* text);
  ULONG Length() const;
  bool IsEmpty() const;
  void Clear();

  bool operator==(const CString& other) const;
  bool operator==(const wchar_t* other) const;
  bool operator==(const char* other) const;
  bool operator!=(const CString& other) const;
  bool operator!=(const wchar_t* other) const;
  bool operator!=(const char* other) const;
  bool IsEqualNoCase(const CString& other) const;
  bool IsEqualNoCase(const wchar_t* other) const;
  bool IsEqualNoCase(const char* other) const;

  // The + forms leave this string as it is and return a new one. The += forms change it in place.
  CString operator+(const CString& other) const;
  CString operator+(const wchar_t* other) const;
  CString operator+(const char* other) const;
  CString operator+(const wchar_t other) const;
  CString operator+(const char other) const;
  CString& operator+=(const CString& other);
  CString& operator+=(const wchar_t* other);
  CString& operator+=(const char* other);
  CString& operator+=(const wchar_t other);
  CString& operator+=(const char other);

  wchar_t operator[](ULONG index) const;
  // Returns a narrow char, which cannot hold every character that operator[] returns as wchar_t.
  char GetAt(ULONG index) const;
  ULONG FindString(const CString& text, ULONG offset = 0) const;
  // The defaults ask for the whole text: offset 0 and the largest count.
  CString GetSubString(ULONG offset = 0, ULONG count = UINT_MAX) const;

 private:
  void* m_pImpl;
};

// Free functions, since a member operator needs a CString on the left: L"a" + text can only be
// found here.
SICPPSDKDECL CString operator+(const wchar_t* left, const CString& right);
SICPPSDKDECL CString operator+(const wchar_t left, const CString& right);
SICPPSDKDECL CString operator+(const char* left, const CString& right);
SICPPSDKDECL CString operator+(const char left, const CString& right);

class SICPPSDKDECL CStringArray {
 public:
  // The argument is a number of elements, not a first element.
  CStringArray(LONG size = 0);  // NOLINT: implicit, as in the SDK
  CStringArray(const CStringArray& other);
  ~CStringArray();
  CStringArray& operator=(const CStringArray& other);

  LONG GetCount() const;
  CStatus Add(const CString& text);
  CStatus Clear();
  CStatus Resize(LONG size);
  const CString& operator[](LONG index) const;
  // The reference refers to an element of the array, so do not hold it across Add, Resize or
  // Clear.
  CString& operator[](LONG index);
  bool operator==(const CStringArray& other) const;
  bool operator!=(const CStringArray& other) const;

 private:
  void* m_pImpl;
};

}  // namespace XSI
