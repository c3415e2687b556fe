#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
  int exitCode = -1;   // the exit status, 128 + signal when killed, -1 when it did not start
  std::string output;  // standard output and standard error together
};

// Runs argv[0] (a path) with `argv`, no shell, the test's environment plus `environment`
// ("NAME=VALUE" entries that add or replace; "NAME" alone removes), and waits for it.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment = {});

}  // namespace testing_support
