// The last step of the run (worker thread): check the downloaded full installer, run it, and
// turn its exit code and the result it left in the registry into the run's outcome.
#include "services/installer_launch.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/clock.h"
#include "services/log_scopes.h"
#include "services/services.h"
#include "services/timing_lines.h"
#include "services/worker_texts.h"
#include "utils/encrypt/code_signature.h"
#include "utils/log/log.h"
#include "utils/log/log_errno.h"
#include "utils/string/stringconversion.h"
#include "utils/system/files.h"
#include "utils/system/process.h"
#include "utils/system/registry_store.h"
#include "utils/system/version_info.h"

namespace {

using log_scopes::kDoWork;
constexpr int kLaunchAttempts = 3;
constexpr int kProcessNotCreated = -1;

void Fail(const char* text, int32_t code) {
  Services::PostStatusOrError(text, code);
  Services::SetStatusCode(code);
}

// The installed browser program, or "" when the installation folder is unknown (then there is
// no program to find, rather than one at the system root).
std::string BrowserProgramPath() {
  const std::string folder = GetInstallDir();
  return folder.empty() ? std::string() : folder + "/" + kBrowserProgramName;
}

bool BrowserProgramExists(const std::string& path) {
  return !path.empty() && Utils::CheckFileA(path) == 0;
}

// Sets "pv" to "0.0.0.0", so that the full installer no longer sees the higher version whose
// program is gone. True when the value was written.
bool ResetInstalledVersion() {
  Utils::RegistryKey key;
  if (key.Open(kVelkoraRegistryKey, Utils::RegistryAccess::kSetValue) != Utils::REG_RESULT_OK) {
    return false;
  }
  const int32_t written = key.SetString("pv", "0.0.0.0");
  key.Close();
  LOG_INFO_AS(kDoWork, "set higher version's reg ret:", std::to_string(written));
  return written == Utils::REG_RESULT_OK;
}

std::string ProductVersionOf(const std::string& path) {
  std::string version;
  Utils::GetProductVersion(path, version);
  return version;
}

// False, after logging and posting why, when the downloaded installer must not be started: no
// path, a stop was asked for (logged only), the file is gone, or its code signature is not valid.
bool InstallerMayRun(const std::string& installerPath) {
  if (installerPath.empty()) {
    PLOG_ERROR_AS(kDoWork, "The download file path is empty");
    Fail(worker_texts::kCannotStart, STATUS_INSTALLER_PATH_EMPTY);
    return false;
  }
  if (Services::IsNeedExit()) {
    PLOG_ERROR_AS(kDoWork, "exit thread");
    return false;
  }
  if (Utils::CheckFileA(installerPath) != 0) {
    PLOG_ERROR_AS(kDoWork, "The installer exe was not exist!");
    Fail(worker_texts::kInstallerMissing, STATUS_INSTALLER_MISSING);
    return false;
  }
  // Downloaded code runs only with a valid signature. The download folder is private to the
  // user, so the file checked here is the file started afterwards.
  std::string reason;
  if (!Utils::CurrentCodeSignatureCheck().Verify(installerPath, reason)) {
    PLOG_ERROR_AS(kDoWork, "The installer's code signature is not valid:", installerPath,
                  ",reason:", reason);
    Fail(worker_texts::kCannotStart, STATUS_INSTALLER_PATH_EMPTY);  // 1009: "cannot be started"
    return false;
  }
  return true;
}

// Downloads are written without the execute bit; the verified installer gets it for its owner.
void MakeExecutableForOwner(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && (info.st_mode & S_IXUSR) == 0) {
    chmod(path.c_str(), (info.st_mode & 07777) | S_IXUSR);
  }
}

