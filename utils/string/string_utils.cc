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

}  // namespace Utils
