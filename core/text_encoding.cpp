/*
 * Converts between the host's wide strings and UTF-8 by way of single code points. One strict
 * decoder serves both the validity test and the conversion to host text, so the two agree on what
 * is well-formed. Surrogate pairs are joined on the way out and split again on the way in, only
 * where wchar_t has 16 bits.
 */
#include "text_encoding.h"

#include <cstdint>
#include <vector>

namespace tessarine {

namespace {

constexpr std::uint32_t kLastCodePoint = 0x10FFFF;

bool IsSurrogate(std::uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Expects a code point already checked by the caller. The lead byte carries the length and the top
// bits, each following byte six more: 0x20AC becomes E2 82 AC.
void AppendUtf8(std::uint32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Decodes the code points of well-formed UTF-8; false at the first fault
// (a stray or missing continuation byte, an overlong form, a surrogate, a
// value beyond U+10FFFF).
bool DecodeUtf8(const std::string& bytes, std::vector<std::uint32_t>* codePoints) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    std::uint32_t c = 0;
    if (lead < 0x80) {
      length = 1;
      c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      c = lead & 0x07;
    } else {
      return false;
    }
    // Tested before the continuation bytes are read, so a sequence cut off at the end fails
    // instead of reading past it.
    if (i + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    // Smallest value that needs each length, indexed by length. The bytes C0 80 decode to 0, which
    // is below 0x80 for length 2, so this overlong form is refused.
    static const std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kShortest[length] || c > kLastCodePoint || IsSurrogate(c)) return false;
    if (codePoints) codePoints->push_back(c);
    i += length;
  }
  return true;
}

}  // namespace

bool ToUtf8(const XSI::CString& text, std::string& utf8) {
  utf8.clear();
  const wchar_t* wide = text.GetWideString();
  if (!wide) return true;
  // Built aside, so that a failure halfway leaves the caller's string empty rather than partly
  // filled.
  std::string out;
  for (const wchar_t* at = wide; *at; ++at) {
    std::uint32_t c = static_cast<std::uint32_t>(*at);
    if (sizeof(wchar_t) == 2) {
      c &= 0xFFFF;
      if (c >= 0xD800 && c <= 0xDBFF) {
        // Reading one unit ahead stays inside the string: at the last character it meets the
        // terminator, which is no low surrogate, and the text is refused.
        const std::uint32_t low = static_cast<std::uint32_t>(at[1]) & 0xFFFF;
        if (!(low >= 0xDC00 && low <= 0xDFFF)) return false;
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra step then skips the
        // low half.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++at;
      } else if (IsSurrogate(c)) {
        return false;
      }
    } else if (c > kLastCodePoint || IsSurrogate(c)) {
      return false;
    }
    AppendUtf8(c, out);
  }
  utf8 = std::move(out);
  return true;
}

bool IsUtf8(const std::string& bytes) { return DecodeUtf8(bytes, nullptr); }

bool FromUtf8(const std::string& utf8, XSI::CString& text) {
  std::vector<std::uint32_t> codePoints;
  if (!DecodeUtf8(utf8, &codePoints)) return false;
  std::wstring wide;
  wide.reserve(codePoints.size());
  for (std::uint32_t c : codePoints) {
    if (sizeof(wchar_t) == 2 && c >= 0x10000) {
      // The reverse of the joining in ToUtf8: 0x1F600 less 0x10000 is 0xF600, which splits into
      // D83D and DE00.
      wide.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
      wide.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      wide.push_back(static_cast<wchar_t>(c));
    }
  }
  text = XSI::CString(wide.c_str());
  return true;
}

}  // namespace tessarine
