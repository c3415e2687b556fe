// The result text that the full installer leaves for the user in the registry.
#include <cerrno>

#include "services/installer_launch.h"
#include "services/services.h"
#include "utils/log/log.h"
#include "utils/log/log_errno.h"
#include "utils/string/stringconversion.h"
#include "utils/system/registry_store.h"

// Returns the full installer's own text only when it left a nonzero InstallerResult; a key or
// value that cannot be read, or a zero result, gives "", and ReportLaunchResult then uses its
// generic text.
std::string Services::GetInstallerResultUIString() {
  LOG_SCOPE_ENTRY();
  Utils::RegistryKey key;
  if (key.Open(kVelkoraRegistryKey, Utils::RegistryAccess::kRead) != Utils::REG_RESULT_OK) {
    PLOG_ERROR("Failed to open key:", "HKEY_CURRENT_USER", "\\Software\\", "Velkora");
    return "";
  }
  uint32_t result = 0;
  if (key.QueryDword("InstallerResult", result) != Utils::REG_RESULT_OK) {
    PLOG_ERROR("Failed to query value:InstallerResult");
    return "";
  }
  if (result == 0) return "";
  LOG_INFO("InstallerResult:", std::to_string(result));

  std::string text;
  if (key.QueryString("InstallerResultUIString", text, Utils::kRegistryStringBufferBytes) !=
      Utils::REG_RESULT_OK) {
    PLOG_ERROR("Failed to query value:InstallerResultUIString");
    return "";
  }
  // A stored "Failed\0\0" (size 8) becomes "Failed"; with no zero byte, find gives npos, min picks
  // size() and nothing is erased.
  text.erase(std::min(text.find('\0'), text.size()));  // the text ends at its first zero byte
  LOG_INFO("InstallerResultUIString:", text);
  return text;
}
