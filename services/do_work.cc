// The workflow driver: the body of the one worker thread.
#include <cerrno>
#include <cstdio>

#include "platform/temp_folder.h"
#include "services/log_scopes.h"
#include "services/services.h"
#include "services/timing_lines.h"
#include "services/worker_texts.h"
#include "utils/http/http.h"
#include "utils/log/log.h"
#include "utils/log/log_errno.h"
#include "utils/retry/retry.h"
#include "utils/retry/retry_schedule.h"
#include "utils/string/stringconversion.h"
#include "utils/system/files.h"

bool Services::ReleaseMode = true;
std::vector<std::string> Services::ReportUrls;
std::vector<std::string> Services::EditionUrls;
int32_t Services::doWorkTotalTime = 0;
int32_t Services::downloadVersionTime = 0;
int32_t Services::excuteVersionTime = 0;

namespace {

using log_scopes::kDoWork;
namespace retry = Utils::retry;

void EnableDesktopErrorLog() {
  std::string desktop;
  if (Utils::CheckFileA(g_strDebugFlagFile, 0) == 0 && Utils::GetDesktopPath(desktop)) {
    LogEnableDesktopCopy(desktop + "/velkoraDesktopError.log");
  }
}

// The start report: up to 3 passes over the report servers, waits 500, 1000, 1500 ms. Its
// failures never end the run. Returns false when a stop request ends the run.
bool SendStartReport(WorkflowSteps& steps, const DeviceInfo& info, const std::string& uuid) {
  const uint32_t begin = timing::Begin(kDoWork, "Timestamp tickUploadCountInfo begin ");
  // The stop is checked before each server, so the pass checks it rather than the loop.
  const retry::Outcome outcome = retry::RunPasses(
      retry::kReportWaitsMs, nullptr,
      [&](int pass) {
        for (const std::string& url : Services::ReportUrls) {
          if (Services::IsNeedExit()) {
            PLOG_ERROR_AS(kDoWork, "UploadCountInfo cancel, IsNeedExit=true, exit thread");
            return retry::PassResult::kStopped;
          }
          const uint32_t attempt = timing::Attempt(kDoWork, "UploadCountInfo for begin ", pass);
          const int32_t code = steps.UploadCountInfo(url, info, uuid, REPORT_START, 0, "");
          timing::End(kDoWork, "UploadCountInfo for end ", attempt);
          if (code == 0) return retry::PassResult::kDone;
          // A stop request cuts the request short: its failure is not the run's outcome.
          if (Services::IsNeedExit()) {
            PLOG_ERROR_AS(kDoWork, "UploadCountInfo cancel, IsNeedExit=true, exit thread");
            return retry::PassResult::kStopped;
          }
          Services::SetStatusCode(code);
        }
        return retry::PassResult::kFailed;
      },
      [](int, uint32_t wait) {
        PLOG_ERROR_AS(kDoWork, "UploadCountInfo failed, will retry. Sleep ", std::to_string(wait));
      });
  if (outcome == retry::Outcome::kStopped) return false;
  timing::End(kDoWork, "Timestamp UploadCountInfo end ", begin);
  return true;
}

enum class EditionOutcome { kGot, kFailed, kStopped };

// The edition request: up to 10 passes over the edition servers with growing waits
// (500, 1000, 2000, ... 23000 ms; 87.5 s in all).
EditionOutcome RequestEdition(WorkflowSteps& steps, const DeviceInfo& info,
                              std::string& installerUrl, std::string& configUrl,
                              std::string& everythingUrl) {
  const uint32_t begin = timing::Begin(kDoWork, "Timestamp RequestDownloadUrl begin ");
  int32_t code = STATUS_EDITION_POST_FAILED;  // stands when there is no server at all
  const retry::Schedule schedule(retry::kGrowingWaitsMs);
  // As in the start report, the pass checks for a stop before each server.
  const retry::Outcome outcome = retry::RunPasses(
      schedule, nullptr,
      [&](int pass) {
        for (const std::string& url : Services::EditionUrls) {
          if (Services::IsNeedExit()) {
            PLOG_ERROR_AS(kDoWork, "RequestDownloadUrl cancel, IsNeedExit=true, exit thread");
            return retry::PassResult::kStopped;
          }
          const uint32_t attempt = timing::Attempt(kDoWork, "RequestDownloadUrl for begin ", pass);
          code = steps.RequestDownloadUrl(url, info, installerUrl, configUrl, everythingUrl);
          timing::End(kDoWork, "RequestDownloadUrl for end ", attempt);
          if (code == 0) return retry::PassResult::kDone;
          if (Services::IsNeedExit()) {  // as in the start report
            PLOG_ERROR_AS(kDoWork, "RequestDownloadUrl cancel, IsNeedExit=true, exit thread");
            return retry::PassResult::kStopped;
          }
          Services::SetStatusCode(code);
        }
        return retry::PassResult::kFailed;
      },
      [&](int pass, uint32_t wait) {
        Services::PostStatusOrError(
            worker_texts::RetryText(worker_texts::kEditionRetry, pass, schedule.passes()), 0);
        PLOG_ERROR_AS(kDoWork, "RequestDownloadUrl failed, will retry. Sleep ",
                      std::to_string(wait));
      });
  if (outcome == retry::Outcome::kStopped) return EditionOutcome::kStopped;
  timing::End(kDoWork, "Timestamp RequestDownloadUrl end ", begin);
  if (code != 0) {
    Services::PostStatusOrError(worker_texts::kServerUnreachable, code);
    Services::SetStatusCode(code);
    return EditionOutcome::kFailed;
  }
  return EditionOutcome::kGot;
}

// Steps 1 to 13 of the run; returns at the first step that ends it. `installerPath` is left
// with the downloaded installer, if any, for the end of the run.
void RunSteps(WorkflowSteps& steps, std::string& installerPath) {
  EnableDesktopErrorLog();
  if (Services::IsNeedExit()) {
    PLOG_ERROR_AS(kDoWork, "exit thread");
    return;
  }

  DeviceInfo info;
  uint32_t begin = timing::Begin(kDoWork, "Timestamp GetDeviceInfo begin ");
  steps.GetDeviceInfo(info);
  timing::End(kDoWork, "Timestamp GetDeviceInfo end ", begin);
  if (Services::IsNeedExit()) {
    PLOG_ERROR_AS(kDoWork, "exit thread");
    return;
  }

  std::string uuid;
  begin = timing::Begin(kDoWork, "Timestamp CreateUUID begin ");
  const int32_t uuidCode = steps.CreateUUID(uuid);
  if (uuidCode != 0) {
    PLOG_ERROR_AS(kDoWork, "CreateUUID error:", std::to_string(uuidCode));
    Services::PostStatusOrError("", uuidCode);
    Services::SetStatusCode(uuidCode);
    return;
  }
  Services::SetUUID(uuid);
  timing::End(kDoWork, "Timestamp CreateUUID end ", begin);

  Services::PostProgressStage(STAGE_CONNECTING, 0, 0);
  if (!SendStartReport(steps, info, uuid)) return;

  std::string installerUrl, configUrl, everythingUrl;
  if (RequestEdition(steps, info, installerUrl, configUrl, everythingUrl) != EditionOutcome::kGot) {
    return;
  }

  steps.CheckDiskSize();
  Services::PostProgressStage(STAGE_DOWNLOADING, 0, 0);
  if (!steps.DownloadVersion(installerUrl, installerPath)) return;
  std::string configPath;
  if (!steps.DownloadConfig(configUrl, configPath)) return;
  Services::PostProgressMode(true);
  Services::PostProgressStage(STAGE_INSTALL_PREPARING, 0, 0);
  steps.ExcuteVersion(installerPath, uuid, configPath, everythingUrl);
}

}  // namespace

void Services::DoWork(WorkflowSteps& steps) {
  LOG_INFO_AS(kDoWork, kDoWork);
  // Every transfer of the run gives up soon after the window asks the worker to stop, so that a
  // confirmed cancel ends the process even while a server answers slowly or not at all.
  const Utils::ScopedHttpStop stopTransfers(&Services::IsNeedExit);
  const uint32_t start = timing::Begin(kDoWork, "Timestamp doWork begin ");
  // What earlier runs of this user left behind when they were killed: their download folders
  // with partial files, whatever the free space.
  platform::RemoveStaleDownloadFolders(platform::TempFolder());
  std::string installerPath;
  RunSteps(steps, installerPath);
  doWorkTotalTime = static_cast<int32_t>(timing::End(kDoWork, "Timestamp doWork end ", start));
  // The downloaded full installer is not kept once the run is over. The full installer has
  // ended and its result is read by now (or the run ended before it), so the run's download
  // folders go with their files: the installer, the configuration file, partial files.
  if (!installerPath.empty()) Utils::DeleteFileOnReboot(installerPath);
  platform::RemoveOwnDownloadFolders(platform::TempFolder());
  PostExitMessage();
}
