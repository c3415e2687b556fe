#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/instance_lock.h"
#include "platform/owned_file.h"
#include "platform/temp_folder.h"
#include "platform/xdg.h"

// Nothing here writes to the log: the first entry of a process moves the previous log aside,
// and a second installer must leave the running one's log alone.

namespace platform {
namespace {

// Opens `path` and tries the lock once. On kHeld `fd` holds the open descriptor.
InstanceLock::State TryLock(const std::string& path, int& fd) {
  fd = -1;
  // No link is followed, so nobody can point the file at another one; created private. A file
  // that somebody else made or can write (in a shared folder) would let that user decide
  // whether we run, so only our own private regular file counts.
  const int opened = OpenOwnedFile(path, O_RDWR | O_CREAT);
  if (opened < 0) return InstanceLock::kUnavailable;
  int result;
  do {
    result = flock(opened, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    fd = opened;
    return InstanceLock::kHeld;
  }
  const int error = errno;
  close(opened);
  return error == EWOULDBLOCK ? InstanceLock::kHeldElsewhere : InstanceLock::kUnavailable;
}

}  // namespace

InstanceLock::InstanceLock(const std::string& name) {
  std::vector<std::string> candidates;
  if (std::optional<std::string> runtime = UserRuntimeDir()) {
    std::string dir = *runtime;
    if (dir.back() != '/') dir += '/';
    candidates.push_back(dir + name + ".lock");
  }
  candidates.push_back(TempFolder() + name + "-" + std::to_string(geteuid()) + ".lock");
  for (const std::string& candidate : candidates) {
    path_ = candidate;
    state_ = TryLock(candidate, fd_);
    if (state_ != kUnavailable) return;
  }
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace platform
