/*
 * Starts test child processes with posix_spawn and no shell. RunProcess waits for the child and
 * captures its merged output through a pipe, while SpawnLogged leaves it running with output
 * appended to a log file. StopProcess ends such a child with SIGTERM, then SIGKILL after a
 * deadline, and reaps it. Each wait status becomes one exit code, which is 128 plus the signal
 * number when a signal ended the child.
 */
#include "support/run_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/fd_io.h"
#include "platform/spawn.h"

extern char** environ;

namespace testing_support {
namespace {

// The part before the first '='. A bare "NAME" has no '=', so find gives npos and the whole entry
// is the name.
std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// Copies the current environment minus every variable named by a change, then appends only the
// changes that hold '='. So {"PATH=/x", "HOME"} replaces PATH and drops HOME, because a bare name
// removes the variable without adding anything back.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    bool replaced = false;
    for (const std::string& change : changes) replaced = replaced || NameOf(change) == NameOf(*e);
    if (!replaced) merged.emplace_back(*e);
  }
  for (const std::string& change : changes) {
    if (change.find('=') != std::string::npos) merged.push_back(change);
  }
  return merged;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment) {
  ProcessResult result;
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of the child except through the dup2 onto descriptors 1 and
  // 2, so the read end reaches EOF once every writer has closed.
  if (argv.empty() || pipe2(fds, O_CLOEXEC) != 0) return result;
  platform::SpawnFileActions actions;
  if (!actions.ok() || posix_spawn_file_actions_adddup2(actions.get(), fds[1], 1) != 0 ||
      posix_spawn_file_actions_adddup2(actions.get(), fds[1], 2) != 0) {
    close(fds[0]);
    close(fds[1]);
    return result;
  }
  std::vector<std::string> args = argv;
  std::vector<std::string> env = MergedEnvironment(environment);
  std::vector<char*> argp = platform::NullTerminatedPointers(args);
  std::vector<char*> envp = platform::NullTerminatedPointers(env);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, args[0].c_str(), actions.get(), nullptr, argp.data(), envp.data());
  // The parent's write end must close before reading, or ReadAll would never see EOF.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    result.output = std::strerror(spawned);
    return result;
  }
  platform::ReadAll(fds[0], result.output);  // a read error ends the output like EOF
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // For example, a child ended by SIGKILL (9) gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

pid_t SpawnLogged(const std::vector<std::string>& argv, const std::string& logFile) {
  std::vector<std::string> args = argv;
  std::vector<char*> pointers = platform::NullTerminatedPointers(args);
  platform::SpawnFileActions actions;
  if (!actions.ok() ||
      posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) !=
          0 ||
      posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, logFile.c_str(),
                                       O_WRONLY | O_CREAT | O_APPEND, 0600) != 0 ||
      posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO) != 0) {
    return -1;
  }
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, pointers[0], actions.get(), nullptr, pointers.data(), environ);
  return spawned == 0 ? pid : -1;
}

int StopProcess(pid_t pid, std::chrono::milliseconds limit) {
  kill(pid, SIGTERM);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  // A child that ended by neither exit nor signal gives -1, as when it never started.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace testing_support
