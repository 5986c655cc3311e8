#include "xsi_value.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <string>

namespace XSI {

namespace {

CString FromNarrow(const std::string& text) {
  CString result;
  result.PutAsciiString(text.c_str());
  return result;
}

__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...) {
  char buffer[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

}  // namespace

CValue::CValue(bool v) : type_(siBool) { data_.b = v; }
CValue::CValue(LONG v) : type_(siInt4) { data_.i = v; }
CValue::CValue(ULONG v) : type_(siUInt4) { data_.u = v; }
CValue::CValue(std::int64_t v) : type_(siInt8) { data_.i = v; }
CValue::CValue(std::uint64_t v) : type_(siUInt8) { data_.u = v; }
CValue::CValue(float v) : type_(siFloat) { data_.f = v; }
CValue::CValue(double v) : type_(siDouble) { data_.d = v; }
CValue::CValue(const CString& v) : type_(siString), text_(v) {}
CValue::CValue(const wchar_t* v) : type_(siString), text_(v) {}
CValue::CValue(void* v) : type_(siPtr) { data_.p = v; }
CValue::CValue(const MATH::CVector3f& v) : type_(siVector3f) {
  data_.v[0] = v.GetX();
  data_.v[1] = v.GetY();
  data_.v[2] = v.GetZ();
}

void CValue::Clear() {
  type_ = siEmpty;
  data_.u = 0;
  text_.Clear();
}


CValue::operator double() const {
  switch (type_) {
    case siBool: return data_.b ? 1.0 : 0.0;
    case siInt4:
    case siInt8: return static_cast<double>(data_.i);
    case siUInt4:
    case siUInt8: return static_cast<double>(data_.u);
    case siFloat: return data_.f;
    case siDouble: return data_.d;
    case siString: return std::wcstod(text_.GetWideString(), nullptr);
    default: return 0.0;
  }
}

CValue::operator std::int64_t() const {
  switch (type_) {
    case siBool: return data_.b ? 1 : 0;
    case siInt4:
    case siInt8: return data_.i;
    case siUInt4:
    case siUInt8: return static_cast<std::int64_t>(data_.u);
    case siFloat: return static_cast<std::int64_t>(data_.f);
    case siDouble: return static_cast<std::int64_t>(data_.d);
    case siString: return std::wcstoll(text_.GetWideString(), nullptr, 10);
    default: return 0;
  }
}

CValue::operator bool() const {
  switch (type_) {
    case siBool: return data_.b;
    case siString: return text_ == L"True" || text_ == L"true" || static_cast<double>(*this) != 0.0;
    case siPtr: return data_.p != nullptr;
    case siVector3f: return false;
    default: return static_cast<double>(*this) != 0.0;
  }
}

CValue::operator LONG() const { return static_cast<LONG>(static_cast<std::int64_t>(*this)); }
CValue::operator ULONG() const { return static_cast<ULONG>(static_cast<std::uint64_t>(*this)); }
CValue::operator std::uint64_t() const {
  if (type_ == siUInt4 || type_ == siUInt8) return data_.u;
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(*this));
}
CValue::operator float() const { return type_ == siFloat ? data_.f : static_cast<float>(static_cast<double>(*this)); }
CValue::operator CString() const { return type_ == siString ? text_ : GetAsText(); }
CValue::operator void*() const { return type_ == siPtr ? data_.p : nullptr; }
CValue::operator MATH::CVector3f() const {
  if (type_ != siVector3f) return MATH::CVector3f();
  return MATH::CVector3f(data_.v[0], data_.v[1], data_.v[2]);
}

CString CValue::GetAsText() const {
  switch (type_) {
    case siEmpty: return CString();
    case siBool: return CString(data_.b ? L"True" : L"False");
    case siInt4:
    case siInt8: return FromNarrow(Format("%lld", static_cast<long long>(data_.i)));
    case siUInt4:
    case siUInt8: return FromNarrow(Format("%llu", static_cast<unsigned long long>(data_.u)));
    case siFloat: return FromNarrow(Format("%.7g", static_cast<double>(data_.f)));
    case siDouble: return FromNarrow(Format("%.15g", data_.d));
    case siString: return text_;
    case siPtr: return FromNarrow(Format("%p", data_.p));
    case siVector3f:
      return FromNarrow(Format("%.7g,%.7g,%.7g", static_cast<double>(data_.v[0]), static_cast<double>(data_.v[1]),
                               static_cast<double>(data_.v[2])));
  }
  return CString();
}

bool CValue::operator==(const CValue& other) const {
  if (type_ != other.type_) return false;
  switch (type_) {
    case siEmpty: return true;
    case siBool: return data_.b == other.data_.b;
    case siInt4:
    case siInt8: return data_.i == other.data_.i;
    case siUInt4:
    case siUInt8: return data_.u == other.data_.u;
    case siFloat: return data_.f == other.data_.f;
    case siDouble: return data_.d == other.data_.d;
    case siString: return text_ == other.text_;
    case siPtr: return data_.p == other.data_.p;
    case siVector3f:
      return data_.v[0] == other.data_.v[0] && data_.v[1] == other.data_.v[1] && data_.v[2] == other.data_.v[2];
  }
  return false;
}

}  // namespace XSI
