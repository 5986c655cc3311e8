// Data arrays of one value per element. Made with a context and a port id, an
// array reads that input port's data; made with the context alone, it is the
// evaluated output port's data. The destructor releases the array.
//
// Like the host's header, the const operator[] of CDataArray<T> cannot be
// used: it calls a member that is not const, and fails to compile once it is
// instantiated. Keep arrays non-const.
#pragma once

#include "xsi_icenodecontext.h"
#include "xsi_indexset.h"
#include "xsi_matrix3f.h"
#include "xsi_matrix4f.h"
#include "xsi_vector3f.h"
#include "xsi_vector4f.h"

namespace XSI {

class SICPPSDKDECL CBaseDataArray {
 public:
  CBaseDataArray();
  virtual ~CBaseDataArray();

  ULONG GetCount() const { return m_nCount; }
  bool IsConstant() const { return m_bIsConstant; }

 protected:
  CBaseDataArray(ICENodeContext& context, siICENodeDataType type);
  CBaseDataArray(ICENodeContext& context, siICENodeDataType type, ULONG portId, ULONG instance);

  void* GetDataRef() { return m_pData; }
  CStatus CopyFromPort(ULONG portId, ULONG instance);
  CStatus GetCustomTypeBytes(ULONG index, unsigned char** data, ULONG& size) const;
  unsigned char* ResizeCustomTypeBytes(ULONG index, ULONG size);
  CStatus GetStringChars(ULONG index, wchar_t** chars, ULONG& count) const;
  wchar_t* ResizeStringChars(ULONG index, ULONG count);

  ICENodeContext m_ctxt;
  ULONG m_nHandle;
  void* m_pData;
  ULONG m_nCount;
  bool m_bIsConstant;
  siICENodeDataType m_type;

 private:
  friend class ICENodeContext;
  friend class CBaseDataArray2D;
  void Release();
};

template <class T>
class CDataArray : public CBaseDataArray {
 public:
  typedef T TData;

  CDataArray() {}
  CDataArray(ICENodeContext& context) : CBaseDataArray(context, DataType()) {}  // NOLINT: the output array
  CDataArray(ICENodeContext& context, ULONG portId, ULONG instance = 0)
      : CBaseDataArray(context, DataType(), portId, instance) {}

  // A constant array gives element 0 for every index; no bounds check.
  TData& operator[](ULONG index) {
    TData* data = static_cast<TData*>(GetDataRef());
    if (data == NULL) {
      static TData none;
      return none;
    }
    return data[m_bIsConstant ? 0 : index];
  }
  // Declared as in the host's header, where its body does not compile once used.
  const TData& operator[](ULONG index) const { return NonConstOnly(this, index); }

  CStatus CopyFrom(ULONG portId, ULONG instance = 0) { return CopyFromPort(portId, instance); }

 private:
  static TData& NonConstOnly(CDataArray* self, ULONG index) { return (*self)[index]; }
  static siICENodeDataType DataType();
};

template <>
inline siICENodeDataType CDataArray<float>::DataType() { return siICENodeDataFloat; }
template <>
inline siICENodeDataType CDataArray<LONG>::DataType() { return siICENodeDataLong; }
template <>
inline siICENodeDataType CDataArray<MATH::CVector3f>::DataType() { return siICENodeDataVector3; }
template <>
inline siICENodeDataType CDataArray<MATH::CVector4f>::DataType() { return siICENodeDataVector4; }
template <>
inline siICENodeDataType CDataArray<MATH::CMatrix3f>::DataType() { return siICENodeDataMatrix33; }
template <>
inline siICENodeDataType CDataArray<MATH::CMatrix4f>::DataType() { return siICENodeDataMatrix44; }

// Bool arrays hold bits: element i is bit i % 32 of word i >> 5.
template <>
class CDataArray<bool> : public CBaseDataArray {
 public:
  typedef bool TData;

  CDataArray() {}
  CDataArray(ICENodeContext& context) : CBaseDataArray(context, siICENodeDataBool) {}  // NOLINT
  CDataArray(ICENodeContext& context, ULONG portId, ULONG instance = 0)
      : CBaseDataArray(context, siICENodeDataBool, portId, instance) {}

