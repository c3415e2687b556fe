// Reading one named section out of an ELF file (32 or 64 bits, either byte order) without
// trusting the file: every offset, size and count is checked against the file before it is used.
#pragma once

#include <cstddef>
#include <string>

namespace Utils {

// The content of the first section called `name` of the ELF file at `path`. False when the file
// cannot be read, is not a regular ELF file, has no such section, when that section holds no
// bytes in the file (SHT_NOBITS), lies outside the file, or is larger than `maxSize`.
bool ReadElfSection(const std::string& path, const std::string& name, size_t maxSize,
                    std::string& content);

}  // namespace Utils
