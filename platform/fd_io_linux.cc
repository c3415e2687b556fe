/*
 * Implements the whole-transfer loops over write, read, pread and pwrite; each retries EINTR and
 * moves past partial transfers.
 */
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/fd_io.h"

namespace platform {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A write of 0 bytes is turned into ENOSPC so that the caller sees a reason.
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool ReadAll(int fd, std::string& out, size_t limit) {
  char buffer[8192];
  size_t appended = 0;
  while (appended < limit) {
    // Each read asks for no more than remains: with limit 10000, 8192 and then 1808 bytes.
    const size_t want = std::min(sizeof buffer, limit - appended);
    const ssize_t n = read(fd, buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
    appended += static_cast<size_t>(n);
  }
  return true;
}

bool PreadExact(int fd, void* out, size_t size, uint64_t offset) {
  auto* bytes = static_cast<unsigned char*>(out);
  size_t done = 0;
  while (done < size) {
    // The offset moves with what was read, so each retry continues where the last pread stopped.
    const ssize_t n = pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 means the file ended before `size` bytes: false with errno as it was.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool PwriteAll(int fd, const void* data, size_t size, uint64_t offset) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace platform