  // False without storage; bit 0 when constant.
  const bool operator[](ULONG index) const {
    const ULONG* words = static_cast<const ULONG*>(m_pData);
    if (words == NULL) return false;
    const ULONG i = m_bIsConstant ? 0 : index;
    return (words[i >> 5] >> (i % 32)) & 1u;
  }
  // Writes bit i; nothing without storage. No bounds check.
  CStatus Set(ULONG index, bool value) {
    ULONG* words = static_cast<ULONG*>(GetDataRef());
    if (words != NULL) {
      const ULONG bit = 1u << (index % 32);
      if (value) words[index >> 5] |= bit;
      else words[index >> 5] &= ~bit;
    }
    return CStatus::OK;
  }
  CStatus CopyFrom(ULONG portId, ULONG instance = 0) { return CopyFromPort(portId, instance); }
};

// Custom-type data: a block of bytes per element.
class SICPPSDKDECL CDataArrayCustomType : public CBaseDataArray {
 public:
  typedef unsigned char TData;

  CDataArrayCustomType() {}
  CDataArrayCustomType(ICENodeContext& context) : CBaseDataArray(context, siICENodeDataCustomType) {}  // NOLINT
  CDataArrayCustomType(ICENodeContext& context, ULONG portId, ULONG instance = 0)
      : CBaseDataArray(context, siICENodeDataCustomType, portId, instance) {}

  // The bytes of element `index` (size 0 when it holds none), valid while
  // this array lives.
  CStatus GetData(ULONG index, const TData** data, ULONG& size) const {
    TData* bytes = NULL;
    CStatus status = GetCustomTypeBytes(index, &bytes, size);
    *data = bytes;
    return status;
  }
  CStatus GetData(ULONG index, TData** data, ULONG& size) const { return GetCustomTypeBytes(index, data, size); }
  // (Re)allocates element `index` and gives its bytes.
  TData* Resize(ULONG index, ULONG size) { return ResizeCustomTypeBytes(index, size); }
  CStatus SetData(ULONG index, const TData* data, ULONG size) {
    TData* bytes = ResizeCustomTypeBytes(index, size);
    if (bytes == NULL && size > 0) return CStatus::Fail;
    for (ULONG i = 0; i < size; ++i) bytes[i] = data[i];
    return CStatus::OK;
  }
  CStatus CopyFrom(ULONG portId, ULONG instance = 0) { return CopyFromPort(portId, instance); }
};

// Text data: a string per element.
class SICPPSDKDECL CDataArrayString : public CBaseDataArray {
 public:
  typedef wchar_t TData;

  CDataArrayString() {}
  CDataArrayString(ICENodeContext& context) : CBaseDataArray(context, siICENodeDataString) {}  // NOLINT
  CDataArrayString(ICENodeContext& context, ULONG portId, ULONG instance = 0)
      : CBaseDataArray(context, siICENodeDataString, portId, instance) {}

  // A copy of element `index`; empty past the count.
  CString operator[](ULONG index) const {
    CString text;
    GetData(index, text);
    return text;
  }
  CStatus GetData(ULONG index, CString& text) const {
    const TData* chars = NULL;
    ULONG count = 0;
    CStatus status = GetData(index, &chars, count);
    text = chars != NULL ? CString(chars, count) : CString();
    return status;
  }
  // Not null-terminated; valid while this array lives.
  CStatus GetData(ULONG index, const TData** chars, ULONG& count) const {
    TData* data = NULL;
    CStatus status = GetStringChars(index, &data, count);
    *chars = data;
    return status;
  }
  CStatus GetData(ULONG index, TData** chars, ULONG& count) const { return GetStringChars(index, chars, count); }
  CStatus SetData(ULONG index, const CString& text) { return SetData(index, text.GetWideString(), text.Length()); }
  CStatus SetData(ULONG index, const TData* chars, ULONG count) {
    TData* data = ResizeStringChars(index, count);
    if (data == NULL && count > 0) return CStatus::Fail;
    for (ULONG i = 0; i < count; ++i) data[i] = chars[i];
    return CStatus::OK;
  }
  TData* Resize(ULONG index, ULONG count) { return ResizeStringChars(index, count); }
  CStatus CopyFrom(ULONG portId, ULONG instance = 0) { return CopyFromPort(portId, instance); }
};

typedef CDataArray<float> CDataArrayFloat;
typedef CDataArray<LONG> CDataArrayLong;
typedef CDataArray<bool> CDataArrayBool;
typedef CDataArray<MATH::CVector3f> CDataArrayVector3f;
typedef CDataArray<MATH::CVector4f> CDataArrayVector4f;
typedef CDataArray<MATH::CMatrix3f> CDataArrayMatrix3f;
typedef CDataArray<MATH::CMatrix4f> CDataArrayMatrix4f;

}  // namespace XSI
