#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/owned_file.h"
#include "platform/scoped_fd.h"

namespace platform {
namespace {

// A descriptor opened with O_NONBLOCK (so that a FIFO could not hang the open) goes back to
// blocking for the reads and writes that follow.
bool ClearNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

bool IsOwnedPrivateFile(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 && info.st_nlink == 1;
}

NameState CheckOwnedName(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    return errno == ENOENT ? NameState::kAbsent : NameState::kRefused;
  }
  return IsOwnedPrivateFile(info) ? NameState::kOwned : NameState::kRefused;
}

int OpenOwnedFile(const std::string& path, int flags, mode_t mode) {
  ScopedFd fd(open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode));
  if (fd.get() < 0) return -1;
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) return -1;
  if (!IsOwnedPrivateFile(info)) {
    errno = EPERM;
    return -1;
  }
  if (!ClearNonBlocking(fd.get())) return -1;
  return fd.release();
}

int OpenRegularFile(const std::string& path) {
  ScopedFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return -1;
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) return -1;
  if (!S_ISREG(info.st_mode)) {
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  if (!ClearNonBlocking(fd.get())) return -1;
  return fd.release();
}

bool EnsurePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  ScopedFd dir(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (dir.get() < 0 || fstat(dir.get(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    errno = EPERM;
    return false;
  }
  // Ours: whatever mode an earlier run or the user left, nobody else enters it from now on.
  return (info.st_mode & 07777) == 0700 || fchmod(dir.get(), 0700) == 0;
}

}  // namespace platform
