// Argument texts in the Windows command-line form: the full installer's command line is built
// with these rules, and split back into argv with their exact inverse before a program starts,
// so no value can add an argument.
#pragma once

#include <string>
#include <vector>

namespace Utils {

// One value as one argument: unchanged unless it holds a space, a tab or a double quote; then
// enclosed in double quotes, each inner quote preceded by a backslash and every run of
// backslashes before a quote or before the closing quote doubled. The empty value is written as
// "" (two quotes): written unchanged it would vanish from the text and lose its argument.
std::string QuoteCommandLineArgument(const std::string& value);

// Splits an argument text into arguments by the rules of the Microsoft C runtime (2008 and
// later), the inverse of the quoting:
//  - spaces and tabs outside quotes separate arguments; nothing else does;
//  - a double quote switches quoted mode on or off and is not kept;
//  - 2n backslashes before a quote give n backslashes (the quote then switches the mode);
//    2n+1 backslashes before a quote give n backslashes and a literal quote;
//  - backslashes not followed by a quote are kept as they are;
//  - inside quotes, two quotes in a row give one literal quote and quoted mode goes on.
// The text holds arguments only: the first one is not treated as a program name.
std::vector<std::string> SplitCommandLine(const std::string& text);

}  // namespace Utils
