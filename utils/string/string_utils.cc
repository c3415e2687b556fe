/*
 * Replaces every occurrence of a text in place, and decodes percent-escaped bytes.
 */
#include "utils/string/string_utils.h"

namespace Utils {

std::string ReplaceAll(std::string& text, const std::string& search,
                       const std::string& replacement) {
  if (search.empty()) return text;  // an empty search text would match everywhere forever
  size_t at = 0;
  while ((at = text.find(search, at)) != std::string::npos) {
    text.replace(at, search.size(), replacement);
    at += replacement.size();  // never search inside what was just inserted
  }
  return text;
}

namespace {

// Gives the value of one hexadecimal digit in either case, or -1 so the caller can tell a
// non-digit apart from the digit 0.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string PercentDecode(const std::string& text, bool plusIsSpace) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      // For "%2F": 2 * 16 + 15 = 47, the byte '/'; the two digits are then skipped.
      decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      // A lone "%" or "%G1" ends up here and is copied byte by byte.
      decoded += plusIsSpace && text[i] == '+' ? ' ' : text[i];
    }
  }
  return decoded;
}

}  // namespace Utils
