// The full installer's command line and the distributor code it carries.
// GCC 12 reports a false "may be used uninitialized" inside std::function as used by <regex>
// when optimising with the sanitizers (GCC bug 105562); nothing here reads such a value.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>

#include "services/installer_launch.h"
#include "services/services.h"
#include "utils/log/log.h"
#include "utils/system/command_line.h"
#include "utils/system/module.h"

std::string BuildInstallerCommandLine(const std::string& uuid, const std::string& distributorCode,
                                      const std::string& configPath, bool releaseMode,
                                      const std::string& everythingUrl) {
  // Every value goes through the quoting whose exact inverse splits the text before the start,
  // so no value can add an argument of its own.
  std::string line = " --verbose-logging ";
  line += "--from-velkora-setup";
  line += " --uuid=" + Utils::QuoteCommandLineArgument(uuid);
  if (!distributorCode.empty()) {
    line += " --distributor-code=" + Utils::QuoteCommandLineArgument(distributorCode);
  }
  if (!configPath.empty()) line += " --config-path=" + Utils::QuoteCommandLineArgument(configPath);
  if (!releaseMode) line += " --test";
  if (!everythingUrl.empty()) {
    line += " --everything-exe-url=" + Utils::QuoteCommandLineArgument(everythingUrl);
  }
  return line;
}

std::string DistributorCodeFromName(const std::string& moduleNameWithoutExtension) {
  if (moduleNameWithoutExtension.empty()) return "";
  // The lazy first group makes the result the leftmost group of four numbers, each number as
  // long as its digits go.
  const std::regex pattern(R"((.*?)(\d+\.\d+\.\d+\.\d+)(.*))", std::regex::ECMAScript);
  std::smatch match;
  if (!std::regex_match(moduleNameWithoutExtension, match, pattern)) return "";
  return match[2].str();
}

std::string GetDistributorCode() {
  LOG_SCOPE_ENTRY();
  return DistributorCodeFromName(Utils::GetModuleName(false));
}
