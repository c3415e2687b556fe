// Opening files in folders that other users may write (the temporary folder), and files that a
// user could replace with a FIFO or a device.
//
// In a shared folder a fixed name can be planted by anyone: a link to one of our files, a FIFO,
// a hard link, a file of theirs that they can read or write. We use such a name only when it is
// a regular file of this user with one link and no group or other write permission; anything
// else is left alone and never followed, read or written.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace platform {

// A regular file owned by this user (effective uid), with one link and no group or other write
// bit. One link: a second name is a way in for whoever made it.
bool IsOwnedPrivateFile(const struct stat& info);

enum class NameState { kAbsent, kOwned, kRefused };
// What `path` names, without following a link: nothing, an owned private file, or anything
// else (a link, FIFO, folder, someone else's or a shared-writable file). A name that cannot be
// examined for another reason (no permission on the folder) is refused too.
NameState CheckOwnedName(const std::string& path);

// open(2) of `path` with `flags` (plus O_NOFOLLOW, O_NONBLOCK, O_CLOEXEC and O_NOCTTY; `mode`
// for a created file), kept only when the file is an owned private file; the descriptor is
// then switched back to blocking. Otherwise -1 with errno: the open's error (ELOOP for a link,
// ENXIO for a FIFO without a writer...) or EPERM for a file that opened but is not ours.
int OpenOwnedFile(const std::string& path, int flags, mode_t mode = 0600);

// open(2) for reading without blocking on a FIFO, kept only when `path` is a regular file
// (links are followed: for files in the user's own folders). -1 with errno otherwise (EISDIR
// for a folder, EINVAL for a FIFO, device or socket).
int OpenRegularFile(const std::string& path);

// `path` (no trailing "/") made, or kept, as a folder of this user that nobody else may enter
// (0700, a link is not followed). False when it cannot be made or is not ours.
bool EnsurePrivateFolder(const std::string& path);

}  // namespace platform
