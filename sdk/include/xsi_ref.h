// CRef: a reference to an object of the host (a node instance, a command).
#pragma once

#include "xsi_decl.h"

namespace XSI {

class XSISDKDECL CRef {
 public:
  CRef() = default;
  bool IsValid() const { return object_ != nullptr; }
  bool operator==(const CRef& other) const { return object_ == other.object_; }
  bool operator!=(const CRef& other) const { return object_ != other.object_; }

  // The host side makes references to its own objects; plug-ins only pass them on.
  static CRef FromHostObject(void* object) {
    CRef ref;
    ref.object_ = object;
    return ref;
  }
  void* GetHostObject() const { return object_; }

 private:
  void* object_ = nullptr;
};

}  // namespace XSI
