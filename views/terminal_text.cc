#include "views/terminal_text.h"

#include <cstdint>
#include <cstdio>

namespace views {
namespace {

// Length of the valid UTF-8 sequence that starts at `at` and its code point, or 0 when the bytes
// there are no valid sequence (stray continuation byte, overlong form, surrogate, beyond
// U+10FFFF, cut short).
size_t DecodeUtf8(const std::string& text, size_t at, uint32_t& codePoint) {
  const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  uint32_t minimum = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    minimum = 0x80;
    codePoint = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    minimum = 0x800;
    codePoint = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    minimum = 0x10000;
    codePoint = lead & 0x07u;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Example: E4 B8 AD gives 4, then 0x138, then 0x4E2D, which passes the 0x800 minimum for three
    // bytes.
    codePoint = (codePoint << 6) | (byte(at + i) & 0x3Fu);
  }
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    return 0;
  }
  return length;
}

bool IsReorderingControl(uint32_t codePoint) {
  return (codePoint >= 0x202A && codePoint <= 0x202E) ||
         (codePoint >= 0x2066 && codePoint <= 0x2069);
}

std::string Hex(const char* format, unsigned value) {
  char buffer[16];
  snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

}  // namespace

std::string EscapeForTerminal(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    uint32_t codePoint = 0;
    const size_t length = DecodeUtf8(text, at, codePoint);
    if (length == 0 || codePoint < 0x20 || codePoint == 0x7F) {
      out += Hex("\\x%02x", static_cast<unsigned char>(text[at]));
      // Only one byte is consumed, so decoding resumes at the next byte, and a valid sequence
      // after a bad byte is still copied.
      ++at;
      continue;
    }
    if ((codePoint >= 0x80 && codePoint <= 0x9F) || IsReorderingControl(codePoint)) {
      // C1 code points arrive as two-byte sequences, so they are escaped by code point rather than
      // byte by byte.
      out += Hex("\\u%04x", codePoint);
    } else {
      out.append(text, at, length);
    }
    at += length;
  }
  return out;
}

}  // namespace views
