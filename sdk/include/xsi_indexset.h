// CIndexSet: the elements an evaluation works on, as seen from one port.
#pragma once

#include "xsi_icenodecontext.h"

namespace XSI {

class CIndexSet {
 public:
  class Iterator {
   public:
    Iterator(ULONG index, ULONG count) : index_(index), count_(count) {}
    bool HasNext() const { return index_ < count_; }
    void Next() { ++index_; }
    // Index of the element within the evaluated data arrays.
    ULONG GetIndex() const { return index_; }
    // Index of the element within the whole set of elements.
    ULONG GetAbsoluteIndex() const { return index_; }

   private:
    ULONG index_;
    ULONG count_;
  };

  CIndexSet(const ICENodeContext& context, ULONG portID) : context_(context) {
    context_.AcquireIndexSetFromPort(handle_, portID, count_);
  }
  ~CIndexSet() { context_.ReleaseIndexSet(handle_); }
  CIndexSet(const CIndexSet&) = delete;
  CIndexSet& operator=(const CIndexSet&) = delete;

  ULONG GetCount() const { return count_; }
  Iterator Begin() const { return Iterator(0, count_); }

 private:
  const ICENodeContext& context_;
  void* handle_ = nullptr;
  ULONG count_ = 0;
};

}  // namespace XSI
