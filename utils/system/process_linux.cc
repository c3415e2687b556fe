#include <gio/gio.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/spawn.h"
#include "utils/log/log.h"
#include "utils/log/log_errno.h"
#include "utils/string/stringconversion.h"
#include "utils/system/command_line.h"
#include "utils/system/process.h"

extern char** environ;

namespace Utils {

namespace {

using platform::SpawnAttributes;
using platform::SpawnFileActions;

// Starts `exe` with exactly `arguments` as argv, without a shell. The child gets the
// installer's environment and current folder, default signal handling and an empty signal
// mask, and no descriptor besides the standard three. `newSession` detaches it from the
// installer's terminal and process group. Returns 0 and the pid, or the errno value.
int Spawn(const std::string& exe, const std::vector<std::string>& arguments, bool newSession,
          pid_t& pid) {
  // argv strings end at their first NUL: a text holding one could not arrive as it was meant.
  if (exe.find('\0') != std::string::npos) return EINVAL;
  for (const std::string& argument : arguments) {
    if (argument.find('\0') != std::string::npos) return EINVAL;
  }
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  SpawnFileActions actions;
  SpawnAttributes attributes;
  if (!actions.ok() || !attributes.ok()) return ENOMEM;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Every descriptor the installer opens is close-on-exec already; this also covers any that a
  // library opened without the flag.
  if (posix_spawn_file_actions_addclosefrom_np(actions.get(), 3) != 0) return ENOMEM;
#endif
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  // A waited-for program gets a process group of its own: Ctrl-C in the terminal is the
  // installer's close command and must not kill the full installer, which runs to its end.
  flags |= newSession ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
  if (posix_spawnattr_setsigmask(attributes.get(), &none) != 0 ||
      posix_spawnattr_setsigdefault(attributes.get(), &all) != 0 ||
      posix_spawnattr_setflags(attributes.get(), flags) != 0) {
    return EINVAL;
  }
  // glibc reports a failed exec (missing file, no permission, E2BIG, ...) through this result
  // and reaps the child that could not exec.
  return posix_spawn(&pid, exe.c_str(), actions.get(), attributes.get(), argv.data(), environ);
}

// Exit status, 128 + signal number for a killed process, -1 when it cannot be read.
int WaitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void* ReapChild(void* pid) {
  WaitForExit(static_cast<pid_t>(reinterpret_cast<intptr_t>(pid)));
  return nullptr;
}

// The detached program is nobody's to wait for, but it is still the installer's child: a
// detached thread collects its exit status so that it never lingers as a zombie.
void ReapInBackground(pid_t pid) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  pthread_create(&thread, &attributes, ReapChild,
                 reinterpret_cast<void*>(static_cast<intptr_t>(pid)));
  pthread_attr_destroy(&attributes);
}

bool IsExecutableFile(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

// A web address stays as it is; a path (absolute or relative to the current folder) becomes a
// file URI with its special characters escaped.
std::string ToUri(const std::string& path) {
  if (!path.empty() && path[0] != '/') {
    gchar* scheme = g_uri_parse_scheme(path.c_str());
    if (scheme != nullptr) {
      g_free(scheme);
      return path;
    }
  }
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  std::string result = uri != nullptr ? uri : "";
  g_free(uri);
  g_object_unref(file);
  return result;
}

void OpenWithDefaultHandler(const std::string& path) {
  const std::string uri = ToUri(path);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error) && error != nullptr) {
    g_error_free(error);  // the result is not used, as a failed shell launch is not noticed
  }
}

}  // namespace

bool StartPrcess(const std::string& path) {
  LOG_SCOPE_ENTRY();
  printf("程序自动重启中.... \n");
  fflush(stdout);
  if (path.empty() || path.find('\0') != std::string::npos) return true;  // nothing to open

  if (IsExecutableFile(path)) {
    pid_t pid = 0;
    if (Spawn(path, {path}, /*newSession=*/true, pid) == 0) ReapInBackground(pid);
  } else {
    OpenWithDefaultHandler(path);
  }
  return true;
}

int ExecutExeAtNewProcess(const std::string& exe, const std::string& args) {
  LOG_SCOPE_ENTRY();
  std::vector<std::string> arguments{exe};
  for (std::string& argument : SplitCommandLine(args)) arguments.push_back(std::move(argument));

  pid_t pid = 0;
  // Nothing is cut to a fixed size: a text beyond the kernel's limits fails here with E2BIG.
  const int error = Spawn(exe, arguments, /*newSession=*/false, pid);
  if (error != 0) {
    // The texts are logged as C strings: a text with a NUL inside ends there.
    LOG_ERROR_CODE(error, "CreateProcessA failed, strExe:", exe.c_str(), ",strArgv:", args.c_str());
    errno = error;
    return -1;
  }
  return WaitForExit(pid);
}

}  // namespace Utils
