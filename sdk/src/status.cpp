#include "xsi_status.h"

#include "xsi_host.h"

namespace XSI {

void CStatus::AssertSucceeded(const CString& message) const {
  if (Succeeded()) return;
  CString text(L"Assertion failed: a call returned a failure status");
  if (!message.IsEmpty()) text += CString(L": ") + message;
  XSIHost::Log(text, siErrorMsg);
}

}  // namespace XSI
