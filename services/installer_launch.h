// Pieces of the installer launch step (ExcuteVersion, in services.h) that stand on their own:
// the registry key the full installer and the browser share, the full installer's command line,
// the distributor code and the help page address.
#pragma once

#include <string>

// The key of the browser's per-user values ("InstallerResult", "InstallerResultUIString", "pv").
constexpr char kVelkoraRegistryKey[] = "HKEY_CURRENT_USER\\Software\\Velkora";
// The browser program in the installation folder (GetInstallDir()).
constexpr char kBrowserProgramName[] = "velkora";

// Exit codes of the full installer that the launch step treats specially.
enum FullInstallerExitCode : int {
  FULL_INSTALLER_INSTALLED = 0,
  FULL_INSTALLER_HIGHER_VERSION = 4,  // a higher version is installed; nothing was installed
};

// The argument text for the full installer. It begins with a space; each value is one argument
// by the Windows command-line rules (Utils::QuoteCommandLineArgument):
//   " --verbose-logging --from-velkora-setup --uuid=<uuid>"
//   [" --distributor-code=<code>"] [" --config-path=<path>"] [" --test" unless release mode]
//   [" --everything-exe-url=<url>"]
std::string BuildInstallerCommandLine(const std::string& uuid, const std::string& distributorCode,
                                      const std::string& configPath, bool releaseMode,
                                      const std::string& everythingUrl);

// The leftmost group of four dot-separated numbers in `moduleNameWithoutExtension`
// ("VelkoraSetup_100.0.1.20(1)" gives "100.0.1.20"), or "".
std::string DistributorCodeFromName(const std::string& moduleNameWithoutExtension);

// The help page address for the given system description.
std::string HelpUrlFor(bool releaseMode, const std::string& osFullName,
                       const std::string& osVersion, bool is64Bit);
