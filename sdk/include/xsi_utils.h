// CUtils: path and token helpers of the host.
#pragma once

#include "xsi_string.h"

namespace XSI {

class CTime;
class CValue;

class SICPPSDKDECL CUtils {
 public:
  static CString ResolvePath(const CString& path);
  static CString Slash();
  // Replaces the host's tokens in `text` (and those of `names`, by the
  // matching `values`). `verbose` logs what fails; a text that cannot be
  // resolved gives an empty string.
  static CString ResolveTokenString(const CString& text, const CTime& time, bool verbose,
                                    const CStringArray& names = CStringArray(),
                                    const CStringArray& values = CStringArray());

 private:
  CUtils();
};

}  // namespace XSI
