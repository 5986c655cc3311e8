// Data arrays of one sub-array per element. An output's sub-arrays must be
// sized with Resize before they are written; an Accessor is a view of one
// sub-array, valid while its array lives.
#pragma once

#include "xsi_dataarray.h"

namespace XSI {

// Untyped layer under the 2D arrays. The derived classes hand it their element type as a
// siICENodeDataType and cast the void pointers it gives back, so that type and the cast must
// agree.
class SICPPSDKDECL CBaseDataArray2D : public CBaseDataArray {
 public:
  CBaseDataArray2D();
  virtual ~CBaseDataArray2D();

 protected:
  CBaseDataArray2D(ICENodeContext& context, siICENodeDataType type);
  CBaseDataArray2D(ICENodeContext& context, siICENodeDataType type, ULONG portId, ULONG instance);

  // The callers below preset data to null, count to 0 and constant to false, and drop the status.
  // A null data pointer is what tells them there is no sub-array to read.
  CStatus GetSubArrayData(ULONG index, void** data, ULONG& count, bool& constant) const;
  CStatus ResizeSubArrayData(ULONG index, ULONG size, void** data);
  CStatus CopyFromPort2D(ULONG portId, ULONG instance);
  // Texts are addressed by sub-array and element, because each one has its own length and cannot
  // be reached by indexing a plain pointer.
  CStatus GetStringChars2D(ULONG subArray, ULONG index, wchar_t** chars, ULONG& count) const;
  wchar_t* ResizeStringChars2D(ULONG subArray, ULONG index, ULONG count);

 private:
  friend class ICENodeContext;
  void Release2D();
};

// T is limited to the types with a DataType specialization below. With another T the context
// constructors compile but leave DataType undefined at link time.
template <class T>
class CDataArray2D : public CBaseDataArray2D {
 public:
  typedef T TData;

  // Holds a copy of the pointer, count and constant flag, not the data, so it is cheap to pass by
  // value but does not follow a later Resize.
  class Accessor {
   public:
    // An empty accessor has a null pointer that operator[] does not test, so bound each index by
    // GetCount first.
    Accessor() : m_pData(NULL), m_nCount(0), m_bIsConstant(false) {}
    ULONG GetCount() const { return m_nCount; }
    // A constant sub-array gives element 0 for every index; no bounds check.
    const T& operator[](ULONG index) const { return m_pData[m_bIsConstant ? 0 : index]; }
    // Writing to a constant sub-array at any index changes element 0, and so the value read at
    // every index.
    T& operator[](ULONG index) { return m_pData[m_bIsConstant ? 0 : index]; }

   private:
    friend class CDataArray2D<T>;
    Accessor(T* data, ULONG count, bool constant) : m_pData(data), m_nCount(count), m_bIsConstant(constant) {}
    T* m_pData;
    ULONG m_nCount;
    bool m_bIsConstant;
  };

  CDataArray2D() {}
  CDataArray2D(ICENodeContext& context) : CBaseDataArray2D(context, DataType()) {}  // NOLINT: the output array
  CDataArray2D(ICENodeContext& context, ULONG portId, ULONG instance = 0)
      : CBaseDataArray2D(context, DataType(), portId, instance) {}

  // Const, yet the returned temporary is not, so array[i][j] = x picks the writing overload. The
  // count is forced to 0 when there is no data, which keeps loops over GetCount from touching the
  // null pointer.
  Accessor operator[](ULONG index) const {
    void* data = NULL;
    ULONG count = 0;
    bool constant = false;
    GetSubArrayData(index, &data, count, constant);
    return Accessor(static_cast<T*>(data), data != NULL ? count : 0, constant);
  }
  // Sizes sub-array `index` (0 allowed) and gives it.
  Accessor Resize(ULONG index, ULONG size) {
    // The result is never constant, as each element now has its own slot. Write through this
    // accessor: an earlier one still carries the old pointer and count.
    void* data = NULL;
    ResizeSubArrayData(index, size, &data);
    return Accessor(static_cast<T*>(data), data != NULL ? size : 0, false);
  }
  CStatus CopyFrom(ULONG portId, ULONG instance = 0) { return CopyFromPort2D(portId, instance); }

