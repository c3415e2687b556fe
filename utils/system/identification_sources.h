// Reading the file sources of the identification getters under the current sources' root
// (see IdentificationSources in identification.h), and parsing what they hold. Internal to the
// identification module.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/system/identification.h"

namespace identification_internal {

// The current sources' root with `relative` (no leading "/") appended.
std::string SourcePath(const std::string& relative);

// The whole content of a regular file under the root, or nullopt when it is missing, not a
// regular file or unreadable (sysfs attributes that only root may read, for instance). Reads at
// most `limit` bytes.
std::optional<std::string> ReadSourceFile(const std::string& relative, size_t limit = 64 * 1024);

// The entry names of a folder under the root (without "." and ".."), sorted; empty when the
// folder cannot be read.
std::vector<std::string> ListSourceFolder(const std::string& relative);

// `text` without its trailing line ends (sysfs values end in one).
std::string TrimTrailingNewlines(std::string text);

// The part number string of one SMBIOS type-17 (memory device) structure, or nullopt when the
// structure is malformed, describes an empty slot, or names no part number.
std::optional<std::string> MemoryPartNumberFromSmbios(std::string_view raw);

// The name that os-release content gives: PRETTY_NAME, else NAME; nullopt when it has neither
// (or both are empty). Values may be quoted as in a shell assignment.
std::optional<std::string> NameFromOsRelease(std::string_view content);

}  // namespace identification_internal
