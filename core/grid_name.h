// Grid names from host text. OpenVDB's names are byte strings, and the tools
// users exchange .vdb files with read and write them as UTF-8.
#pragma once

#include <optional>
#include <string>

#include <xsi_string.h>

namespace tessarine {

// The name as the UTF-8 bytes a grid is named or looked up by; an ASCII name
// stays byte for byte what it is. Text that holds something that is no
// character (a lone surrogate) has no UTF-8 form: it is refused with the
// warning "[VDB][<tag>]: The grid name holds characters that have no UTF-8
// form, " followed by `consequence`, and nothing is given.
std::optional<std::string> GridNameOf(const wchar_t* tag, const XSI::CString& name, const wchar_t* consequence);

}  // namespace tessarine
