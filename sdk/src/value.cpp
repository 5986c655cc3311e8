// CValue and CValueArray. A value keeps its type; texts, arrays, references,
// vectors and matrices live in storage of their own that m_u.pval points to.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <limits>
#include <string>
#include <vector>

#include "xsi_matrix3f.h"
#include "xsi_matrix4f.h"
#include "xsi_status.h"
#include "xsi_value.h"
#include "xsi_vector3f.h"
#include "xsi_vector4f.h"

namespace XSI {
namespace {

// Implements a tagged value and an array of such values, with conversion, text, comparison and
// deep copying. The tag m_t decides which member of m_u may be read, so the functions here test it
// before they touch the union. Numeric conversions go through IntegerOf and DoubleOf, which widen
// the stored number first and then fit it to the target. A value owns what it allocated:
// assignment clears the old storage and clones the other's, and the destructor ends in Clear. A
// new type with its own storage therefore needs a case in assignment, Clear, GetAsText and
// operator==.
__attribute__((format(printf, 1, 2))) CString Format(const char* format, ...) {
  // Ample for the formats used here: four floats of at most 13 characters with three commas take
  // 55. Longer text would be cut, not overrun.
  char buffer[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return CString(buffer);
}

// An unchecked cast: the caller must have matched m_t to T first. It gives a mutable reference
// even from a const value, which the array conversions rely on.
template <class T>
T& Held(const CValue& value) {
  return *static_cast<T*>(value.m_u.pval);
}

// Covers the signed types only; the unsigned ones have their own test, and siBool belongs to
// neither.
bool IsInteger(CValue::DataType type) {
  switch (type) {
    case CValue::siInt1:
    case CValue::siInt2:
    case CValue::siInt4:
    case CValue::siInt8: return true;
    default: return false;
  }
}

bool IsUnsigned(CValue::DataType type) {
  switch (type) {
    case CValue::siUInt1:
    case CValue::siUInt2:
    case CValue::siUInt4:
    case CValue::siUInt8: return true;
    default: return false;
  }
}

// Widens to 64 bits, which loses nothing. The 0 for other types is no error signal, so callers
// check IsInteger first.
LLONG SignedOf(const CValue& v) {
  switch (v.m_t) {
    case CValue::siInt1: return v.m_u.cval;
    case CValue::siInt2: return v.m_u.sval;
    case CValue::siInt4: return v.m_u.lval;
    case CValue::siInt8: return v.m_u.llval;
    default: return 0;
  }
}

// Kept apart from SignedOf because the upper half of the 64-bit unsigned range does not fit in
// LLONG.
ULLONG UnsignedOf(const CValue& v) {
  switch (v.m_t) {
    case CValue::siUInt1: return v.m_u.ucval;
    case CValue::siUInt2: return v.m_u.usval;
    case CValue::siUInt4: return v.m_u.ulval;
    case CValue::siUInt8: return v.m_u.ullval;
    default: return 0;
  }
}

// A floating value converted to an integer type: truncated, saturated at the
// type's limits, 0 for NaN (never undefined).
template <class Integer>
Integer Saturated(double value) {
  // Must come first: NaN fails both comparisons below and would reach the cast.
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<Integer>::min())) return std::numeric_limits<Integer>::min();
  // Inclusive on purpose. The 64-bit maximum rounds up to 2^63 as a double, and that value itself
  // must not reach the cast. For short, 40000.7 gives 32767 and -2.9 gives -2.
  if (value >= static_cast<double>(std::numeric_limits<Integer>::max())) return std::numeric_limits<Integer>::max();
  return static_cast<Integer>(value);
}

template <class Integer>
Integer IntegerOf(const CValue& v) {
  if (IsInteger(v.m_t)) {
    const LLONG s = SignedOf(v);
    // For an unsigned target the minimum is 0, so -5 becomes 0 here.
    if (s < static_cast<LLONG>(std::numeric_limits<Integer>::min())) return std::numeric_limits<Integer>::min();
    if (std::numeric_limits<Integer>::is_signed && s > static_cast<LLONG>(std::numeric_limits<Integer>::max()))
      return std::numeric_limits<Integer>::max();
    // Unsigned targets compare as ULLONG, since the largest ULLONG cast to LLONG would turn into
    // -1. For unsigned char, 300 exceeds 255 and gives 255.
    if (!std::numeric_limits<Integer>::is_signed && s > 0 &&
        static_cast<ULLONG>(s) > static_cast<ULLONG>(std::numeric_limits<Integer>::max()))
      return std::numeric_limits<Integer>::max();
    return static_cast<Integer>(s);
  }
  if (IsUnsigned(v.m_t)) {
    const ULLONG u = UnsignedOf(v);
    // An unsigned source cannot lie below a minimum, so only the upper limit is tested.
    if (u > static_cast<ULLONG>(std::numeric_limits<Integer>::max())) return std::numeric_limits<Integer>::max();
    return static_cast<Integer>(u);
  }
  switch (v.m_t) {
    case CValue::siBool: return v.m_u.bval ? 1 : 0;
    case CValue::siFloat: return Saturated<Integer>(v.m_u.fval);
    case CValue::siDouble: return Saturated<Integer>(v.m_u.dval);
    // Reads the leading number of the text and then truncates: "12.7 cm" gives 12, and text that
    // starts with no number gives 0.
    case CValue::siString: return Saturated<Integer>(std::wcstod(Held<CString>(v).GetWideString(), nullptr));
    default: return 0;
  }
}

// Types without a numeric reading, such as references, arrays and vectors, give 0.0, the same as a
// real zero.
double DoubleOf(const CValue& v) {
  if (IsInteger(v.m_t)) return static_cast<double>(SignedOf(v));
  if (IsUnsigned(v.m_t)) return static_cast<double>(UnsignedOf(v));
  switch (v.m_t) {
    case CValue::siBool: return v.m_u.bval ? 1.0 : 0.0;
    case CValue::siFloat: return v.m_u.fval;
    case CValue::siDouble: return v.m_u.dval;
    case CValue::siString: return std::wcstod(Held<CString>(v).GetWideString(), nullptr);
    default: return 0.0;
  }
}

}  // namespace

