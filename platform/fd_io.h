// Whole reads and writes on one descriptor: the loops that retry an interrupted call and carry
// on after a short transfer, written once. No logging: callers report failures in their own words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Writes all of `data` to `fd`. False when write fails, with its errno; a write that makes no
// progress (returns 0) is reported as ENOSPC, the only way a file or pipe refuses that way.
bool WriteAll(int fd, std::string_view data);

// Appends what `fd` yields until end of file or until `limit` bytes were appended by this call;
// a pipe is never read past the limit. False when read fails, with its errno; `out` keeps what
// was read before. A caller that must refuse an oversized input asks for one byte more than it
// accepts and checks the size.
bool ReadAll(int fd, std::string& out, size_t limit = SIZE_MAX);

// Exactly `size` bytes at `offset` into `out`. False when pread fails (its errno) or when the
// file ends first (errno left as it was: the file is simply shorter than the caller expects).
bool PreadExact(int fd, void* out, size_t size, uint64_t offset);

// Writes all `size` bytes of `data` at `offset`; the descriptor's own offset does not move.
// False when pwrite fails, with its errno; a pwrite that makes no progress is reported as ENOSPC,
// as WriteAll does.
bool PwriteAll(int fd, const void* data, size_t size, uint64_t offset);

}  // namespace platform
