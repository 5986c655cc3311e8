// Application: the host itself (its log, its factory).
#pragma once

#include "xsi_siobject.h"
#include "xsi_status.h"
#include "xsi_value.h"

namespace XSI {

class Factory;
class Command;

class SICPPSDKDECL Application : public SIObject {
 public:
  Application();
  Application(const CRef& ref);  // NOLINT: implicit, as in the SDK
  Application(const Application& other);
  ~Application();
  Application& operator=(const Application& other);
  Application& operator=(const CRef& ref);
  bool IsA(siClassID id) const;
  siClassID GetClassID() const;

  // OK, or Fail; where the text shows depends on the severity.
  CStatus LogMessage(const CString& message, siSeverityType severity = siInfoMsg) const;
  Factory GetFactory() const;

 private:
  Application* operator&();
  const Application* operator&() const;
};

}  // namespace XSI
