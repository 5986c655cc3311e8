// Typed data arrays of one value per element, on top of ICENodeContext.
// Made with the context alone, an array is the evaluated output port's data;
// made with a port id, it is that input port's data (read only).
#pragma once

#include "xsi_icenodecontext.h"
#include "xsi_math.h"
#include "xsi_string.h"

namespace XSI {

template <class T, siICENodeDataType DataType>
class CDataArrayOf {
 public:
  explicit CDataArrayOf(ICENodeContext& context) : context_(context) {
    void* data = nullptr;
    context_.AcquireOutputDataArray(handle_, DataType, data, count_);
    data_ = static_cast<T*>(data);
  }
  CDataArrayOf(ICENodeContext& context, ULONG portID, ULONG instance = 0) : context_(context) {
    const void* data = nullptr;
    context_.AcquireInputDataArray(handle_, portID, instance, DataType, data, count_, constant_);
    data_ = const_cast<T*>(static_cast<const T*>(data));
  }
  ~CDataArrayOf() { context_.ReleaseDataArray(handle_); }
  CDataArrayOf(const CDataArrayOf&) = delete;
  CDataArrayOf& operator=(const CDataArrayOf&) = delete;

  ULONG GetCount() const { return data_ ? count_ : 0; }
  bool IsConstant() const { return constant_; }
  const T& operator[](ULONG i) const { return data_[constant_ ? 0 : i]; }
  T& operator[](ULONG i) { return data_[constant_ ? 0 : i]; }

 private:
  ICENodeContext& context_;
  void* handle_ = nullptr;
  T* data_ = nullptr;
  ULONG count_ = 0;
  bool constant_ = false;
};

using CDataArrayBool = CDataArrayOf<bool, siICENodeDataBool>;
using CDataArrayLong = CDataArrayOf<LONG, siICENodeDataLong>;
using CDataArrayFloat = CDataArrayOf<float, siICENodeDataFloat>;
using CDataArrayVector3f = CDataArrayOf<MATH::CVector3f, siICENodeDataVector3>;
using CDataArrayMatrix3f = CDataArrayOf<MATH::CMatrix3f, siICENodeDataMatrix33>;

class CDataArrayString {
 public:
  explicit CDataArrayString(ICENodeContext& context) : context_(context) {
    void* data = nullptr;
    context_.AcquireOutputDataArray(handle_, siICENodeDataString, data, count_);
  }
  CDataArrayString(ICENodeContext& context, ULONG portID, ULONG instance = 0) : context_(context) {
    const void* data = nullptr;
    context_.AcquireInputDataArray(handle_, portID, instance, siICENodeDataString, data, count_, constant_);
    if (!data) count_ = 0;
  }
  ~CDataArrayString() { context_.ReleaseDataArray(handle_); }
  CDataArrayString(const CDataArrayString&) = delete;
  CDataArrayString& operator=(const CDataArrayString&) = delete;

  ULONG GetCount() const { return count_; }
  bool IsConstant() const { return constant_; }
  CString operator[](ULONG i) const {
    CString value;
    context_.GetStringData(handle_, constant_ ? 0 : i, value);
    return value;
  }
  CStatus SetData(ULONG i, const CString& value) { return context_.SetStringData(handle_, i, value); }

 private:
  ICENodeContext& context_;
  void* handle_ = nullptr;
  ULONG count_ = 0;
  bool constant_ = false;
};

class CDataArrayCustomType {
 public:
  typedef unsigned char TData;

  explicit CDataArrayCustomType(ICENodeContext& context) : context_(context) {
    void* data = nullptr;
    context_.AcquireOutputDataArray(handle_, siICENodeDataCustomType, data, count_);
  }
  CDataArrayCustomType(ICENodeContext& context, ULONG portID, ULONG instance = 0) : context_(context) {
    const void* data = nullptr;
    context_.AcquireInputDataArray(handle_, portID, instance, siICENodeDataCustomType, data, count_, constant_);
  }
  ~CDataArrayCustomType() { context_.ReleaseDataArray(handle_); }
  CDataArrayCustomType(const CDataArrayCustomType&) = delete;
  CDataArrayCustomType& operator=(const CDataArrayCustomType&) = delete;

  ULONG GetCount() const { return count_; }
  bool IsConstant() const { return constant_; }
  // Bytes of element i; a null pointer and size 0 when there are none.
  CStatus GetData(ULONG i, const TData*& data, ULONG& size) const {
    return context_.GetCustomTypeData(handle_, constant_ ? 0 : i, data, size);
  }
  // Writable bytes of element i, resized to `size`.
  TData* Resize(ULONG i, ULONG size) {
    TData* data = nullptr;
    context_.ResizeCustomTypeData(handle_, i, size, data);
    return data;
  }
  // Makes this output an exact copy of an input port's custom-type data.
  CStatus CopyFrom(ULONG portID, ULONG instance = 0) {
    return context_.CopyFromInputDataArray(handle_, portID, instance);
  }

 private:
  ICENodeContext& context_;
  void* handle_ = nullptr;
  ULONG count_ = 0;
  bool constant_ = false;
};

}  // namespace XSI
