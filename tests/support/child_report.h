// Reading what the helper programs in tests/helpers report about themselves.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/scoped_env.h"  // ScopedEnv, used with these helpers

namespace testing_support {

// build/bin/velkora_test_child and build/bin/velkora_module_probe.
std::string TestChildPath();
std::string ModuleProbePath();

struct ChildReport {
  int pid = 0;
  int sid = 0;
  int pgid = 0;
  std::vector<std::string> argv;
  std::vector<std::pair<int, std::string>> descriptors;  // number, target
  std::map<std::string, std::string> values;             // module_probe: key, text
};

// Parses the JSON lines the helpers write. False when the file is missing or malformed.
bool ReadChildReport(const std::string& path, ChildReport& report);

// Waits (bounded) for `path` to appear; true when it did.
bool WaitForFile(const std::string& path, int timeoutMs = 10000);

// Copies a file and makes the copy executable (0755).
void CopyExecutable(const std::string& from, const std::string& to);

}  // namespace testing_support
