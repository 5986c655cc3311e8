/*
 * Converts host text to a grid name, or warns and gives none.
 */
#include "grid_name.h"

#include "log.h"
#include "text_encoding.h"

namespace tessarine {

std::optional<std::string> GridNameOf(const wchar_t* tag, const XSI::CString& name, const wchar_t* consequence) {
  std::string utf8;
  if (ToUtf8(name, utf8)) return utf8;
  LogTagged(tag, XSI::CString(L"The grid name holds characters that have no UTF-8 form, ") + consequence,
            XSI::siWarningMsg);
  // Whatever the failed conversion left in `utf8` is dropped, never returned.
  return std::nullopt;
}

}  // namespace tessarine
