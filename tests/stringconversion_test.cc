/*
 * Checks Utils conversions between UTF-8, the "Ansi" form and UTF-16, and SystemErrorToString.
 * Empty input gives empty output, an astral character round-trips through a surrogate pair,
 * conversion ends at the first NUL, and unconvertible input yields U+FFFD instead of failing.
 */
#include "utils/string/stringconversion.h"

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

namespace {

TEST(StringConversion, EmptyInEmptyOut) {
  EXPECT_EQ(Utils::AnsiToUtf8(""), "");
  EXPECT_EQ(Utils::Utf8ToAnsi(""), "");
  EXPECT_EQ(Utils::Utf8ToWide(""), u"");
  EXPECT_EQ(Utils::WideToUtf8(u""), "");
}

TEST(StringConversion, ChineseTextRoundTripsUnchanged) {
  const std::string text = "正在安装…";
  EXPECT_EQ(Utils::Utf8ToWide(text), u"正在安装…");
  EXPECT_EQ(Utils::AnsiToUtf8(text), text);
  EXPECT_EQ(Utils::Utf8ToAnsi(Utils::AnsiToUtf8(text)), text);
  const std::string astral = "\xF0\x9F\x98\x80";  // U+1F600 needs a surrogate pair
  EXPECT_EQ(Utils::Utf8ToWide(astral), std::u16string({0xD83D, 0xDE00}));
  EXPECT_EQ(Utils::WideToUtf8(Utils::Utf8ToWide(astral)), astral);
}

TEST(StringConversion, StopsAtEmbeddedNul) {
  EXPECT_EQ(Utils::AnsiToUtf8(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(Utils::WideToUtf8(std::u16string(u"ab\0cd", 5)), "ab");
}

TEST(StringConversion, ReplacesWhatCannotBeConverted) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // One U+FFFD for each byte that starts no valid sequence: an overlong pair gives two, an encoded
  // surrogate three, a code point past U+10FFFF four, while a truncated sequence at the end gives
  // just one.
  const Case cases[] = {
      {"lone continuation byte", "a\x80" "b", "a" + fffd + "b"},
      {"truncated sequence at end", "a\xE4\xB8", "a" + fffd},
      {"overlong encoding", "\xC0\xAF", fffd + fffd},
      {"encoded surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"invalid byte", "\xFF", fffd},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utils::AnsiToUtf8(c.input), c.expected) << c.name;
  }
  // A lone surrogate of either kind becomes one U+FFFD, and the text around it is kept.
  EXPECT_EQ(Utils::WideToUtf8(std::u16string({u'a', 0xD800, u'b'})), "a" + fffd + "b");
  EXPECT_EQ(Utils::WideToUtf8(std::u16string({0xDC00})), fffd);
}

TEST(SystemErrorText, CodeCommaAndSystemText) {
  EXPECT_EQ(SystemErrorToString(EACCES), std::to_string(EACCES) + "," + strerror(EACCES));
  // Codes with the high bit set are written unsigned, never with a minus sign.
  const std::string big = SystemErrorToString(0x80070005u);
  // rfind at position 0 is a prefix test; 0x80070005 read as unsigned is 2147942405.
  EXPECT_EQ(big.rfind("2147942405,", 0), 0u) << big;
}

}  // namespace
