#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "services/window_link.h"

namespace testing_support {

// One posted notification as the window would see it.
struct Posted {
  uint32_t message = 0;
  std::string text;       // WM_STATUS_TEXT / WM_ERROR_TEXT
  ProgressNotice notice;  // WM_PROGRESS_STAGE
  int mode = -1;          // WM_PROGRESS_MODE
  bool hasPayload = false;
};

// A window stand-in that records everything the worker does to it.
class RecordingWindow : public WorkerLink {
 public:
  bool IsNeedExit() override;
  void SetStatusCode(int32_t code) override;
  void SetUUID(const std::string& uuid) override;
  void SetBrowserVersion(const std::string& version) override;
  void PostWindowMessage(WindowMessage message) override;

  std::atomic<bool> needExit{false};
  std::atomic<int32_t> statusCode{0};
  std::vector<int32_t> statusHistory;
  std::string uuid;
  std::string version;
  std::vector<Posted> posted;
  // Called on every IsNeedExit; lets a test raise the stop request at a chosen moment.
  std::function<void()> onNeedExitCheck;
  std::atomic<int> needExitChecks{0};  // transfers also ask from their watching thread

  std::vector<std::string> Texts(uint32_t message) const;

 private:
  std::mutex mutex_;
};

}  // namespace testing_support
