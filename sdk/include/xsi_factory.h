// Factory: makes the host's definition objects.
#pragma once

#include "xsi_siobject.h"
#include "xsi_status.h"
#include "xsi_value.h"

namespace XSI {

class SICPPSDKDECL Factory : public SIObject {
 public:
  Factory();
  Factory(const CRef& ref);  // NOLINT: implicit, as in the SDK
  Factory(const Factory& other);
  ~Factory();
  Factory& operator=(const Factory& other);
  Factory& operator=(const CRef& ref);
  bool IsA(siClassID id) const;
  siClassID GetClassID() const;

  // A new ICE node definition; an empty description means the name is used.
  CRef CreateICENodeDef(const CString& name, const CString& description = CString(), CStatus* status = 0);

 private:
  Factory* operator&();
  const Factory* operator&() const;
};

}  // namespace XSI
