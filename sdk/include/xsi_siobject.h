// SIObject: a named host object.
#pragma once

#include "xsi_base.h"

namespace XSI {

class SICPPSDKDECL SIObject : public CBase {
 public:
  SIObject();
  SIObject(const CRef& ref);  // NOLINT: implicit, as in the SDK
  SIObject(const SIObject& other);
  ~SIObject();
  SIObject& operator=(const SIObject& other);
  SIObject& operator=(const CRef& ref);
  bool IsA(siClassID id) const;
  siClassID GetClassID() const;

  CString GetName() const;
  CStatus PutName(const CString& name);
  CStatus PutName(CString& name);

 private:
  SIObject* operator&();
  const SIObject* operator&() const;
};

}  // namespace XSI