CValue::CValue() : m_t(siEmpty) { m_u.ullval = 0; }

// Must start as siEmpty, because the assignment in the body calls Clear, which would otherwise
// delete through an unset pointer.
CValue::CValue(const CValue& other) : m_t(siEmpty) {
  m_u.ullval = 0;
  *this = other;
}

// Zeroes the full 64 bits before writing the field, so a narrow type leaves no unset bytes in the
// union that assignment later copies whole.
#define XSI_SCALAR_VALUE(Type, tag, field) \
  CValue::CValue(Type value) : m_t(tag) {  \
    m_u.ullval = 0;                        \
    m_u.field = value;                     \
  }

XSI_SCALAR_VALUE(short, siInt2, sval)
XSI_SCALAR_VALUE(unsigned short, siUInt2, usval)
XSI_SCALAR_VALUE(LONG, siInt4, lval)
XSI_SCALAR_VALUE(ULONG, siUInt4, ulval)
XSI_SCALAR_VALUE(LLONG, siInt8, llval)
XSI_SCALAR_VALUE(ULLONG, siUInt8, ullval)
XSI_SCALAR_VALUE(float, siFloat, fval)
XSI_SCALAR_VALUE(double, siDouble, dval)
XSI_SCALAR_VALUE(bool, siBool, bval)
XSI_SCALAR_VALUE(unsigned char, siUInt1, ucval)
XSI_SCALAR_VALUE(signed char, siInt1, cval)
XSI_SCALAR_VALUE(siPtrType, siPtr, pval)

#undef XSI_SCALAR_VALUE

#define XSI_HELD_VALUE(Type, tag, Stored) \
  CValue::CValue(Type value) : m_t(tag) { m_u.pval = new Stored(value); }

XSI_HELD_VALUE(const CString&, siString, CString)
XSI_HELD_VALUE(const wchar_t*, siString, CString)
XSI_HELD_VALUE(const char*, siString, CString)
XSI_HELD_VALUE(const CRef&, siRef, CRef)
XSI_HELD_VALUE(const CValueArray&, siArray, CValueArray)
XSI_HELD_VALUE(const CStringArray&, siStringArray, CStringArray)
XSI_HELD_VALUE(const MATH::CVector3f&, siVector3f, MATH::CVector3f)
XSI_HELD_VALUE(const MATH::CVector4f&, siVector4f, MATH::CVector4f)
XSI_HELD_VALUE(const MATH::CMatrix3f&, siMatrix3f, MATH::CMatrix3f)
XSI_HELD_VALUE(const MATH::CMatrix4f&, siMatrix4f, MATH::CMatrix4f)

#undef XSI_HELD_VALUE

CValue::~CValue() { Clear(); }

