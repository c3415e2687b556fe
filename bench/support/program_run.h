// Starts a program for a benchmark and measures it: wall time and the child's own peak RSS.
#pragma once

#include <string>
#include <vector>

namespace bench_support {

struct ProgramRun {
  int exitCode = -1;    // exit status, 128 + signal when killed, -1 when it did not start
  double seconds = 0;   // wall time from the start to the end of the wait
  long peakRssKib = 0;  // the child's own peak resident set (its rusage, not ours)
};

// Runs args[0] (searched in PATH) with `args`, no shell, and waits for it. Its environment is
// `extraEnv` ("NAME=VALUE") in front of this process's, so an extra entry wins over an inherited
// one. Its standard output goes to /dev/null: the bench prints its own table there.
ProgramRun RunProgram(std::vector<std::string> args, const std::vector<std::string>& extraEnv = {});

}  // namespace bench_support
