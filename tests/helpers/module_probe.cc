// Reports what the running program learns about itself, as JSON lines of hex texts, into the
// file named by VELKORA_CHILD_REPORT: the module path, the name with and without extension, and
// its own product version. Tests copy it under other names and run it.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "utils/system/module.h"
#include "utils/system/version_info.h"

namespace {

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

std::string Line(const char* key, const std::string& value) {
  return std::string("{\"key\":\"") + key + "\",\"hex\":\"" + Hex(value) + "\"}\n";
}

}  // namespace

int main() {
  const char* path = getenv("VELKORA_CHILD_REPORT");
  if (path == nullptr || *path == '\0') return 2;
  const std::string report =
      Line("path", Utils::GetModulePath()) + Line("name", Utils::GetModuleName(true)) +
      Line("stem", Utils::GetModuleName(false)) + Line("version", Utils::GetSelfVersion());
  FILE* out = fopen(path, "we");
  if (out == nullptr) return 3;
  fwrite(report.data(), 1, report.size(), out);
  return fclose(out) == 0 ? 0 : 4;
}
