// Context: what a callback is given: the object it is about, its attributes
// and the user data of a node instance.
#pragma once

#include "xsi_base.h"
#include "xsi_value.h"

namespace XSI {

class SICPPSDKDECL Context : public CBase {
 public:
  Context();
  Context(const CRef& ref);  // NOLINT: implicit, as in the SDK
  Context(const Context& other);
  ~Context();
  Context& operator=(const Context& other);
  Context& operator=(const CRef& ref);
  bool IsA(siClassID id) const;
  siClassID GetClassID() const;

  CValue GetUserData();
  CStatus PutUserData(const CValue& value);
  CValue GetAttribute(const CString& name);
  CStatus PutAttribute(const CString& name, const CValue& value);
  CRef GetSource() const;

 private:
  Context* operator&();
  const Context* operator&() const;
};

}  // namespace XSI
