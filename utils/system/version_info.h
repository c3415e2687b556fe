// Version blocks: a translation table and a string table that the build embeds in an ELF section
// of an executable.
#pragma once

#include <string>

namespace Utils {

// True when `path` carries a version block with a translation table. Then `out` becomes the
// string `name` of the first translation, or stays untouched when that string is missing.
bool QueryValue(const std::string& name, const std::string& path, std::string& out);
// QueryValue for "ProductVersion".
bool GetProductVersion(const std::string& path, std::string& out);
// The running executable's product version, or "".
std::string GetSelfVersion();

}  // namespace Utils
