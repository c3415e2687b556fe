#include "utils/system/command_line.h"

namespace Utils {

namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string QuoteCommandLineArgument(const std::string& value) {
  if (value.empty()) return "\"\"";
  if (value.find_first_of(" \t\"") == std::string::npos) return value;

  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : value) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // The run before a quote is doubled and the quote itself escaped.
      quoted.append(backslashes * 2 + 1, '\\');
      quoted += '"';
    } else {
      quoted.append(backslashes, '\\');
      quoted += c;
    }
    backslashes = 0;
  }
  quoted.append(backslashes * 2, '\\');  // the run before the closing quote is doubled too
  quoted += '"';
  return quoted;
}

std::vector<std::string> SplitCommandLine(const std::string& text) {
  std::vector<std::string> arguments;
  const size_t size = text.size();
  size_t at = 0;
  for (;;) {
    while (at < size && IsSeparator(text[at])) ++at;
    if (at >= size) break;

    std::string argument;
    bool quoted = false;
    while (at < size) {
      const char c = text[at];
      if (!quoted && IsSeparator(c)) break;
      if (c == '\\') {
        size_t run = 0;
        while (at < size && text[at] == '\\') {
          ++run;
          ++at;
        }
        if (at < size && text[at] == '"') {
          argument.append(run / 2, '\\');
          if (run % 2 == 1) {
            argument += '"';
            ++at;
          }
          // With an even run the quote is handled below as a mode switch.
        } else {
          argument.append(run, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && at + 1 < size && text[at + 1] == '"') {
          argument += '"';
          at += 2;
        } else {
          quoted = !quoted;
          ++at;
        }
        continue;
      }
      argument += c;
      ++at;
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace Utils
