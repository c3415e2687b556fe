/*
 * Reads the version block from an ELF section of a file and takes one string from the table of its
 * first translation. GetProductVersion and GetSelfVersion narrow this to the product version of a
 * given file and of the running executable.
 */
#include "utils/system/version_info.h"

#include <cstdio>

#include "utils/log/log.h"
#include "utils/system/elf_section.h"
#include "utils/system/module.h"
#include "utils/system/version_block.h"

namespace Utils {

bool QueryValue(const std::string& name, const std::string& path, std::string& out) {
  LOG_SCOPE_ENTRY();
  if (name.empty() || path.empty()) return false;

  std::string bytes;
  version_block::Block block;
  if (!ReadElfSection(path, version_block::kSectionName, version_block::kMaxSize, bytes) ||
      !version_block::Parse(bytes, block) || block.translations.empty()) {
    return false;
  }
  // The string table of the first translation: locale * 65536 + code page, e.g. "080404b0".
  const version_block::Translation& first = block.translations.front();
  char key[16];
  snprintf(key, sizeof key, "%08lx",
           static_cast<unsigned long>(first.locale) * 65536ul + first.codePage);
  // A missing string still returns true and leaves out as it was.
  if (const std::string* value = block.Find(key, name)) out = *value;
  return true;
}

bool GetProductVersion(const std::string& path, std::string& out) {
  LOG_SCOPE_ENTRY();
  return QueryValue("ProductVersion", path, out);
}

std::string GetSelfVersion() {
  LOG_SCOPE_ENTRY();
  std::string version;
  // version starts empty, so a block without ProductVersion also gives "".
  return GetProductVersion(GetModulePath(), version) ? version : std::string();
}

}  // namespace Utils
