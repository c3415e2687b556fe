// Version blocks: a translation table and a string table that the build embeds in an ELF section
// of an executable.
#pragma once

#include <string>

namespace Utils {

// True when `path` is an ELF file carrying a well-formed version block (utils/system/
// version_block.h) with at least one translation. Then `out` becomes the string `name` of the
// table of the first translation (key "%08lx" of locale * 65536 + code page), or stays untouched
// when that string is missing. False for an empty name or path, a file without a block, or a
// damaged one; the file is never trusted (bounded reads, blocks up to 64 KiB).
bool QueryValue(const std::string& name, const std::string& path, std::string& out);
// QueryValue for "ProductVersion".
bool GetProductVersion(const std::string& path, std::string& out);
// The running executable's product version, or "".
std::string GetSelfVersion();

}  // namespace Utils
