#include "utils/log/log_excerpt.h"

std::string LogExcerpt(const std::string& text) {
  if (text.size() <= kLogExcerptBytes) return text;
  // text[end] is the first byte left out. While it continues a UTF-8 sequence (10xxxxxx), the
  // cut would split that sequence: move the cut back to the sequence's lead byte (at most three
  // steps; beyond that the text is not UTF-8 and is cut where it is).
  size_t end = kLogExcerptBytes;
  for (int step = 0; step < 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++step) {
    --end;
  }
  if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end = kLogExcerptBytes;
  return text.substr(0, end) + " ...(" + std::to_string(text.size()) + " bytes)";
}
