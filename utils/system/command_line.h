// Argument texts in the Windows command-line form: the full installer's command line is built
// with these rules, and split back into argv with their exact inverse before a program starts,
// so no value can add an argument.
#pragma once

#include <string>
#include <vector>

namespace Utils {

// One value as one argument: unchanged unless it holds a space, a tab or a double quote; then
// enclosed in double quotes, each inner quote preceded by a backslash and every run of
// backslashes before a quote or before the closing quote doubled.
std::string QuoteCommandLineArgument(const std::string& value);

// Splits an argument text into arguments by the Windows rules (the inverse of the quoting).
std::vector<std::string> SplitCommandLine(const std::string& text);

}  // namespace Utils
