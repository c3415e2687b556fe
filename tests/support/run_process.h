#pragma once

#include <sys/types.h>

#include <chrono>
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

// Starts argv[0] (a path) with `argv` in the background, no shell, standard input from
// /dev/null, standard output and error appended to `logFile`. The pid, or -1 when it did not start.
pid_t SpawnLogged(const std::vector<std::string>& argv, const std::string& logFile);

// Ends a process started by SpawnLogged: SIGTERM, and SIGKILL when it has not ended within
// `limit`. Its exit status (128 + signal when killed).
int StopProcess(pid_t pid, std::chrono::milliseconds limit);

}  // namespace testing_support
