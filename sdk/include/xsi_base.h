// CBase: the base of the SDK's object classes, each a view of a host object
// through a reference.
#pragma once

#include "xsi_decl.h"
#include "xsi_ref.h"
#include "xsi_status.h"
#include "xsi_string.h"

namespace XSI {

class SICPPSDKDECL CBase {
 public:
  CBase();
  CBase(const CBase& other);
  virtual ~CBase();

  virtual siClassID GetClassID() const = 0;
  bool IsValid() const;
  const CRef& GetRef() const;
  operator CRef&();
  bool operator==(const CBase& other) const;
  bool operator!=(const CBase& other) const;
  bool IsA(const CRef& ref) const;
  CStatus SetObject(const CRef& ref);
  void ResetObject();

 private:
  CBase& operator=(const CBase& other);
  CBase* operator&();
  const CBase* operator&() const;

  CRef m_ref;
};

}  // namespace XSI
