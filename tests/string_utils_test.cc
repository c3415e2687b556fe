/*
 * Checks two text helpers. Utils::ReplaceAll rewrites its argument in place and returns the new
 * text, moving past each inserted replacement, so "a" to "aa" only doubles the text; an empty
 * search changes nothing. Utils::PercentDecode turns "%" plus two hex digits into that byte, keeps
 * any other "%" as text, and reads "+" as a blank only when asked.
 */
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
    // Both the returned string and the edited argument must equal the expected text.
    const std::string returned = Utils::ReplaceAll(text, c.search, c.replacement);
    EXPECT_EQ(returned, c.expected) << c.text;
    EXPECT_EQ(text, c.expected) << c.text;
  }
}

TEST(ReplaceAll, EmptySearchTextChangesNothing) {
  std::string text = "abc";
  // An empty search could match at every position; the text must come back unchanged.
  EXPECT_EQ(Utils::ReplaceAll(text, "", "-"), "abc");
  EXPECT_EQ(text, "abc");
}

TEST(PercentDecode, DecodesEscapesAndKeepsWhatIsNoEscape) {
  struct Case {
    std::string text;
    bool plusIsSpace;
    std::string expected;
  };
  const Case cases[] = {
      {"p%40ss%3Aw%2fd", false, "p@ss:w/d"},
      {"%E4%B8%AD", false, "\xE4\xB8\xAD"},
      // A "%" without two hexadecimal digits after it is text.
      {"100%", false, "100%"},
      {"%4", false, "%4"},
      {"%zz%41", false, "%zzA"},
      {"%00x", false, std::string("\0x", 2)},
      // "+" is a blank only in a form-encoded query.
      {"a+b%2B", false, "a+b+"},
      {"a+b%2B", true, "a b+"},
      {"", true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utils::PercentDecode(c.text, c.plusIsSpace), c.expected) << c.text;
  }
}

}  // namespace
