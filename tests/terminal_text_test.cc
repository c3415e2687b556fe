// Outside texts on a terminal: what a terminal would act on comes out as visible escapes, the
// rest unchanged.
#include "views/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EscapeForTerminal, ControlsAreShownAndTextIsKept) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      // Plain and Chinese text, a backslash and the top of the Unicode range stay as they are.
      {"安装程序下载失败", "安装程序下载失败"},
      {"C:\\x1b and 100%", "C:\\x1b and 100%"},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"", ""},
      // C0, line ends and DEL.
      {"a\x1b]0;owned\x07z", "a\\x1b]0;owned\\x07z"},
      {"\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"行一\r\n行二\t完", "行一\\x0d\\x0a行二\\x09完"},
      {"\x7f", "\\x7f"},
      // C1 controls as characters: CSI and OSC.
      {"\xC2\x9B"
       "2J",
       "\\u009b2J"},
      {"\xC2\x9D"
       "0;x\xC2\x9C",
       "\\u009d0;x\\u009c"},
      {"\xC2\xA0", "\xC2\xA0"},  // U+00A0 is a character, not a control
      // Bytes that are no valid UTF-8, one escape each: a lone C1 byte, a cut sequence, an
      // overlong ESC, an encoded surrogate, a lead byte beyond U+10FFFF.
      {"\x9b"
       "2J",
       "\\x9b2J"},
      {"下\xE8\xBD", "下\\xe8\\xbd"},
      {"\xC0\x9B", "\\xc0\\x9b"},
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"\xF5\x80\x80\x80", "\\xf5\\x80\\x80\\x80"},
      // Bidirectional overrides and isolates reorder what follows; marks do not.
      {"abc\xE2\x80\xAEgpj.exe", "abc\\u202egpj.exe"},
      {"\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9", "\\u202a\\u2066\\u2069"},
      {"\xE2\x80\x8F", "\xE2\x80\x8F"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(views::EscapeForTerminal(c.in), c.out) << c.out;
  }
}

}  // namespace