// Runs the full installer up to kLaunchAttempts times and returns its last exit code
// (kProcessNotCreated when it never started). A process that cannot be created is tried again
// after attempt x 1000 ms, the last attempt included. A higher version recorded without its
// program clears the record and runs again at once, using up an attempt but without a wait:
// Utils::retry::RunPasses waits after every failed pass, so this loop stays written out.
int LaunchWithRetries(const std::string& installerPath, const std::string& commandLine,
                      const std::string& browser) {
  int code = kProcessNotCreated;
  for (int attempt = 1; attempt <= kLaunchAttempts; ++attempt) {
    const uint32_t attemptTick = timing::Attempt(kDoWork, "ExcuteVersion for begin ", attempt);
    code = Utils::ExecutExeAtNewProcess(installerPath, commandLine);
    timing::End(kDoWork, "ExcuteVersion for end ", attemptTick);
    if (code == FULL_INSTALLER_HIGHER_VERSION && !BrowserProgramExists(browser) &&
        ResetInstalledVersion()) {
      continue;
    }
    if (code != kProcessNotCreated) break;
    const uint32_t wait = static_cast<uint32_t>(attempt) * 1000;
    LOG_INFO_AS(kDoWork, "iRet == -1, try to ExecutExeAtNewProcess again. Sleep ",
                std::to_string(wait));
    Sleep(wait);
  }
  return code;
}

void ReportInstalled(const std::string& installerPath, int32_t elapsed) {
  Services::excuteVersionTime = elapsed;
  Services::PostProgressStage(STAGE_INSTALL_DONE, 0, 0);
  Services::SetStatusCode(STATUS_SUCCESS);
  Services::SetBrowserVersion(ProductVersionOf(installerPath));
}

// Any other exit code. A higher version whose program is there counts as success: that program
// is started instead. Otherwise the run ends with `code` and the full installer's own text (or
// the generic one), or the registry text when the higher version's program is gone.
void ReportLaunchResult(const std::string& installerPath, const std::string& browser, int code,
                        int32_t elapsed) {
  PLOG_ERROR_AS(kDoWork, "Failed to run exe:", installerPath, ",error code:", std::to_string(code));
  std::string text = Services::GetInstallerResultUIString();
  if (text.empty()) text = worker_texts::kInstallerError;
  if (code == FULL_INSTALLER_HIGHER_VERSION) {
    text.clear();
    if (!BrowserProgramExists(browser)) {
      PLOG_ERROR_AS(kDoWork, "detect higher version, but exe path not exist. ", browser);
      text = worker_texts::kDeleteRegistryKey;
    } else {
      Utils::StartPrcess(browser);  // not checked: the program is there, so the run succeeded
      code = STATUS_SUCCESS;
      Services::SetBrowserVersion(ProductVersionOf(browser));
      LOG_INFO_AS(kDoWork, "succeed to open higher version exe.");
      Services::excuteVersionTime = elapsed;
    }
  }
  if (!text.empty()) Services::PostStatusOrError(text, code);
  Services::SetStatusCode(code);
  PLOG_ERROR_AS(kDoWork, "goto CLEAN_UP iRet:", std::to_string(code));
}

}  // namespace

void ExcuteVersion(const std::string& installerPath, const std::string& uuid,
                   const std::string& configPath, const std::string& everythingUrl) {
  if (!InstallerMayRun(installerPath)) return;
  MakeExecutableForOwner(installerPath);

  Services::PostProgressStage(STAGE_INSTALLING, 0, 0);
  const std::string commandLine = BuildInstallerCommandLine(uuid, GetDistributorCode(), configPath,
                                                            Services::ReleaseMode, everythingUrl);
  const std::string browser = BrowserProgramPath();

  const uint32_t beginTick = timing::Begin(kDoWork, "Timestamp ExcuteVersion begin ");
  const int code = LaunchWithRetries(installerPath, commandLine, browser);
  const int32_t elapsed =
      static_cast<int32_t>(timing::End(kDoWork, "Timestamp ExcuteVersion end ", beginTick));

  if (code == FULL_INSTALLER_INSTALLED) {
    ReportInstalled(installerPath, elapsed);
  } else {
    ReportLaunchResult(installerPath, browser, code, elapsed);
  }
}
