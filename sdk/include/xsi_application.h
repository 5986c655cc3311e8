// Application: the host's log and object factory.
#pragma once

#include "xsi_ref.h"
#include "xsi_status.h"
#include "xsi_string.h"

namespace XSI {

class XSISDKDECL Factory {
 public:
  // A new, empty ICE node definition.
  CRef CreateICENodeDef(const CString& name, const CString& displayName, CStatus* status = nullptr) const;
};

class XSISDKDECL Application {
 public:
  Application() = default;
  CStatus LogMessage(const CString& message, siSeverityType severity = siInfoMsg) const;
  Factory GetFactory() const { return Factory(); }
};

}  // namespace XSI
