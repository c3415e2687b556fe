#include "utils/log/log.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/fd_io.h"
#include "platform/owned_file.h"
#include "platform/temp_folder.h"

namespace {

// Serialises rotation and appends, so that entries of the two threads never interleave.
std::mutex& LogMutex() {
  static std::mutex mutex;
  return mutex;
}

bool g_bRotationPending = true;  // guarded by LogMutex()

std::string FormatLocalTime() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  localtime_r(&now.tv_sec, &local);
  char text[64];
  snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
           local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
           static_cast<int>(now.tv_nsec / 1000000));
  return text;
}

std::string_view BaseName(std::string_view path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Renames without ever replacing an existing target.
void RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno == EINVAL || errno == ENOSYS) {  // file system without RENAME_NOREPLACE
    if (link(from.c_str(), to.c_str()) == 0) unlink(from.c_str());
  }
}

// Appends to `path` only when it is (or is made as) a private file of ours. -1 when it cannot be
// opened; -2 when something that is not ours stands there, which is never touched.
int AppendOwned(const std::string& path, const std::string& entry) {
  if (platform::CheckOwnedName(path) == platform::NameState::kRefused) return -2;
  const int fd = platform::OpenOwnedFile(path, O_WRONLY | O_APPEND | O_CREAT);
  if (fd < 0) return errno == EPERM || errno == ELOOP || errno == ENXIO ? -2 : -1;
  platform::WriteAll(fd, entry);  // write errors are not reported
  close(fd);
  return 0;
}

std::string OldNameFor(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name + "_old" : name.substr(0, dot) + "_old" + name.substr(dot);
}

// The log's file names and where they live; guarded by LogMutex(). The shared folder's names
// are g_strLogFile and g_strOldLogFile; once anything there is not ours, the process logs to
// the same names in its private folder instead, for the rest of its life.
std::string g_strLogName = "velkora_installer.log";
bool g_bPrivateFolder = false;

std::string PrivateFolder() { return g_strLogDir + "velkora-" + std::to_string(geteuid()); }

std::string ActiveFolder() { return g_bPrivateFolder ? PrivateFolder() + "/" : g_strLogDir; }

void SetNamesLocked(const std::string& dir, const std::string& name) {
  g_strLogDir = dir;
  if (g_strLogDir.empty() || g_strLogDir.back() != '/') g_strLogDir += '/';
  g_strLogName = name;
  g_strLogFile = g_strLogDir + name;
  g_strOldLogFile = g_strLogDir + OldNameFor(name);
  g_bPrivateFolder = false;
  g_bRotationPending = true;
}

// First entry of the process: choose the folder, then move the previous log aside there. A
// shared folder whose log names hold anything but our own private files is left alone.
void RotateLocked() {
  using platform::NameState;
  if (platform::CheckOwnedName(g_strLogFile) == NameState::kRefused ||
      platform::CheckOwnedName(g_strOldLogFile) == NameState::kRefused) {
    g_bPrivateFolder = true;
  }
  const std::string folder = ActiveFolder();
  const std::string current = folder + g_strLogName;
  if (g_bPrivateFolder && !platform::EnsurePrivateFolder(PrivateFolder())) return;
  if (platform::CheckOwnedName(current) == NameState::kOwned) {
    RenameNoReplace(current, folder + OldNameFor(g_strLogName));
  }
}

}  // namespace

std::string g_strLogDir = platform::TempFolder();
std::string g_strLogFile = g_strLogDir + "velkora_installer.log";
std::string g_strOldLogFile = g_strLogDir + "velkora_installer_old.log";
const std::string g_strDebugFlagFile = "/velkoraDesktopErrorLogFlag.debug";
std::string g_strDesktopErrorLog;
std::atomic<bool> g_bDesktopErrorLog{false};

int LogMessage(int level, const char* sourceFile, const char* scope, int line,
               std::initializer_list<std::string_view> pieces) {
  const int savedErrno = errno;  // logging must not disturb the caller's last error
  std::lock_guard<std::mutex> lock(LogMutex());
  if (g_bRotationPending) {
    g_bRotationPending = false;
    RotateLocked();
  }
  const std::string time = FormatLocalTime();
  const std::string_view file = BaseName(sourceFile != nullptr ? sourceFile : "");
  mkdir(g_strLogDir.c_str(), 0700);

  std::string message = level == LOG_LEVEL_ERROR ? "ERROR:" : "INFO:";
  for (std::string_view piece : pieces) {
    if (piece.empty()) break;
    message.append(piece);
  }
  std::string entry;
  entry.reserve(message.size() + 96);
  entry.append("[TIME:").append(time).append("] | FILE:").append(file).append("-");
  entry.append(scope != nullptr ? scope : "").append("-(").append(std::to_string(line));
  entry.append(") | OUT:").append(message).append("\n");

  int appended = -1;
  if (!g_bPrivateFolder) {
    appended = AppendOwned(g_strLogFile, entry);
    // Something not ours took the name since the last entry: go private from here on.
    if (appended == -2) g_bPrivateFolder = true;
  }
  if (g_bPrivateFolder) {
    appended = platform::EnsurePrivateFolder(PrivateFolder())
                   ? AppendOwned(ActiveFolder() + g_strLogName, entry)
                   : -1;
  }
  int result = 0;
  if (appended != 0) {
    result = -2;
  } else if (level == LOG_LEVEL_ERROR && g_bDesktopErrorLog.load()) {
    AppendOwned(g_strDesktopErrorLog, entry);  // failures here are ignored
  }
  errno = savedErrno;
  return result;
}

std::string LogCurrentFilePath() {
  std::lock_guard<std::mutex> lock(LogMutex());
  return ActiveFolder() + g_strLogName;
}

std::string LogOldFilePath() {
  std::lock_guard<std::mutex> lock(LogMutex());
  return ActiveFolder() + OldNameFor(g_strLogName);
}

void LogUseFileName(const std::string& name) {
  std::lock_guard<std::mutex> lock(LogMutex());
  SetNamesLocked(g_strLogDir, name);
}

void LogEnableDesktopCopy(const std::string& path) {
  std::lock_guard<std::mutex> lock(LogMutex());
  g_strDesktopErrorLog = path;
  g_bDesktopErrorLog.store(true);
}

void ResetLogForTesting(const std::string& dir) {
  std::lock_guard<std::mutex> lock(LogMutex());
  SetNamesLocked(dir, "velkora_installer.log");
  g_strDesktopErrorLog.clear();
  g_bDesktopErrorLog.store(false);
}

namespace logging_internal {

std::string ScopeName(const char* prettyFunction, const char* func) {
  const std::string_view pretty = prettyFunction;
  const std::string_view name = func;
  // Find "<name>(" and walk back over the qualifying names ("Services::", "Utils::").
  size_t at = pretty.find(std::string(name) + "(");
  while (at != std::string_view::npos && at > 0) {
    const char before = pretty[at - 1];
    if (before == ' ' || before == ':' || before == '*' || before == '&') break;
    at = pretty.find(std::string(name) + "(", at + 1);
  }
  if (at == std::string_view::npos) return std::string(name);
  size_t begin = at;
  while (begin > 0) {
    const char c = pretty[begin - 1];
    if (c == ' ' || c == '*' || c == '&' || c == '(') break;
    --begin;
  }
  std::string scope(pretty.substr(begin, at - begin + name.size()));
  // Helpers in unnamed namespaces log under their own names.
  const std::string anonymous = "{anonymous}::";
  for (size_t cut; (cut = scope.find(anonymous)) != std::string::npos;)
    scope.erase(cut, anonymous.size());
  return scope;
}

}  // namespace logging_internal
