// What another local user can leave under a fixed name in a shared folder, for tests of the code
// that opens files there.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

enum class PlantedKind {
  kSymlink,         // a link to the victim file
  kHardLink,        // a second name of the victim file
  kFifo,            // opening it for reading or writing could block
  kDirectory,       //
  kOtherUsersFile,  // a 0644 file owned by "nobody" (needs root to make)
  kSharedWritable,  // a 0666 file of ours: anybody may have written into it
};

struct PlantedCase {
  const char* label;
  PlantedKind kind;
};

// Every kind, for tables.
const std::vector<PlantedCase>& PlantedCases();

// Plants `kind` at `path`; the links name `victim`, an existing file of ours. False when this
// kind cannot be made here (a file of another user needs root): skip the case then.
bool Plant(PlantedKind kind, const std::string& path, const std::string& victim);

// What stands at `path`, without following a link: type, owner, mode, links, and the content
// of a regular file or the target of a link. Equal before and after = left alone.
std::string DescribePath(const std::string& path);

}  // namespace testing_support