CValue& CValue::operator=(const CValue& other) {
  // Without this test, Clear would delete the very storage that is about to be copied.
  if (this == &other) return *this;
  Clear();
  m_t = other.m_t;
  switch (other.m_t) {
    // Each of these types gets a new object of its own; sharing the pointer would make two values
    // delete the same storage.
    case siString: m_u.pval = new CString(Held<CString>(other)); break;
    case siRef: m_u.pval = new CRef(Held<CRef>(other)); break;
    case siArray: m_u.pval = new CValueArray(Held<CValueArray>(other)); break;
    case siStringArray: m_u.pval = new CStringArray(Held<CStringArray>(other)); break;
    case siVector3f: m_u.pval = new MATH::CVector3f(Held<MATH::CVector3f>(other)); break;
    case siVector4f: m_u.pval = new MATH::CVector4f(Held<MATH::CVector4f>(other)); break;
    case siMatrix3f: m_u.pval = new MATH::CMatrix3f(Held<MATH::CMatrix3f>(other)); break;
    case siMatrix4f: m_u.pval = new MATH::CMatrix4f(Held<MATH::CMatrix4f>(other)); break;
    // Scalars travel with the whole union. This includes siPtr, whose address is copied while its
    // target stays with its owner.
    default: m_u = other.m_u; break;
  }
  return *this;
}

// Frees storage through its true type, so that the right destructor runs. An siPtr is not deleted,
// because the value does not own its target.
void CValue::Clear() {
  switch (m_t) {
    case siString: delete &Held<CString>(*this); break;
    case siRef: delete &Held<CRef>(*this); break;
    case siArray: delete &Held<CValueArray>(*this); break;
    case siStringArray: delete &Held<CStringArray>(*this); break;
    case siVector3f: delete &Held<MATH::CVector3f>(*this); break;
    case siVector4f: delete &Held<MATH::CVector4f>(*this); break;
    case siMatrix3f: delete &Held<MATH::CMatrix3f>(*this); break;
    case siMatrix4f: delete &Held<MATH::CMatrix4f>(*this); break;
    default: break;
  }
  // Resetting the tag makes a second Clear, or the destructor after it, find nothing to delete.
  m_t = siEmpty;
  m_u.ullval = 0;
}

// Converts source, or the value itself when source is null. The input is copied first and the
// result built apart, so source may also be this value. A double 2.5 changed to siInt4 ends as 2,
// and changed to siString as "2.5".
void CValue::ChangeType(CValue::DataType type, const CValue* source) {
  const CValue from = source ? *source : *this;
  CValue to;
  switch (type) {
    case siEmpty: break;
    case siInt2: to = static_cast<short>(from); break;
    case siUInt2: to = static_cast<unsigned short>(from); break;
    case siInt4: to = static_cast<LONG>(from); break;
    case siUInt4: to = static_cast<ULONG>(from); break;
    case siInt8: to = static_cast<LLONG>(from); break;
    case siUInt8: to = static_cast<ULLONG>(from); break;
    case siFloat: to = static_cast<float>(from); break;
    case siDouble: to = static_cast<double>(from); break;
    case siBool: to = static_cast<bool>(from); break;
    case siString: to = from.GetAsText(); break;
    default: to = from; break;
  }
  *this = to;
}

CValue::operator short() const { return IntegerOf<short>(*this); }
CValue::operator unsigned short() const { return IntegerOf<unsigned short>(*this); }
CValue::operator LONG() const { return IntegerOf<LONG>(*this); }
CValue::operator ULONG() const { return IntegerOf<ULONG>(*this); }
CValue::operator LLONG() const { return IntegerOf<LLONG>(*this); }
CValue::operator ULLONG() const { return IntegerOf<ULLONG>(*this); }
CValue::operator unsigned char() const { return IntegerOf<unsigned char>(*this); }
CValue::operator signed char() const { return IntegerOf<signed char>(*this); }
CValue::operator double() const { return DoubleOf(*this); }
CValue::operator float() const {
  if (m_t == siFloat) return m_u.fval;
  return static_cast<float>(DoubleOf(*this));
}

CValue::operator bool() const {
  switch (m_t) {
    case siBool: return m_u.bval;
    case siString: {
      const CString& text = Held<CString>(*this);
      // The word "true" counts in any letter case, and otherwise the text's number decides: "0.5"
      // is true, "False" and "yes" are false.
      return text.IsEqualNoCase(L"true") || DoubleOf(*this) != 0.0;
    }
    case siPtr: return m_u.pval != nullptr;
    case siFloat:
    case siDouble: return DoubleOf(*this) != 0.0;
    // Integers are tested in their own width. Types without a case here, such as references,
    // arrays and vectors, are false whatever they hold.
    default: return IsInteger(m_t) ? SignedOf(*this) != 0 : IsUnsigned(m_t) ? UnsignedOf(*this) != 0 : false;
  }
}

