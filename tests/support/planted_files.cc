/*
 * Makes the file system objects another user might leave at a path, and describes what is at a
 * path so a test can compare before and after. PlantedCases lists every kind with a label for
 * table-driven tests. Plant creates one kind, and DescribePath records type, owner, mode, link
 * count and content or target without following links.
 */
#include "support/planted_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace testing_support {

const std::vector<PlantedCase>& PlantedCases() {
  static const std::vector<PlantedCase> cases = {
      {"link to a victim file", PlantedKind::kSymlink},
      {"hard link to a victim file", PlantedKind::kHardLink},
      {"FIFO", PlantedKind::kFifo},
      {"directory", PlantedKind::kDirectory},
      {"another user's file", PlantedKind::kOtherUsersFile},
      {"0666 file", PlantedKind::kSharedWritable},
  };
  return cases;
}

bool Plant(PlantedKind kind, const std::string& path, const std::string& victim) {
  switch (kind) {
    case PlantedKind::kSymlink:
      return symlink(victim.c_str(), path.c_str()) == 0;
    case PlantedKind::kHardLink:
      // Unlike the symlink, this needs the victim on the same file system as path.
      return link(victim.c_str(), path.c_str()) == 0;
    case PlantedKind::kFifo:
      return mkfifo(path.c_str(), 0666) == 0;
    case PlantedKind::kDirectory:
      return mkdir(path.c_str(), 0777) == 0;
    case PlantedKind::kOtherUsersFile:
      // Changing the owner needs root. Returning false before writing anything leaves nothing
      // planted, and the caller skips the case.
      if (geteuid() != 0) return false;
      WriteFile(path, "their file\n");
      // The mode is set before the owner changes, while the file still belongs to us.
      return chmod(path.c_str(), 0644) == 0 && chown(path.c_str(), 65534, 65534) == 0;
    case PlantedKind::kSharedWritable:
      WriteFile(path, "shared file\n");
      return chmod(path.c_str(), 0666) == 0;
  }
  // This is reached only for a value outside the listed enumerators.
  return false;
}

std::string DescribePath(const std::string& path) {
  struct stat info {};
  // lstat describes a link itself rather than its target. st_mode is printed in decimal and
  // includes the type bits.
  if (lstat(path.c_str(), &info) != 0) return "absent";
  std::string text = "mode " + std::to_string(info.st_mode) + " uid " +
                     std::to_string(info.st_uid) + " links " + std::to_string(info.st_nlink);
  if (S_ISREG(info.st_mode)) text += " content " + ReadFile(path);
  if (S_ISLNK(info.st_mode)) {
    char target[4096];
    // readlink does not NUL-terminate, so exactly n bytes are used. On failure, n is -1 and the
    // target stays empty.
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    text += " target " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
  }
  return text;
}

}  // namespace testing_support
