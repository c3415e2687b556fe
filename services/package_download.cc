// Fetching what the service pointed to: the full installer and its configuration file.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/clock.h"
#include "platform/free_space.h"
#include "platform/temp_folder.h"
#include "services/log_scopes.h"
#include "services/package_download_testing.h"
#include "services/services.h"
#include "services/timing_lines.h"
#include "services/worker_texts.h"
#include "utils/http/download_resume.h"
#include "utils/http/http.h"
#include "utils/log/log.h"
#include "utils/log/log_errno.h"
#include "utils/retry/retry.h"
#include "utils/retry/retry_schedule.h"
#include "utils/string/stringconversion.h"

namespace {

using log_scopes::kDoWork;
namespace retry = Utils::retry;

constexpr uint64_t kCleanUpBelowBytes = 524288000;  // 500 MiB
constexpr int32_t kDownloadResultOffset = 8192;
constexpr int32_t kDownloadCanceled = kDownloadResultOffset + kHttpTransportCanceled;
constexpr uint32_t kProgressIntervalMs = 300;

// Download progress state, touched only on the worker thread.
bool g_bShowDownloadProgress = false;
uint32_t g_dwDownloadStartTick = 0;
uint32_t g_dwLastProgressTick = 0;
// Bytes of the current attempt's file that an earlier attempt had already fetched: done, but
// not part of the rate this attempt achieves.
uint64_t g_qwResumedBytes = 0;

// The attempts of one download (the installer, or the configuration file): the private folder
// they share while a failed attempt keeps a partial file there, and what it kept. Removes the
// kept file, and the folder when nothing was handed over in it, when the download is over.
class DownloadSession {
 public:
  DownloadSession() = default;
  ~DownloadSession() {
    resume.Forget();
    if (folder && !handedOver) rmdir(folder->c_str());
  }
  DownloadSession(const DownloadSession&) = delete;
  DownloadSession& operator=(const DownloadSession&) = delete;

  // After a failed attempt: a folder without a kept file goes, the next attempt makes a new one.
  void AttemptFailed() {
    if (folder && !resume.holdsPartial()) {
      const int savedErrno = errno;
      rmdir(folder->c_str());
      errno = savedErrno;
      folder.reset();
    }
  }

  std::optional<std::string> folder;
  Utils::DownloadResume resume;
  bool handedOver = false;  // the folder holds the downloaded file
};

// The download whose attempts DownloadVersion or DownloadConfig is making; null otherwise.
DownloadSession* g_pDownloadSession = nullptr;

class ScopedDownloadSession {
 public:
  ScopedDownloadSession() { g_pDownloadSession = &session_; }
  ~ScopedDownloadSession() { g_pDownloadSession = nullptr; }
  ScopedDownloadSession(const ScopedDownloadSession&) = delete;
  ScopedDownloadSession& operator=(const ScopedDownloadSession&) = delete;

 private:
  DownloadSession session_;
};

}  // namespace

void ResetDownloadProgressForTesting(uint32_t startTick, bool showProgress, uint64_t resumedBytes) {
  g_dwDownloadStartTick = g_dwLastProgressTick = startTick;
  g_bShowDownloadProgress = showProgress;
  g_qwResumedBytes = resumedBytes;
}

void CheckDiskSize() {
  const uint32_t begin = timing::Begin(kDoWork, "Timestamp CheckDiskSize begin ");
  const std::string temp = platform::TempFolder();
  const std::optional<uint64_t> free = platform::CurrentFreeSpaceProbe().FreeBytes(temp);
  if (free && *free != 0 && *free < kCleanUpBelowBytes) {
    LOG_INFO_AS(kDoWork, "CheckDiskSize will delete Temp directory");
    platform::RemoveStaleDownloadFolders(temp);
  }
  LOG_INFO_AS(kDoWork, "Timestamp CheckDiskSize end consume ",
              std::to_string(GetTickCount() - begin));
}

int32_t Services::DownloadFile(const std::string& url, std::string& path) {
  LOG_SCOPE_ENTRY();
  // Outside DownloadVersion and DownloadConfig a call is a download of its own.
  DownloadSession single;
  DownloadSession& session = g_pDownloadSession ? *g_pDownloadSession : single;
  if (!session.folder) session.folder = platform::MakeDownloadFolder();
  g_dwDownloadStartTick = g_dwLastProgressTick = GetTickCount();
  g_qwResumedBytes = 0;
  int code = HTTP_ERROR_FILE_WRITE;
  std::string fileName, error = "HTTP_ERROR_FILE_WRITE";
  if (session.folder) {
    Utils::DownloadResume& resume = session.resume;
    code = Utils::HttpDownload(
        -1, url, "",
        [&resume](uint64_t current, uint64_t total) {
          g_qwResumedBytes = resume.resumedFrom();
          return Services::DoProgress(current, total);
        },
        *session.folder, fileName, error, &resume);
  }
  if (code != 0) {
    session.AttemptFailed();
    PLOG_ERROR("HttpDownload failed ret:", std::to_string(code), ",strErrMsg:", error);
    return kDownloadResultOffset + code;
  }
  session.handedOver = true;
  path = *session.folder + fileName;
  return 0;
}

