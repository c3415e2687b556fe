// velkora-full-installer: the stand-in full installer. See kUsage.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "full_installer.h"
#include "utils/log/log.h"

namespace {

// Printed by --help. VELKORA_STAND_IN_VERSION is joined in by string-literal concatenation, so
// that macro must expand to a string literal.
const char kUsage[] =
    "Usage: velkora-full-installer [--verbose-logging] [--from-velkora-setup] [--uuid=ID]\n"
    "           [--distributor-code=CODE] [--config-path=PATH] [--test]\n"
    "           [--everything-exe-url=URL]\n"
    "       velkora-full-installer --help\n"
    "\n"
    "Stand-in for the full browser installer, honouring the contract the online installer\n"
    "relies on. It is one self-contained file that carries the browser program inside it.\n"
    "\n"
    "  - When \"pv\" in HKEY_CURRENT_USER\\Software\\Velkora (the per-user registry store)\n"
    "    holds a higher version than its own (" VELKORA_STAND_IN_VERSION
    "), it installs\n"
    "    nothing and exits 4, whether or not the browser program is there.\n"
    "  - Otherwise it installs the browser program as \"velkora\" into the installation folder\n"
    "    (<XDG data home>/Velkora/Application), writes \"config.ini\" (JSON) there with \"guid\"\n"
    "    set to the --uuid= value (other members of an existing file are kept), sets \"pv\" to\n"
    "    its version and \"InstallerResult\" to 0, and exits 0.\n"
    "  - When installing fails it sets \"InstallerResult\" 1 and \"InstallerResultUIString\"\n"
    "    to a text for the user, and exits 1.\n"
    "  The other switches are accepted and otherwise ignored; unknown ones are reported on\n"
    "  standard error and ignored.\n"
    "\n"
    "Environment (for tests and demos):\n"
    "  VELKORA_FULL_INSTALLER_ARGV_LOG=FILE\n"
    "      append the argv received (program path first) to FILE as one JSON array per line.\n"
    "  VELKORA_FULL_INSTALLER_RESULT=CODE or CODE:TEXT\n"
    "      do nothing else but exit with CODE (0-255); with :TEXT first set \"InstallerResult\"\n"
    "      1 and \"InstallerResultUIString\" TEXT. A malformed value exits 64.\n"
    "\n"
    "Its own log entries (registry store errors) go to velkora_full_installer.log in the\n"
    "installer's log folder (TMP, else TMPDIR, else /tmp), never into the installer's log.\n"
    "\n"
    "Exit status: 0 installed, 4 a higher version is installed, 1 installing failed, 64 wrong\n"
    "use of VELKORA_FULL_INSTALLER_RESULT, or the CODE asked for.\n";

// The user-facing text stored as "InstallerResultUIString" when Install fails.
const char kTextInstallFailed[] = "安装失败，请检查磁盘空间和权限后重试";
// Handed to LogUseFileName so that registry-store errors go to this program's own log.
const char kOwnLogName[] = "velkora_full_installer.log";

// CODE or CODE:TEXT; false when malformed.
bool ParseForcedResult(const std::string& value, int& code, std::optional<std::string>& text) {
  // Splits at the first colon. Without a colon, substr(0, npos) takes the whole value. So "7"
  // gives code 7 and no text, "7:" gives code 7 and an empty text, and "1:a:b" gives text "a:b".
  // Leading zeros pass ("007" is 7), while "300" and "1000" fail.
  const size_t colon = value.find(':');
  const std::string digits = value.substr(0, colon);
  if (digits.empty() || digits.size() > 3 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  code = std::atoi(digits.c_str());
  if (code > 255) return false;
  if (colon != std::string::npos) text = value.substr(colon + 1);
  return true;
}

}  // namespace

// The steps run in a fixed order: --help, the argv log, the forced result, the switch scan, the
// version check, and then the install. Each of the earlier steps can end the run before the ones
// after it.
int main(int argc, char** argv) {
  // Our registry code logs through the shared log module; this program has a log of its own
  // beside the installer's, so that it never writes into (or rotates) the installer's log.
  LogUseFileName(kOwnLogName);
  const std::vector<std::string> args(argv, argv + argc);
  for (size_t i = 1; i < args.size(); ++i) {
    // --help anywhere on the line wins. It exits 0 before the argv is logged or the registry store
    // is touched.
    if (args[i] == "--help") {
      std::fputs(kUsage, stdout);
      return full_installer::EXIT_INSTALLED;
    }
  }

  const char* argvLog = std::getenv("VELKORA_FULL_INSTALLER_ARGV_LOG");
  // An empty value counts as unset. A logging failure is only reported and does not stop the run.
  if (argvLog != nullptr && *argvLog && !full_installer::AppendArgvLog(argvLog, args)) {
    std::fprintf(stderr, "velkora-full-installer: cannot append to %s\n", argvLog);
  }

  const char* forced = std::getenv("VELKORA_FULL_INSTALLER_RESULT");
  // A forced result returns before any switch is scanned and before anything is installed. An
  // empty value counts as unset.
  if (forced != nullptr && *forced) {
    int code = 0;
    std::optional<std::string> text;
    if (!ParseForcedResult(forced, code, text)) {
      std::fprintf(stderr,
                   "velkora-full-installer: VELKORA_FULL_INSTALLER_RESULT=%s is not "
                   "CODE or CODE:TEXT with CODE 0-255\n",
                   forced);
      return full_installer::EXIT_USAGE;
    }
    // When the result cannot be written, the requested code is still returned.
    if (text && !full_installer::SetInstallerResult(*text)) {
      std::fprintf(stderr, "velkora-full-installer: cannot write the installer result\n");
    }
    return code;
  }

  std::optional<std::string> uuid;
  const std::vector<std::string> known = {"--verbose-logging", "--from-velkora-setup", "--test"};
  const std::vector<std::string> knownValues = {
      "--distributor-code=", "--config-path=", "--everything-exe-url="};
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The value is taken as it stands, even when empty, and a later --uuid= overrides an earlier
    // one.
    if (arg.rfind("--uuid=", 0) == 0) {
      uuid = arg.substr(7);
      continue;
    }
    bool recognised = false;
    // Entries in `known` must match exactly, while those in `knownValues` match by prefix. So
    // "--test=1" counts as unrecognised and is reported.
    for (const std::string& k : known) recognised = recognised || arg == k;
    for (const std::string& k : knownValues) recognised = recognised || arg.rfind(k, 0) == 0;
    if (!recognised) std::fprintf(stderr, "velkora-full-installer: ignoring %s\n", arg.c_str());
  }

  const std::string own = VELKORA_STAND_IN_VERSION;
  const std::string recorded = full_installer::RecordedVersion();
  // A missing or unparsable recorded version gives nullopt, and the install proceeds. An equal or
  // lower version is reinstalled. Only a higher one stops the run: recorded "2.0" against own
  // "1.9" gives 1 and exits 4.
  const std::optional<int> order = full_installer::CompareVersions(recorded, own);
  if (order && *order > 0) {
    std::printf("Velkora %s is already installed; nothing to do.\n", recorded.c_str());
    return full_installer::EXIT_HIGHER_VERSION;
  }

  std::string error;
  if (!full_installer::Install(own, uuid, error)) {
    std::fprintf(stderr, "velkora-full-installer: %s\n", error.c_str());
    // The exit code is 1 whether or not recording the failure in the store succeeds.
    full_installer::SetInstallerResult(kTextInstallFailed);
    return full_installer::EXIT_INSTALL_FAILED;
  }
  std::printf("Velkora %s installed.\n", own.c_str());
  return full_installer::EXIT_INSTALLED;
}
