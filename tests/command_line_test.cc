#include "utils/system/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

TEST(QuoteCommandLineArgument, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string value, expected;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"C:\\dir\\file.exe", "C:\\dir\\file.exe"},  // backslashes alone stay as they are
      {"trailing\\", "trailing\\"},
      {"with space", "\"with space\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"q\"", "\"q\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},  // the run before a quote is doubled, plus one
      {"dir with space\\", "\"dir with space\\\\\""},  // the run before the closing quote too
      {"x \\\\", "\"x \\\\\\\\\""},
      {"mid\\dle space", "\"mid\\dle space\""},  // a run not before a quote is left alone
      {"", "\"\""},                              // kept as an argument of its own
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utils::QuoteCommandLineArgument(c.value), c.expected) << c.value;
  }
}

TEST(SplitCommandLine, FollowsTheWindowsRules) {
  struct Case {
    std::string text;
    Args expected;
  };
  const Case cases[] = {
      {"", {}},
      {" \t ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"  lead and trail  ", {"lead", "and", "trail"}},
      {"\"a b\" c", {"a b", "c"}},
      {"ab\"c d\"ef", {"abc def"}},  // quotes may open and close inside an argument
      {"\"\"", {""}},
      {"a \"\" b", {"a", "", "b"}},
      {"\"unterminated quote", {"unterminated quote"}},
      {"a\\b c\\\\d", {"a\\b", "c\\\\d"}},  // backslashes not before a quote are literal
      {"a\\\"b", {"a\"b"}},                 // 2n+1 backslashes: n and a literal quote
      {"a\\\\\"b c\"", {"a\\b c"}},         // 2n backslashes: n, then the quote switches
      {"a\\\\\\\\\"b\"", {"a\\\\b"}},
      {"\"a\"\"b\"", {"a\"b"}},    // two quotes inside quotes: one literal quote
      {"\"a\"\" b\"", {"a\" b"}},  // ... and the quoted mode goes on
      {"--uuid= --x", {"--uuid=", "--x"}},
      {"--config-path=\"/tmp/a b/c.json\"", {"--config-path=/tmp/a b/c.json"}},
      {"new\nline", {"new\nline"}},  // only spaces and tabs separate
      {"trail\\", {"trail\\"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utils::SplitCommandLine(c.text), c.expected) << c.text;
  }
}

// The full installer's command line: a leading space, then each quoted value after a space.
TEST(SplitCommandLine, InvertsTheQuotingForNastyValues) {
  const Args values = {
      "plain",
      "",
      "with space",
      "  ",
      "\t",
      "\"",
      "\"\"",
      "\\",
      "\\\\",
      "a\\",
      "a b\\",
      "a b\\\\",
      "\\\"",
      "\\\\\"",
      "a\\\"b c",
      "ends with quote\"",
      "\"starts with quote",
      "C:\\Program Files\\Velkora\\",
      "--config-path=/home/user/My Files/config.json",
      "https://example.invalid/Everything.exe?x=1&y=\"2\"",
      "中文 路径\\文件",
      "new\nline and\rreturn",
      "$HOME; rm -rf / `x` | y > z",
      "'single quotes'",
      "%PATH% ^& !x!",
  };
  std::string text;
  for (const std::string& value : values) text += " " + Utils::QuoteCommandLineArgument(value);
  EXPECT_EQ(Utils::SplitCommandLine(text), values) << text;

  // Each value alone, too: no value can turn into more or fewer arguments.
  for (const std::string& value : values) {
    EXPECT_EQ(Utils::SplitCommandLine(" " + Utils::QuoteCommandLineArgument(value)), Args{value})
        << value;
  }
}

}  // namespace