CValue::operator CString() const { return m_t == siString ? Held<CString>(*this) : GetAsText(); }
// From here on a conversion needs the exact type; a mismatch gives a default object or a null
// pointer and no error.
CValue::operator CRef() const { return m_t == siRef ? Held<CRef>(*this) : CRef(); }
CValue::operator siPtrType() const { return m_t == siPtr ? m_u.pval : nullptr; }
CValue::operator MATH::CVector3f() const {
  return m_t == siVector3f ? Held<MATH::CVector3f>(*this) : MATH::CVector3f();
}
CValue::operator MATH::CVector4f() const {
  return m_t == siVector4f ? Held<MATH::CVector4f>(*this) : MATH::CVector4f();
}
CValue::operator MATH::CMatrix3f() const {
  return m_t == siMatrix3f ? Held<MATH::CMatrix3f>(*this) : MATH::CMatrix3f();
}
CValue::operator MATH::CMatrix4f() const {
  return m_t == siMatrix4f ? Held<MATH::CMatrix4f>(*this) : MATH::CMatrix4f();
}

// A value of another type gives an empty array, fresh at each call.
CValue::operator CValueArray&() const {
  // Refers to the value's own storage, so writing through the result changes the value even though
  // the operator is const.
  if (m_t == siArray) return Held<CValueArray>(*this);
  // One object per thread serves every mismatch: the next such call clears it, along with whatever
  // was written through an earlier reference.
  thread_local CValueArray none;
  none.Clear();
  return none;
}
// Works like the CValueArray conversion, with a separate fallback object per thread.
CValue::operator CStringArray&() const {
  if (m_t == siStringArray) return Held<CStringArray>(*this);
  thread_local CStringArray none;
  none.Clear();
  return none;
}

// Text forms: booleans "True"/"False", integers in decimal, floats with 7
// significant digits, doubles with 15, vectors as "x,y,z".
CString CValue::GetAsText() const {
  if (IsInteger(m_t)) return Format("%lld", SignedOf(*this));
  if (IsUnsigned(m_t)) return Format("%llu", UnsignedOf(*this));
  switch (m_t) {
    case siEmpty: return CString();
    case siBool: return CString(m_u.bval ? L"True" : L"False");
    // Seven digits hide the float's binary error: 0.1f prints as "0.1". They do not always
    // identify the float, so text read back may differ in the last bits.
    case siFloat: return Format("%.7g", static_cast<double>(m_u.fval));
    case siDouble: return Format("%.15g", m_u.dval);
    case siString: return Held<CString>(*this);
    case siPtr: return Format("%p", m_u.pval);
    case siRef: return Held<CRef>(*this).GetAsText();
    case siVector3f: {
      const MATH::CVector3f& v = Held<MATH::CVector3f>(*this);
      return Format("%.7g,%.7g,%.7g", double(v.GetX()), double(v.GetY()), double(v.GetZ()));
    }
    case siVector4f: {
      const MATH::CVector4f& v = Held<MATH::CVector4f>(*this);
      return Format("%.7g,%.7g,%.7g,%.7g", double(v.GetX()), double(v.GetY()), double(v.GetZ()), double(v.GetW()));
    }
    case siMatrix3f:
    case siMatrix4f: {
      const int size = m_t == siMatrix3f ? 3 : 4;
      // Both matrix types are read as size * size consecutive floats, 9 or 16, in the order that
      // Get() lays them out.
      const float* m = m_t == siMatrix3f ? Held<MATH::CMatrix3f>(*this).Get() : Held<MATH::CMatrix4f>(*this).Get();
      CString text;
      for (int i = 0; i < size * size; ++i) text += (i > 0 ? CString(L",") : CString()) + Format("%.7g", double(m[i]));
      return text;
    }
    case siArray:
    case siStringArray: {
      CString text;
      const LONG count = m_t == siArray ? Held<CValueArray>(*this).GetCount() : Held<CStringArray>(*this).GetCount();
      for (LONG i = 0; i < count; ++i) {
        if (i > 0) text += L",";
        // Elements that are arrays themselves recurse and lose their bounds: 1 followed by the
        // array 2, 3 gives "1,2,3". Commas inside texts are not escaped.
        text += m_t == siArray ? Held<CValueArray>(*this)[i].GetAsText() : Held<CStringArray>(*this)[i];
      }
      return text;
    }
    default: return CString();
  }
}

