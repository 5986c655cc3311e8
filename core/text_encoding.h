// Host text and the UTF-8 that file systems and OpenVDB's messages use. The
// host's strings are wide: UTF-16 where wchar_t has 16 bits, UTF-32 where it
// has 32.
#pragma once

#include <string>

#include <xsi_string.h>

namespace tessarine {

// The text as UTF-8. False, with `utf8` left empty, when the text holds
// something that is no character: a lone surrogate or a value beyond U+10FFFF.
bool ToUtf8(const XSI::CString& text, std::string& utf8);

// True when the bytes are well-formed UTF-8 (plain ASCII is).
bool IsUtf8(const std::string& bytes);

// Well-formed UTF-8 as host text; false when the bytes are not well-formed.
bool FromUtf8(const std::string& utf8, XSI::CString& text);

}  // namespace tessarine
