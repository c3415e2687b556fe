/*
 * Thin wrappers over access, the XDG folder lookups, stat and unlink, each reporting failure as -1
 * or false.
 */
#include "utils/system/files.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/xdg.h"
#include "utils/log/log.h"

namespace Utils {

int CheckFileA(const std::string& path, int mode) {
  LOG_INFO("Utils::CheckFileA");
  return access(path.c_str(), mode) == 0 ? 0 : -1;
}

bool GetLocalAppDataPath(std::string& out) {
  auto dir = platform::UserDataDir();
  if (!dir) return false;
  out = *dir;
  return true;
}

bool GetDesktopPath(std::string& out) {
  auto dir = platform::UserDesktopDir();
  struct stat info {};
  // Unlike the data folder, the desktop folder is checked with stat, so a missing path or one that
  // is not a folder gives false.
  if (!dir || stat(dir->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  out = *dir;
  return true;
}

bool DeleteFileOnReboot(const std::string& path) {
  if (path.empty() || path.size() >= PATH_MAX) return false;
  return unlink(path.c_str()) == 0;
}

}  // namespace Utils
