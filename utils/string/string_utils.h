#pragma once

#include <string>

namespace Utils {

// Replaces every occurrence of `search` (not empty) in `text`, continuing after each inserted
// replacement so a replacement is never searched again. Changes `text` and returns it.
std::string ReplaceAll(std::string& text, const std::string& search,
                       const std::string& replacement);

// "%XX" becomes the byte XX; a "%" not followed by two hexadecimal digits stays as it is. With
// `plusIsSpace` (a query string's form encoding) "+" becomes a blank.
std::string PercentDecode(const std::string& text, bool plusIsSpace = false);

}  // namespace Utils
