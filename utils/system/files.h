// Path checks, the user's special folders and removal of the downloaded installer.
#pragma once

#include <string>

namespace Utils {

// 0 when `path` exists (a file or a folder) with the access `mode` (0: existence), -1 otherwise.
int CheckFileA(const std::string& path, int mode = 0);

// The XDG data home (XDG_DATA_HOME, else ~/.local/share): true and the folder, or false and
// `out` untouched when it cannot be determined.
bool GetLocalAppDataPath(std::string& out);

// The XDG desktop folder (XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop): true only when the
// folder exists.
bool GetDesktopPath(std::string& out);

// Linux lets a file that is still in use be unlinked, so the file goes at once instead of at the
// next restart. True when it was removed; false for an empty path, a path that does not fit
// PATH_MAX, or a failed removal.
bool DeleteFileOnReboot(const std::string& path);

}  // namespace Utils
