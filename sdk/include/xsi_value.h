// CValue: the host's variant. It keeps the type it was made with; two values
// are equal when type and value are equal.
#pragma once

#include <cstdint>

#include "xsi_decl.h"
#include "xsi_math.h"
#include "xsi_string.h"

namespace XSI {

class XSISDKDECL CValue {
 public:
  enum DataType {
    siEmpty = 0,
    siInt4 = 3,
    siFloat = 4,
    siDouble = 5,
    siString = 8,
    siBool = 11,
    siUInt4 = 19,
    siInt8 = 20,
    siUInt8 = 21,
    siPtr = 26,
    siVector3f = 40,
  };

  CValue() = default;
  CValue(bool v);                  // NOLINT: implicit, like the host's variant
  CValue(LONG v);                  // NOLINT
  CValue(ULONG v);                 // NOLINT
  CValue(std::int64_t v);          // NOLINT
  CValue(std::uint64_t v);         // NOLINT
  CValue(float v);                 // NOLINT
  CValue(double v);                // NOLINT
  CValue(const CString& v);        // NOLINT
  CValue(const wchar_t* v);        // NOLINT
  CValue(void* v);                 // NOLINT
  CValue(const MATH::CVector3f& v);  // NOLINT
  // Narrow text would otherwise silently become a bool.
  CValue(const char*) = delete;

  DataType GetType() const { return type_; }
  bool IsEmpty() const { return type_ == siEmpty; }
  void Clear();

  // Conversions follow the host: numbers convert among themselves, text
  // converts to a number when it reads as one, anything else gives zero.
  operator bool() const;
  operator LONG() const;
  operator ULONG() const;
  operator std::int64_t() const;
  operator std::uint64_t() const;
  operator float() const;
  operator double() const;
  operator CString() const;
  operator void*() const;
  operator MATH::CVector3f() const;

  // Text form: integers in decimal, floats with up to 7 and doubles with up
  // to 15 significant digits, booleans as "True"/"False", vectors as
  // "x,y,z", a pointer in hexadecimal, the empty value as the empty text.
  CString GetAsText() const;

  bool operator==(const CValue& other) const;
  bool operator!=(const CValue& other) const { return !(*this == other); }

 private:
  DataType type_ = siEmpty;
  union {
    bool b;
    std::int64_t i;
    std::uint64_t u;
    float f;
    double d;
    void* p;
    float v[3];
  } data_{};
  CString text_;
};

}  // namespace XSI