 private:
  static siICENodeDataType DataType();
};

// Inline is needed because a full specialization is an ordinary function, which would otherwise be
// defined again in each source file including this header.
template <>
inline siICENodeDataType CDataArray2D<float>::DataType() { return siICENodeDataFloat; }
template <>
inline siICENodeDataType CDataArray2D<LONG>::DataType() { return siICENodeDataLong; }
template <>
inline siICENodeDataType CDataArray2D<MATH::CVector3f>::DataType() { return siICENodeDataVector3; }
template <>
inline siICENodeDataType CDataArray2D<MATH::CVector4f>::DataType() { return siICENodeDataVector4; }
template <>
inline siICENodeDataType CDataArray2D<MATH::CMatrix3f>::DataType() { return siICENodeDataMatrix33; }
template <>
inline siICENodeDataType CDataArray2D<MATH::CMatrix4f>::DataType() { return siICENodeDataMatrix44; }

// Bool sub-arrays hold bits from a start bit.
template <>
class CDataArray2D<bool> : public CBaseDataArray2D {
 public:
  typedef bool TData;

  // A single bit has no address, so there is no bool reference to return and writes go through
  // Set.
  class Accessor {
   public:
    Accessor() : m_pWords(NULL), m_nStart(0), m_nCount(0) {}
    ULONG GetCount() const { return m_nCount; }
    const bool operator[](ULONG index) const {
      if (m_pWords == NULL) return false;
      // A count of UINT_MAX marks a constant sub-array, whose indices all read the start bit.
      // Otherwise, with start 30 and index 5, the bit is 35: word 1, bit 3.
      const ULONG bit = m_nStart + (m_nCount == UINT_MAX ? 0 : index);
      return (m_pWords[bit >> 5] >> (bit % 32)) & 1u;
    }
    CStatus Set(ULONG index, bool value) {
      if (m_pWords != NULL) {
        const ULONG bit = m_nStart + index;
        // Setting a bit reads and rewrites its whole word, so threads must not set bits of the
        // same word at the same time.
        const ULONG mask = 1u << (bit % 32);
        if (value) m_pWords[bit >> 5] |= mask;
        else m_pWords[bit >> 5] &= ~mask;
      }
      return CStatus::OK;
    }

   private:
    friend class CDataArray2D<bool>;
    Accessor(ULONG* words, ULONG start, ULONG count) : m_pWords(words), m_nStart(start), m_nCount(count) {}
    ULONG* m_pWords;
    ULONG m_nStart;
    ULONG m_nCount;
  };

  CDataArray2D() {}
  CDataArray2D(ICENodeContext& context) : CBaseDataArray2D(context, siICENodeDataBool) {}  // NOLINT
  CDataArray2D(ICENodeContext& context, ULONG portId, ULONG instance = 0)
      : CBaseDataArray2D(context, siICENodeDataBool, portId, instance) {}

  Accessor operator[](ULONG index) const {
    void* data = NULL;
    ULONG count = 0;
    bool constant = false;
    GetSubArrayData(index, &data, count, constant);
    if (data == NULL) return Accessor();
    // The constant flag travels in the count, so GetCount gives UINT_MAX here and not a length.
    return Accessor(static_cast<ULONG*>(data), 0, constant ? UINT_MAX : count);
  }
  Accessor Resize(ULONG index, ULONG size) {
    void* data = NULL;
    ResizeSubArrayData(index, size, &data);
    return data != NULL ? Accessor(static_cast<ULONG*>(data), 0, size) : Accessor();
  }
  CStatus CopyFrom(ULONG portId, ULONG instance = 0) { return CopyFromPort2D(portId, instance); }
};

class SICPPSDKDECL CDataArray2DString : public CBaseDataArray2D {
 public:
  typedef wchar_t TData;

