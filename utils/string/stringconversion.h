// Text conversions. Narrow strings are UTF-8 throughout (the "ANSI" forms are UTF-8 on this
// platform); wide strings are UTF-16. Every conversion stops at an embedded NUL and replaces
// what cannot be converted (invalid UTF-8, lone surrogates) with U+FFFD.
#pragma once

#include <cstdint>
#include <string>

namespace Utils {

std::string WideToAnsi(const std::u16string& wide);
std::string WideToUtf8(const std::u16string& wide);
std::u16string AnsiToWide(const std::string& ansi);
std::u16string Utf8ToWide(const std::string& utf8);
// Both go through UTF-16, as the separate steps do.
std::string AnsiToUtf8(const std::string& ansi);
std::string Utf8ToAnsi(const std::string& utf8);

}  // namespace Utils

// "<code in unsigned decimal>,<system text>" for an errno value. Every error entry that
// describes a failed system call ends with "\n" and this text.
std::string SystemErrorToString(uint32_t code);
