/*
 * Finds the temporary folder, makes download folders for this process in it, and removes them
 * again, either its own at the end of a run or those left by installers that no longer run. The
 * clean-up reads the owner pid back from each folder name, so the name built in MakeDownloadFolder
 * and the one parsed in OwnerPid must keep the same shape.
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/temp_folder.h"

namespace platform {

std::string TempFolder() {
  // TMP is checked before TMPDIR, and an empty value counts as unset.
  for (const char* name : {"TMP", "TMPDIR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      std::string dir = value;
      if (dir.back() != '/') dir += '/';
      return dir;
    }
  }
  return "/tmp/";
}

std::string DownloadFolderPrefix() { return "velkora-dl-"; }

std::optional<std::string> MakeDownloadFolder() {
  std::string pattern =
      TempFolder() + DownloadFolderPrefix() + std::to_string(getpid()) + "-XXXXXX";
  // mkdtemp replaces the six X characters in place and creates the folder with mode 0700, so the
  // pattern string becomes the real path.
  if (mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return pattern + "/";
}

std::optional<uint64_t> FreeDiskBytes(const std::string& path) {
  struct statvfs info {};
  if (statvfs(path.c_str(), &info) != 0) return std::nullopt;
  // Both fields are widened before multiplying so the product cannot overflow a 32-bit type.
  return static_cast<uint64_t>(info.f_bfree) * static_cast<uint64_t>(info.f_frsize);
}

namespace {

// The pid in "velkora-dl-<pid>-XXXXXX", or 0 when the name is not one of ours.
pid_t OwnerPid(const std::string& name) {
  const std::string prefix = DownloadFolderPrefix();
  if (name.compare(0, prefix.size(), prefix) != 0) return 0;
  const std::string rest = name.substr(prefix.size());
  const size_t dash = rest.find('-');
  // The part after the dash must be exactly the six characters that mkdtemp filled in. For
  // example, "velkora-dl-4321-a1B2c3" gives rest "4321-a1B2c3", dash 4 and 6 characters after it,
  // so the pid is 4321.
  if (dash == std::string::npos || dash == 0 || rest.size() - dash - 1 != 6) return 0;
  pid_t pid = 0;
  for (size_t i = 0; i < dash; ++i) {
    // The bound stops the accumulation before it can leave the range of pid_t.
    if (rest[i] < '0' || rest[i] > '9' || pid > 10000000) return 0;
    pid = pid * 10 + (rest[i] - '0');
  }
  return pid;
}

// EPERM from kill means a process with that pid exists but belongs to another user, so it still
// counts as running.
bool IsRunning(pid_t pid) { return pid == getpid() || kill(pid, 0) == 0 || errno == EPERM; }

// Removes the download folders of this user in `tempFolder` whose owner pid `remove` accepts.
template <typename Predicate>
void RemoveDownloadFolders(const std::string& tempFolder, Predicate remove) {
  DIR* dir = opendir(tempFolder.c_str());
  if (dir == nullptr) return;
  const int dirFd = dirfd(dir);
  while (struct dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const pid_t owner = OwnerPid(name);
    // An owner of 0 marks a name that is not a download folder.
    if (owner <= 0 || !remove(owner)) continue;
    struct stat info {};
    // Only real folders of this user: never follow a link, never touch another user's files.
    if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != geteuid()) {
      continue;
    }
    std::error_code ignored;
    std::filesystem::remove_all(tempFolder + "/" + name, ignored);
  }
  closedir(dir);
}

}  // namespace

void RemoveStaleDownloadFolders(const std::string& tempFolder) {
  RemoveDownloadFolders(tempFolder, [](pid_t owner) { return !IsRunning(owner); });
}

void RemoveOwnDownloadFolders(const std::string& tempFolder) {
  const pid_t self = getpid();
  RemoveDownloadFolders(tempFolder, [self](pid_t owner) { return owner == self; });
}

}  // namespace platform
