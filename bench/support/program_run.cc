/*
 * Spawns a benchmark's program with the extra environment in front and its output silenced, then
 * waits for it to collect wall time and the child's rusage.
 */
#include "bench/support/program_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "platform/spawn.h"

extern char** environ;

namespace bench_support {
ProgramRun RunProgram(std::vector<std::string> args, const std::vector<std::string>& extraEnv) {
  std::vector<std::string> environment(extraEnv);
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  std::vector<char*> argv = platform::NullTerminatedPointers(args);
  std::vector<char*> envp = platform::NullTerminatedPointers(environment);
  ProgramRun run;
  platform::SpawnFileActions actions;
  // When the file actions cannot be set up, the run comes back unstarted with exitCode -1.
  if (!actions.ok() || posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null",
                                                        O_WRONLY, 0) != 0) {
    return run;
  }
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv.data(), envp.data()) != 0) {
    return run;
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // wait4 fills in the child's rusage; ru_maxrss is in kilobytes on Linux.
  run.peakRssKib = usage.ru_maxrss;
  // e.g. a child killed by SIGKILL (9) gives 137.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace bench_support
