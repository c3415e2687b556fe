#include "utils/string/string_utils.h"

#include <gtest/gtest.h>

namespace {

TEST(ReplaceAll, ReplacesEveryOccurrenceInPlaceAndReturnsTheText) {
  struct Case {
    std::string text, search, replacement, expected;
  };
  const Case cases[] = {
      {"AA:BB:CC", ":", "-", "AA-BB-CC"},
      // Replacements are never searched again: no endless growth.
      {"aaa", "a", "aa", "aaaaaa"},
      {"abab", "ab", "b", "bb"},
      {"x::y", "::", ":", "x:y"},
      {"no match", ":", "-", "no match"},
      {"", ":", "-", ""},
      {"remove:all:", ":", "", "removeall"},
      {"2023-01-02 10:20:30", ":", "-", "2023-01-02 10-20-30"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    const std::string returned = Utils::ReplaceAll(text, c.search, c.replacement);
    EXPECT_EQ(returned, c.expected) << c.text;
    EXPECT_EQ(text, c.expected) << c.text;
  }
}

TEST(ReplaceAll, EmptySearchTextChangesNothing) {
  std::string text = "abc";
  EXPECT_EQ(Utils::ReplaceAll(text, "", "-"), "abc");
  EXPECT_EQ(text, "abc");
}

}  // namespace