bool Services::DoProgress(uint64_t current, uint64_t total) {
  if (IsNeedExit()) {
    PLOG_ERROR("exit thread");
    return false;
  }
  if (!g_bShowDownloadProgress) return true;
  const uint32_t now = GetTickCount();
  if (now - g_dwLastProgressTick < kProgressIntervalMs) return true;
  g_dwLastProgressTick = now;
  // No estimate yet, or more bytes than announced (nothing sensible to show).
  if (current == 0 || total == 0 || current >= total) return true;
  // The rate is that of this attempt: bytes kept from an earlier one arrived before it began.
  const uint64_t fetched = current > g_qwResumedBytes ? current - g_qwResumedBytes : 0;
  if (fetched == 0) return true;
  const double msPerByte = static_cast<double>(now - g_dwDownloadStartTick) / fetched;
  const uint32_t secondsLeft =
      static_cast<uint32_t>(msPerByte * static_cast<double>(total - current) / 1000.0);
  const int32_t percent =
      static_cast<int32_t>(static_cast<double>(current) * 100.0 / static_cast<double>(total));
  if (secondsLeft == 0) return true;
  if (secondsLeft < 60) {
    PostProgressStage(STAGE_SECONDS_LEFT, static_cast<int32_t>(secondsLeft), percent);
  } else if (secondsLeft < 3600) {
    PostProgressStage(STAGE_MINUTES_LEFT, static_cast<int32_t>(secondsLeft / 60), percent);
  } else {
    PostProgressStage(STAGE_HOURS_LEFT, static_cast<int32_t>(secondsLeft / 3600), percent);
  }
  return true;
}

bool DownloadVersion(const std::string& url, std::string& installerPath) {
  const uint32_t begin = timing::Begin(kDoWork, "Timestamp DownloadVersion begin ");
  g_bShowDownloadProgress = true;
  ScopedDownloadSession session;  // the attempts continue each other's partial file
  const retry::Schedule schedule(retry::kGrowingWaitsMs);
  const retry::Outcome outcome = retry::RunPasses(
      schedule,
      [] {
        if (!Services::IsNeedExit()) return false;
        PLOG_ERROR_AS(kDoWork, "DownloadVersion cancel, IsNeedExit=true, exit thread");
        return true;
      },
      [&](int k) {
        const uint32_t attempt = timing::Attempt(kDoWork, "DownloadVersion for begin ", k);
        const int32_t code = Services::DownloadFile(url, installerPath);
        timing::End(kDoWork, "DownloadVersion for end ", attempt);
        if (code == 0) return retry::PassResult::kDone;
        if (code == kDownloadCanceled) {
          PLOG_ERROR_AS(kDoWork, "http download canceled");
          return retry::PassResult::kStopped;
        }
        Services::SetStatusCode(STATUS_DOWNLOAD_FAILED);
        return retry::PassResult::kFailed;
      },
      [&](int k, uint32_t wait) {
        Services::PostStatusOrError(
            worker_texts::RetryText(worker_texts::kDownloadRetry, k, schedule.passes()), 0);
        PLOG_ERROR_AS(kDoWork, "DownloadFile failed, will retry. Sleep ", std::to_string(wait));
      });
  if (outcome == retry::Outcome::kStopped) return false;
  const bool done = outcome == retry::Outcome::kDone;
  const uint32_t end = GetTickCount();
  timing::End(kDoWork, "Timestamp DownloadVersion end ", begin);
  if (!done) {
    Services::PostStatusOrError(worker_texts::kDownloadFailed, STATUS_DOWNLOAD_FAILED);
    Services::SetStatusCode(STATUS_DOWNLOAD_FAILED);
    PLOG_ERROR_AS(kDoWork, "http download failed.");
    return false;
  }
  Services::downloadVersionTime = static_cast<int32_t>(end - begin);
  Services::PostProgressStage(STAGE_DOWNLOAD_DONE, 0, 0);
  return true;
}

bool DownloadConfig(const std::string& url, std::string& configPath) {
  const uint32_t begin = timing::Begin(kDoWork, "Timestamp DownloadConfig begin ");
  g_bShowDownloadProgress = false;
  ScopedDownloadSession session;  // the attempts continue each other's partial file
  if (!url.empty()) {
    const retry::Schedule schedule(retry::kConfigWaitsMs);
    const retry::Outcome outcome = retry::RunPasses(
        schedule,
        [] {
          if (!Services::IsNeedExit()) return false;
          PLOG_ERROR_AS(kDoWork, "DownloadConfig cancel, IsNeedExit=true, exit thread");
          return true;
        },
        [&](int n) {
          const uint32_t attempt = timing::Attempt(kDoWork, "DownloadConfig for begin ", n);
          const int32_t code = Services::DownloadFile(url, configPath);
          timing::End(kDoWork, "DownloadConfig for end ", attempt);
          if (code == 0) return retry::PassResult::kDone;
          if (code == kDownloadCanceled) {
            PLOG_ERROR_AS(kDoWork, "http download config canceled");
            return retry::PassResult::kStopped;
          }
          return retry::PassResult::kFailed;
        },
        [&](int n, uint32_t wait) {
          Services::PostStatusOrError(
              worker_texts::RetryText(worker_texts::kConfigRetry, n, schedule.passes()), 0);
          PLOG_ERROR_AS(kDoWork, "DownloadFile failed, will retry. Sleep ", std::to_string(wait));
        });
    if (outcome == retry::Outcome::kStopped) return false;
    const bool done = outcome == retry::Outcome::kDone;
    if (!done) {
      PLOG_ERROR_AS(kDoWork, "config 配置文件下载失败");
      configPath.clear();
    }
  }
  timing::End(kDoWork, "Timestamp DownloadConfig end ", begin);
  return true;
}