  // One sub-array of texts: it holds its array and its index, no data.
  class SICPPSDKDECL Accessor {
   public:
    Accessor() : m_pArray(NULL), m_nIndex(0), m_nCount(0) {}
    ULONG GetCount() const { return m_nCount; }
    // Returns a copy, so changing the result does not change the array; use SetData for that.
    CString operator[](ULONG index) const {
      CString text;
      GetData(index, text);
      return text;
    }
    CStatus GetData(ULONG index, CString& text) const {
      const TData* chars = NULL;
      ULONG count = 0;
      CStatus status = GetData(index, &chars, count);
      // The text is overwritten even when the call fails, so no earlier content survives.
      text = chars != NULL ? CString(chars, count) : CString();
      return status;
    }
    CStatus GetData(ULONG index, const TData** chars, ULONG& count) const {
      // A wchar_t** does not convert to const wchar_t**, so a non-const local picks the other
      // overload and its pointer is then handed on.
      TData* data = NULL;
      CStatus status = GetData(index, &data, count);
      *chars = data;
      return status;
    }
    CStatus GetData(ULONG index, TData** chars, ULONG& count) const {
      *chars = NULL;
      // Both outputs are cleared before the array is tested, so a failed call on an empty accessor
      // leaves no stale pointer or length.
      count = 0;
      if (m_pArray == NULL) return CStatus::Fail;
      return m_pArray->GetStringChars2D(m_nIndex, index, chars, count);
    }
    CStatus SetData(ULONG index, const CString& text) { return SetData(index, text.GetWideString(), text.Length()); }
    CStatus SetData(ULONG index, const TData* chars, ULONG count) {
      TData* data = Resize(index, count);
      // A null pointer is a failure only when there are characters to store; for count 0 it just
      // means an empty text.
      if (data == NULL && count > 0) return CStatus::Fail;
      for (ULONG i = 0; i < count; ++i) data[i] = chars[i];
      return CStatus::OK;
    }
    TData* Resize(ULONG index, ULONG count) {
      return m_pArray != NULL ? m_pArray->ResizeStringChars2D(m_nIndex, index, count) : NULL;
    }

   private:
    friend class CDataArray2DString;
    Accessor(CDataArray2DString* array, ULONG index, ULONG count) : m_pArray(array), m_nIndex(index), m_nCount(count) {}
    // Not owned: the accessor must not outlive this array. As a nested class it may call the
    // array's protected string methods through this pointer.
    CDataArray2DString* m_pArray;
    ULONG m_nIndex;
    ULONG m_nCount;
  };

  CDataArray2DString() {}
  CDataArray2DString(ICENodeContext& context) : CBaseDataArray2D(context, siICENodeDataString) {}  // NOLINT
  CDataArray2DString(ICENodeContext& context, ULONG portId, ULONG instance = 0)
      : CBaseDataArray2D(context, siICENodeDataString, portId, instance) {}

  Accessor operator[](ULONG index) const {
    void* data = NULL;
    ULONG count = 0;
    bool constant = false;
    GetSubArrayData(index, &data, count, constant);
    // Only the count is kept from the lookup; the texts are fetched later, one by one. The cast is
    // needed because one accessor type serves both reading and writing.
    return Accessor(const_cast<CDataArray2DString*>(this), index, count);
  }
  Accessor Resize(ULONG index, ULONG count) {
    void* data = NULL;
    // Tests the status and not the pointer, since the data is not kept. On failure the caller gets
    // an empty accessor, with count 0 and GetData returning Fail.
    if (ResizeSubArrayData(index, count, &data) != CStatus::OK) return Accessor();
    return Accessor(this, index, count);
  }
  CStatus CopyFrom(ULONG portId, ULONG instance = 0) { return CopyFromPort2D(portId, instance); }
};

typedef CDataArray2D<float> CDataArray2DFloat;
typedef CDataArray2D<LONG> CDataArray2DLong;
typedef CDataArray2D<bool> CDataArray2DBool;
typedef CDataArray2D<MATH::CVector3f> CDataArray2DVector3f;
typedef CDataArray2D<MATH::CVector4f> CDataArray2DVector4f;
typedef CDataArray2D<MATH::CMatrix3f> CDataArray2DMatrix3f;
typedef CDataArray2D<MATH::CMatrix4f> CDataArray2DMatrix4f;

}  // namespace XSI