// Equal: the same type and the same value.
bool CValue::operator==(const CValue& other) const {
  // No conversion takes place: an siInt4 of 5 and an siInt8 of 5 are unequal.
  if (m_t != other.m_t) return false;
  if (IsInteger(m_t)) return SignedOf(*this) == SignedOf(other);
  if (IsUnsigned(m_t)) return UnsignedOf(*this) == UnsignedOf(other);
  switch (m_t) {
    case siEmpty: return true;
    case siBool: return m_u.bval == other.m_u.bval;
    // Plain floating comparison: NaN differs from its own copy, and 0.0 equals -0.0.
    case siFloat: return m_u.fval == other.m_u.fval;
    case siDouble: return m_u.dval == other.m_u.dval;
    case siPtr: return m_u.pval == other.m_u.pval;
    case siString: return Held<CString>(*this) == Held<CString>(other);
    case siRef: return Held<CRef>(*this) == Held<CRef>(other);
    // Compares element by element through this same operator, so nested arrays are compared in
    // depth.
    case siArray: return Held<CValueArray>(*this) == Held<CValueArray>(other);
    case siStringArray: return Held<CStringArray>(*this) == Held<CStringArray>(other);
    case siVector3f: return Held<MATH::CVector3f>(*this) == Held<MATH::CVector3f>(other);
    case siVector4f: return Held<MATH::CVector4f>(*this) == Held<MATH::CVector4f>(other);
    case siMatrix3f: return Held<MATH::CMatrix3f>(*this) == Held<MATH::CMatrix3f>(other);
    case siMatrix4f: return Held<MATH::CMatrix4f>(*this) == Held<MATH::CMatrix4f>(other);
    default: return false;
  }
}

bool CValue::operator!=(const CValue& other) const { return !(*this == other); }
// Ordering, unlike equality, works across types through DoubleOf: an integer 3 is less than the
// text "3.5". So <= and >= may both hold for two values that == calls different, such as a short 5
// and a double 5.0.
bool CValue::operator<(const CValue& other) const { return DoubleOf(*this) < DoubleOf(other); }
bool CValue::operator>(const CValue& other) const { return DoubleOf(*this) > DoubleOf(other); }
bool CValue::operator<=(const CValue& other) const { return DoubleOf(*this) <= DoubleOf(other); }
bool CValue::operator>=(const CValue& other) const { return DoubleOf(*this) >= DoubleOf(other); }

// ---------------------------------------------------------------- CValueArray

namespace {
// The one place that knows what m_pImpl points to. The cast must match the vector that the
// constructors allocate and the destructor deletes.
std::vector<CValue>& Values(void* impl) { return *static_cast<std::vector<CValue>*>(impl); }
}  // namespace

// A negative size counts as 0. The elements start out as siEmpty values.
CValueArray::CValueArray(LONG size) : m_pImpl(new std::vector<CValue>(size > 0 ? size : 0)) {}
// Copies the elements through CValue's copy constructor, so the two arrays share no storage.
CValueArray::CValueArray(const CValueArray& other) : m_pImpl(new std::vector<CValue>(Values(other.m_pImpl))) {}
CValueArray::~CValueArray() { delete &Values(m_pImpl); }
CValueArray& CValueArray::operator=(const CValueArray& other) {
  // Replaces the contents and keeps this array's own vector object; the vector's assignment also
  // copes with self-assignment.
  Values(m_pImpl) = Values(other.m_pImpl);
  return *this;
}
LONG CValueArray::GetCount() const { return static_cast<LONG>(Values(m_pImpl).size()); }
CStatus CValueArray::Add(const CValue& value) {
  Values(m_pImpl).push_back(value);
  return CStatus::OK;
}
CStatus CValueArray::Clear() {
  Values(m_pImpl).clear();
  return CStatus::OK;
}
CStatus CValueArray::Resize(LONG size) {
  // Refused before the call, because a negative number would turn into a huge unsigned size. The
  // array stays as it was.
  if (size < 0) return CStatus::InvalidArgument;
  // Growing appends siEmpty values, and shrinking destroys those at the end.
  Values(m_pImpl).resize(size);
  return CStatus::OK;
}
// The index is not checked: it must lie between 0 and GetCount() - 1. The reference lasts only
// until an Add or Resize moves the elements.
const CValue& CValueArray::operator[](LONG index) const { return Values(m_pImpl)[index]; }
CValue& CValueArray::operator[](LONG index) { return Values(m_pImpl)[index]; }
bool CValueArray::operator==(const CValueArray& other) const { return Values(m_pImpl) == Values(other.m_pImpl); }
bool CValueArray::operator!=(const CValueArray& other) const { return !(*this == other); }

}  // namespace XSI
