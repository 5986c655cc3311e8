// Host text to and from the UTF-8 of file paths.
#include <string>

#include <gtest/gtest.h>

#include "core/text_encoding.h"

namespace tessarine {
namespace {

TEST(TextEncodingTest, CharactersRoundTripThroughUtf8) {
  // The rows cover UTF-8 lengths of one, two, three and four bytes, and empty text, which converts
  // successfully to empty. U+1F600 is a surrogate pair where wchar_t has 16 bits and a single unit
  // where it has 32.
  const struct {
    const wchar_t* text;
    const char* utf8;
  } cases[] = {
      {L"grids.vdb", "grids.vdb"},
      {L"\u00e9", "\xC3\xA9"},
      {L"\u00fc", "\xC3\xBC"},
      {L"\u20ac", "\xE2\x82\xAC"},
      {L"\U0001F600", "\xF0\x9F\x98\x80"},
      {L"", ""},
  };
  for (const auto& c : cases) {
    std::string utf8;
    ASSERT_TRUE(ToUtf8(XSI::CString(c.text), utf8)) << c.utf8;
    EXPECT_EQ(utf8, c.utf8);
    XSI::CString back;
    ASSERT_TRUE(FromUtf8(c.utf8, back)) << c.utf8;
    EXPECT_EQ(std::wstring(back.GetWideString()), std::wstring(c.text));
  }
}

TEST(TextEncodingTest, TextThatHoldsNoCharacterHasNoUtf8Form) {
  const wchar_t loneSurrogate[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
  // Starting from text that is not empty shows that a refused conversion clears its output.
  std::string utf8 = "kept?";
  EXPECT_FALSE(ToUtf8(XSI::CString(loneSurrogate), utf8));
  EXPECT_TRUE(utf8.empty());
  // A 16-bit wchar_t cannot hold 0x110000, one past the last code point.
  if (sizeof(wchar_t) == 4) {
    const wchar_t beyond[] = {static_cast<wchar_t>(0x110000), 0};
    EXPECT_FALSE(ToUtf8(XSI::CString(beyond), utf8));
  }
}

TEST(TextEncodingTest, MalformedUtf8IsRefused) {
  // In order: a cut-off sequence, an overlong zero, an encoded surrogate, a value above U+10FFFF
  // and a stray continuation byte.
  for (const char* bytes : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\x80"}) {
    XSI::CString text;
    EXPECT_FALSE(FromUtf8(bytes, text)) << bytes;
    EXPECT_FALSE(IsUtf8(bytes));
  }
  EXPECT_TRUE(IsUtf8("plain ASCII"));
}

}  // namespace
}  // namespace tessarine
