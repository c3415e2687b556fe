// The stand-in full installer's work, apart from its command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "services/installer_launch.h"

namespace full_installer {

// Exit codes. "Installed" and "higher version" are the contract with the online installer and
// come from its launch step; the rest are this stand-in's.
enum ExitCode : int {
  EXIT_INSTALLED = FULL_INSTALLER_INSTALLED,
  EXIT_INSTALL_FAILED = 1,
  EXIT_HIGHER_VERSION = FULL_INSTALLER_HIGHER_VERSION,
  EXIT_USAGE = 64,
};

// -1, 0 or 1 as `a` is lower than, equal to or higher than `b`, comparing dot-separated decimal
// numbers (missing ones count as 0). nullopt when either is not such a version.
std::optional<int> CompareVersions(const std::string& a, const std::string& b);

// Appends `argv` as one JSON array (one line) to `path`.
bool AppendArgvLog(const std::string& path, const std::vector<std::string>& argv);

// Sets "InstallerResult" 1 and "InstallerResultUIString" `text` in the browser's key.
bool SetInstallerResult(const std::string& text);

// The version recorded in "pv", or "" when there is none.
std::string RecordedVersion();

// Installs the browser program into GetInstallDir(), writes "config.ini" there ("guid" = `uuid`
// when given, other members of an existing file kept), records `version` in "pv" and clears
// "InstallerResult". False with `error` set when something could not be written.
bool Install(const std::string& version, const std::optional<std::string>& uuid,
             std::string& error);

}  // namespace full_installer
