// Context: what a callback is called for (a node instance, a command), with
// its user data.
#pragma once

#include "xsi_ref.h"
#include "xsi_status.h"
#include "xsi_value.h"

namespace XSI {

class XSISDKDECL Context {
 public:
  Context() = default;
  explicit Context(const CRef& ref) : ref_(ref) {}
  virtual ~Context() = default;

  bool IsValid() const { return ref_.IsValid(); }
  // The instance's user data: empty until something is put there; a value
  // put there comes back unchanged in later callbacks of the same instance.
  CValue GetUserData() const;
  CStatus PutUserData(const CValue& value);
  // A named attribute of the context (a command's "Arguments"); empty when
  // the context has none of that name.
  CValue GetAttribute(const CString& name) const;
  // The object the callback is about (a command's definition).
  CRef GetSource() const;

 protected:
  CRef ref_;
};

}  // namespace XSI
