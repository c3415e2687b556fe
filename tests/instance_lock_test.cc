// The single-instance lock across processes: children made with fork() take the lock the way
// a second installer would, so the kernel's lock semantics are what is tested.
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/planted_files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using platform::InstanceLock;
using testing_support::ScopedTempDir;

// Restores one environment variable when the test ends.
using testing_support::ScopedEnv;

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (fds[0] >= 0) close(fds[0]);
    fds[0] = -1;
  }
  void CloseWrite() {
    if (fds[1] >= 0) close(fds[1]);
    fds[1] = -1;
  }
};

// A child process that waits at `gate` (until every write end is closed), takes the lock,
// writes its state as one byte to `results`, and keeps the lock until `release` closes.
pid_t SpawnContender(const std::string& name, Pipe& gate, Pipe& results, Pipe& release) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child keeps only its own ends, so the parent's closes reach it as end of input.
  close(gate.fds[1]);
  close(release.fds[1]);
  close(results.fds[0]);
  char byte;
  while (read(gate.fds[0], &byte, 1) > 0) {
  }
  InstanceLock lock(name);
  byte = static_cast<char>('0' + lock.state());
  if (write(results.fds[1], &byte, 1) != 1) _exit(2);
  while (read(release.fds[0], &byte, 1) > 0) {
  }
  _exit(0);
}

// Runs `count` contenders released at the same moment and returns their states.
std::string RaceContenders(const std::string& name, int count) {
  Pipe gate, results, release;
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    children.push_back(SpawnContender(name, gate, results, release));
  }
  results.CloseWrite();
  gate.CloseWrite();  // all of them start now
  std::string states;
  char byte;
  while (states.size() < static_cast<size_t>(count) && read(results.fds[0], &byte, 1) == 1) {
    states += byte;
  }
  release.CloseWrite();
  for (pid_t child : children) {
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  return states;
}

int Count(const std::string& states, InstanceLock::State state) {
  int n = 0;
  for (char c : states) n += c == '0' + state;
  return n;
}

TEST(InstanceLock, HeldInRuntimeFolderAndCloseOnExec) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  ASSERT_NE(runtime, nullptr);
  InstanceLock lock("Velkora_Installer_Zqm");
  ASSERT_EQ(lock.state(), InstanceLock::kHeld);
  EXPECT_EQ(lock.path(), std::string(runtime) + "/Velkora_Installer_Zqm.lock");
  struct stat info {};
  ASSERT_EQ(stat(lock.path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_GE(lock.fd(), 0);
  EXPECT_NE(fcntl(lock.fd(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST(InstanceLock, SecondProcessSeesTheHolderUntilItEnds) {
  const std::string name = "lock_second_process";
  {
    InstanceLock mine(name);
    ASSERT_EQ(mine.state(), InstanceLock::kHeld);
    EXPECT_EQ(RaceContenders(name, 1), std::string(1, '0' + InstanceLock::kHeldElsewhere));
  }
  // Released with the descriptor: the next process takes it.
  EXPECT_EQ(RaceContenders(name, 1), std::string(1, '0' + InstanceLock::kHeld));
}

TEST(InstanceLock, KilledHolderReleasesTheLock) {
  const std::string name = "lock_killed_holder";
  Pipe gate, results, release;
  const pid_t holder = SpawnContender(name, gate, results, release);
  gate.CloseWrite();
  results.CloseWrite();
  char byte = 0;
  ASSERT_EQ(read(results.fds[0], &byte, 1), 1);
  ASSERT_EQ(byte, '0' + InstanceLock::kHeld);
  EXPECT_EQ(InstanceLock(name).state(), InstanceLock::kHeldElsewhere);
  ASSERT_EQ(kill(holder, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  EXPECT_EQ(InstanceLock(name).state(), InstanceLock::kHeld);
}

TEST(InstanceLock, TwentySimultaneousStartsLeaveOneHolder) {
  for (int round = 0; round < 5; ++round) {
    const std::string states = RaceContenders("lock_twenty_" + std::to_string(round), 20);
    ASSERT_EQ(states.size(), 20u);
    EXPECT_EQ(Count(states, InstanceLock::kHeld), 1) << states;
    EXPECT_EQ(Count(states, InstanceLock::kHeldElsewhere), 19) << states;
  }
}

TEST(InstanceLock, WithoutRuntimeFolderUsesPerUserFileInTemporaryFolder) {
  ScopedTempDir tmp;
  ScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
  ScopedEnv tmpVar("TMP", tmp.path().c_str());
  InstanceLock lock("lock_tmp");
  ASSERT_EQ(lock.state(), InstanceLock::kHeld);
  EXPECT_EQ(lock.path(), tmp.path() + "/lock_tmp-" + std::to_string(geteuid()) + ".lock");
  EXPECT_EQ(RaceContenders("lock_tmp", 1), std::string(1, '0' + InstanceLock::kHeldElsewhere));
}

TEST(InstanceLock, PlantedFilesAreNotUsed) {
  ScopedTempDir runtime, tmp;
  ScopedEnv runtimeVar("XDG_RUNTIME_DIR", runtime.path().c_str());
  ScopedEnv tmpVar("TMP", tmp.path().c_str());
  const std::string fallback = tmp.path() + "/lock_planted-" + std::to_string(geteuid()) + ".lock";

  // A link in place of the lock file is not followed: the fallback file is locked instead and
  // the link's target stays as it was.
  const std::string target = runtime.Join("target");
  testing_support::WriteFile(target, "x");
  ASSERT_EQ(symlink(target.c_str(), runtime.Join("lock_planted.lock").c_str()), 0);
  {
    InstanceLock lock("lock_planted");
    EXPECT_EQ(lock.state(), InstanceLock::kHeld);
    EXPECT_EQ(lock.path(), fallback);
  }

  // A file of another user is not trusted either; with both places unusable the installer runs
  // as if it were alone.
  if (geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  testing_support::WriteFile(fallback, "");
  ASSERT_EQ(chown(fallback.c_str(), 65534, 65534), 0);
  InstanceLock lock("lock_planted");
  EXPECT_EQ(lock.state(), InstanceLock::kUnavailable);
  EXPECT_FALSE(lock.AnotherInstanceRunning());
  EXPECT_EQ(lock.fd(), -1);
}

TEST(InstanceLock, NoPlantedKindOfFileInTheTemporaryFolderIsLockedOrChanged) {
  for (const testing_support::PlantedCase& c : testing_support::PlantedCases()) {
    SCOPED_TRACE(c.label);
    ScopedTempDir tmp, home;
    ScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv tmpVar("TMP", tmp.path().c_str());
    const std::string victim = home.Join("victim");
    testing_support::WriteFile(victim, "x");
    const std::string path = tmp.path() + "/lock_kinds-" + std::to_string(geteuid()) + ".lock";
    if (!testing_support::Plant(c.kind, path, victim)) continue;  // needs root
    const std::string before = testing_support::DescribePath(path);
    InstanceLock lock("lock_kinds");
    EXPECT_EQ(lock.state(), InstanceLock::kUnavailable);
    EXPECT_EQ(lock.fd(), -1);
    EXPECT_EQ(testing_support::DescribePath(path), before);
    EXPECT_EQ(testing_support::ReadFile(victim), "x");
  }
}

}  // namespace
