/*
 * Converts between UTF-8 and UTF-16 by decoding one code point at a time and re-encoding it,
 * writing U+FFFD for anything ill-formed; the ANSI forms are plain aliases of the UTF-8 ones.
 */
#include "utils/string/stringconversion.h"

#include <string.h>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Encodes one code point in one to four bytes; U+00E9 gives 0xC0 | 0x03 = 0xC3, then 0x80 | 0x29 =
// 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    // For U+1F600: 0x1F600 - 0x10000 = 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and the
    // low one is 0xDC00 + 0x200 = 0xDE00.
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// Decodes one code point at `i`, advancing `i`. An ill-formed sequence yields U+FFFD and
// consumes its maximal well-formed prefix (at least one byte), as Unicode recommends.
char32_t DecodeUtf8(const std::string& s, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int length = 0;
  char32_t cp = 0;
  // These bound the second byte; they are narrowed below for lead bytes whose sequences would
  // otherwise be overlong or go past U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++i;
    return kReplacement;
  }
  size_t k = i + 1;
  for (int n = 1; n < length; ++n, ++k) {
    // A NUL byte ends the sequence just as the end of the text does, matching the callers, which
    // stop at NUL.
    if (k >= s.size() || byte(k) == 0) {
      i = k;
      return kReplacement;
    }
    const unsigned char b = byte(k);
    const unsigned char low = n == 1 ? lo : 0x80;
    const unsigned char high = n == 1 ? hi : 0xBF;
    if (b < low || b > high) {
      // Only the lead byte and the valid continuations are consumed: E0 80 consumes E0 alone, and
      // 80 then decodes as its own replacement.
      i = k;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i = k;
  return cp;
}

}  // namespace

namespace Utils {

std::u16string Utf8ToWide(const std::string& utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size() && utf8[i] != '\0') AppendUtf16(out, DecodeUtf8(utf8, i));
  return out;
}

std::string WideToUtf8(const std::u16string& wide) {
  std::string out;
  // Each UTF-16 unit gives at most three bytes; a surrogate pair gives four bytes from two units.
  out.reserve(wide.size() * 3);
  for (size_t i = 0; i < wide.size() && wide[i] != u'\0'; ++i) {
    const char16_t unit = wide[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        AppendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (wide[i + 1] - 0xDC00));
        ++i;
      } else {
        AppendUtf8(out, kReplacement);
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

std::string WideToAnsi(const std::u16string& wide) { return WideToUtf8(wide); }
std::u16string AnsiToWide(const std::string& ansi) { return Utf8ToWide(ansi); }
std::string AnsiToUtf8(const std::string& ansi) { return WideToUtf8(AnsiToWide(ansi)); }
std::string Utf8ToAnsi(const std::string& utf8) { return WideToAnsi(Utf8ToWide(utf8)); }

}  // namespace Utils

std::string SystemErrorToString(uint32_t code) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not live in `buffer`.
  const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
  // A null text from strerror_r is replaced by an empty one, so the result is then just the code
  // and a comma.
  return std::to_string(code) + "," + Utils::AnsiToUtf8(text != nullptr ? text : "");
}
