// Typed data arrays of one sub-array per element (2D arrays), on top of
// ICENodeContext. Made with the context alone, the array is the evaluated
// output port's data; made with a port id, it is that input port's data.
#pragma once

#include "xsi_icenodecontext.h"
#include "xsi_math.h"
#include "xsi_string.h"

namespace XSI {

template <class T, siICENodeDataType DataType>
class CDataArray2DOf {
 public:
  class Accessor {
   public:
    Accessor() = default;
    Accessor(T* data, ULONG count) : data_(data), count_(count) {}
    ULONG GetCount() const { return count_; }
    const T& operator[](ULONG i) const { return data_[i]; }
    T& operator[](ULONG i) { return data_[i]; }
    void Set(ULONG i, const T& value) { data_[i] = value; }

   private:
    T* data_ = nullptr;
    ULONG count_ = 0;
  };

  explicit CDataArray2DOf(ICENodeContext& context) : context_(context) {
    context_.AcquireOutputDataArray2D(handle_, DataType, count_);
  }
  CDataArray2DOf(ICENodeContext& context, ULONG portID, ULONG instance = 0) : context_(context) {
    context_.AcquireInputDataArray2D(handle_, portID, instance, DataType, count_, constant_);
  }
  ~CDataArray2DOf() { context_.ReleaseDataArray(handle_); }
  CDataArray2DOf(const CDataArray2DOf&) = delete;
  CDataArray2DOf& operator=(const CDataArray2DOf&) = delete;

  ULONG GetCount() const { return count_; }
  bool IsConstant() const { return constant_; }
  Accessor operator[](ULONG i) const {
    const void* data = nullptr;
    ULONG count = 0;
    context_.GetSubArray(handle_, constant_ ? 0 : i, data, count);
    return Accessor(const_cast<T*>(static_cast<const T*>(data)), count);
  }
  // Resizes sub-array i to `size` elements (0 allowed) and gives access to it.
  Accessor Resize(ULONG i, ULONG size) {
    void* data = nullptr;
    context_.ResizeSubArray(handle_, i, size, data);
    return Accessor(static_cast<T*>(data), data ? size : 0);
  }

 private:
  ICENodeContext& context_;
  void* handle_ = nullptr;
  ULONG count_ = 0;
  bool constant_ = false;
};

using CDataArray2DLong = CDataArray2DOf<LONG, siICENodeDataLong>;
using CDataArray2DFloat = CDataArray2DOf<float, siICENodeDataFloat>;
using CDataArray2DVector3f = CDataArray2DOf<MATH::CVector3f, siICENodeDataVector3>;
using CDataArray2DMatrix3f = CDataArray2DOf<MATH::CMatrix3f, siICENodeDataMatrix33>;

// Booleans are set one entry at a time, with Accessor::Set.
using CDataArray2DBool = CDataArray2DOf<bool, siICENodeDataBool>;

class CDataArray2DString {
 public:
  explicit CDataArray2DString(ICENodeContext& context) : context_(context) {
    context_.AcquireOutputDataArray2D(handle_, siICENodeDataString, count_);
  }
  CDataArray2DString(ICENodeContext& context, ULONG portID, ULONG instance = 0) : context_(context) {
    context_.AcquireInputDataArray2D(handle_, portID, instance, siICENodeDataString, count_, constant_);
  }
  ~CDataArray2DString() { context_.ReleaseDataArray(handle_); }
  CDataArray2DString(const CDataArray2DString&) = delete;
  CDataArray2DString& operator=(const CDataArray2DString&) = delete;

  ULONG GetCount() const { return count_; }
  ULONG GetSubArrayCount(ULONG i) const {
    const void* data = nullptr;
    ULONG count = 0;
    context_.GetSubArray(handle_, constant_ ? 0 : i, data, count);
    return count;
  }
  CString GetData(ULONG subArray, ULONG i) const {
    CString value;
    context_.GetStringData2D(handle_, constant_ ? 0 : subArray, i, value);
    return value;
  }
  // Resizes sub-array i to `size` empty strings.
  CStatus Resize(ULONG i, ULONG size) {
    void* data = nullptr;
    return context_.ResizeSubArray(handle_, i, size, data);
  }
  CStatus SetData(ULONG subArray, ULONG i, const CString& value) {
    return context_.SetStringData2D(handle_, subArray, i, value);
  }

 private:
  ICENodeContext& context_;
  void* handle_ = nullptr;
  ULONG count_ = 0;
  bool constant_ = false;
};

}  // namespace XSI
