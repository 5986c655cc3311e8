// CUtils: the host's path and token services.
#pragma once

#include "xsi_string.h"
#include "xsi_stringarray.h"
#include "xsi_time.h"

namespace XSI {

class XSISDKDECL CUtils {
 public:
  // Replaces the host's tokens in a text ("[Project Path]", "[Scene]", ...)
  // and the caller's own tokens (names and values in two lists).
  static CString ResolveTokenString(const CString& text, const CTime& time, bool forceTimeToZero,
                                    const CStringArray& tokens = CStringArray(),
                                    const CStringArray& values = CStringArray());
  // The host's path separator.
  static CString Slash();
  // A path with the host's tokens resolved, made absolute.
  static CString ResolvePath(const CString& path);
};

}  // namespace XSI
