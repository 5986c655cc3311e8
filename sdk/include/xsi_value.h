// CValue, the SDK's variant, and CValueArray.
#pragma once

#include "xsi_ref.h"

namespace XSI {

// Defines a tagged union that carries one value of many types, and an array of such values. The
// tag m_t tells which member of m_u is in use, and both are public. Constructors set a value from
// each supported C++ type and conversion operators read it back, all implicitly, so values pass in
// and out of calls without casts. The forward declarations let CValue name array and math types
// without their headers; code that converts to or from one needs the full type.
class CValueArray;
class CLongArray;
class CFloatArray;
namespace MATH {
class CVector3;
class CVector2f;
class CVector3f;
class CVector4f;
class CQuaternionf;
class CRotationf;
class CMatrix3f;
class CMatrix4f;
class CColor4f;
class CShape;
}  // namespace MATH

class SICPPSDKDECL CValue {
 public:
  // The numbers are explicit and have gaps, such as siWStr at 31 and siRef at 666. Give a new type
  // an unused number and keep the existing ones, since compiled plug-ins have them built in.
  enum DataType {
    siEmpty = 0,
    siInt2 = 2,
    siInt4 = 3,
    siFloat = 4,
    siDouble = 5,
    siString = 8,
    siIDispatch = 9,
    siInt8 = 10,
    siBool = 11,
    siIUnknown = 13,
    siInt1 = 16,
    siUInt1 = 17,
    siUInt2 = 18,
    siUInt4 = 19,
    siUInt8 = 20,
    siWStr = 31,
    siRef = 666,
    siArray = 667,
    siPtr = 668,
    siRefArray = 669,
    siVector3 = 670,
    siLongArray = 671,
    siFloatArray = 672,
    siVector2f = 800,
    siVector3f = 801,
    siVector4f = 802,
    siQuaternionf = 803,
    siRotationf = 804,
    siMatrix3f = 805,
    siMatrix4f = 806,
    siColor4f = 807,
    siShape = 808,
    siBlob = 809,
    siStringArray = 810,
  };

  typedef void* siPtrType;
  // A plain size and pointer with no destructor: the struct itself does not free the data.
  struct siBlobType {
    ULONG m_nSize;
    unsigned char* m_pBlobData;
  };

  // The members share the same bytes. Check m_t first, since reading a member other than the one
  // last written gives meaningless data.
  union ValueField {
    short sval;
    unsigned short usval;
    LONG lval;
    ULONG ulval;
    LLONG llval;
    ULLONG ullval;
    float fval;
    double dval;
    bool bval;
    unsigned char ucval;
    signed char cval;
    siPtrType pval;  // a pointer value, or the storage of a text, an array, a vector or a matrix
  };

  CValue();
  CValue(const CValue& other);
  CValue(short value);           // NOLINT: every constructor is implicit, as in the SDK
  CValue(unsigned short value);  // NOLINT
  CValue(LONG value);            // NOLINT
  CValue(ULONG value);           // NOLINT
  CValue(LLONG value);           // NOLINT
  CValue(ULLONG value);          // NOLINT
  CValue(float value);           // NOLINT
  CValue(double value);          // NOLINT
  CValue(bool value);            // NOLINT
  CValue(unsigned char value);   // NOLINT
  CValue(signed char value);     // NOLINT
  CValue(const CString& value);  // NOLINT
  // Needed beside the CString constructor: without the pointer overloads, a text literal would
  // choose bool, as a built-in conversion beats one through a class.
  CValue(const wchar_t* value);  // NOLINT
  CValue(const char* value);     // NOLINT
  // Also catches pointers to other non-const objects, which convert to void* in preference to
  // bool. The type pointed to is lost.
  CValue(siPtrType value);       // NOLINT
  CValue(const CRef& value);     // NOLINT
  CValue(const CValueArray& value);   // NOLINT
  CValue(const CStringArray& value);  // NOLINT
  CValue(const MATH::CVector3f& value);  // NOLINT
  CValue(const MATH::CVector4f& value);  // NOLINT
  CValue(const MATH::CMatrix3f& value);  // NOLINT
  CValue(const MATH::CMatrix4f& value);  // NOLINT
  virtual ~CValue();

  CValue& operator=(const CValue& other);

  operator short() const;
  operator unsigned short() const;
  operator LONG() const;
  operator ULONG() const;
  operator LLONG() const;
  operator ULLONG() const;
  operator float() const;
  operator double() const;
  operator bool() const;
  operator unsigned char() const;
  operator signed char() const;
  operator CString() const;
  operator CRef() const;
  operator MATH::CVector3f() const;
  operator MATH::CVector4f() const;
  operator MATH::CMatrix3f() const;
  operator MATH::CMatrix4f() const;
  operator siPtrType() const;
  // Gives a reference, not a copy, so do not use it after the value is changed or destroyed.
  operator CValueArray&() const;
  operator CStringArray&() const;

  CString GetAsText() const;
  // Looks at the tag alone: a zero number or false is not empty, because its tag is not siEmpty.
  inline bool IsEmpty() const { return m_t == siEmpty; }
  void Clear();
  // With the default NULL there is no separate source, and the value itself is what gets
  // converted.
  void ChangeType(CValue::DataType type, const CValue* source = NULL);

  bool operator==(const CValue& other) const;
  bool operator!=(const CValue& other) const;
  bool operator>(const CValue& other) const;
  bool operator<(const CValue& other) const;
  bool operator>=(const CValue& other) const;
  bool operator<=(const CValue& other) const;

  // Code that writes this directly must set m_t to match, or later reads pick the wrong member.
  ValueField m_u;
  DataType m_t;
};

// Complete only from here on, which is why CValue above mentions it just by reference.
class SICPPSDKDECL CValueArray {
 public:
  // The argument is a number of elements: passing 3 asks for three elements, not for one element
  // holding 3.
  CValueArray(LONG size = 0);  // NOLINT: implicit, as in the SDK
  CValueArray(const CValueArray& other);
  ~CValueArray();
  CValueArray& operator=(const CValueArray& other);

  LONG GetCount() const;
  CStatus Add(const CValue& value);
  CStatus Clear();
  CStatus Resize(LONG size);
  const CValue& operator[](LONG index) const;
  CValue& operator[](LONG index);
  bool operator==(const CValueArray& other) const;
  bool operator!=(const CValueArray& other) const;

 private:
  void* m_pImpl;
};

}  // namespace XSI
