// The help page address that the window's help button opens (window thread).
#include "services/installer_launch.h"
#include "services/services.h"
#include "utils/log/log.h"
#include "utils/system/identification.h"

std::string HelpUrlFor(bool releaseMode, const std::string& osFullName,
                       const std::string& osVersion, bool is64Bit) {
  std::string url = releaseMode ? "https://" VELKORA_HELP_HOST "/help/?sourceType=2"
                                : "http://" VELKORA_TEST_HELP_HOST ":81/help/?sourceType=2";
  // The values go in unchanged, as the help page expects them.
  url += "&comSystem=" + osFullName;
  url += "&coreVer=" + osVersion;
  url += "&comBit=";
  url += is64Bit ? "1" : "0";
  return url;
}

std::string GetHelpUrl() {
  LOG_SCOPE_ENTRY();
  // Asked afresh, not from the device description of the run.
  std::string osFullName;
  std::string osVersion;
  Utils::GetOSFullName(osFullName);
  Utils::GetOSVersion(osVersion);
  return HelpUrlFor(Services::ReleaseMode, osFullName, osVersion, Utils::GetSystemBits() == 64);
}
