#pragma once

#include <string>

namespace Utils {

// Replaces every occurrence of `search` (not empty) in `text`, continuing after each inserted
// replacement so a replacement is never searched again. Changes `text` and returns it.
std::string ReplaceAll(std::string& text, const std::string& search,
                       const std::string& replacement);

}  // namespace Utils
