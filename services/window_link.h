// What the worker and the window share: the five notifications with their payloads, the
// progress stages, the status codes, and the worker's only way to reach the window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t WM_EXIT_MESSAGE = WM_USER + 100;    // 1124, no payload
constexpr uint32_t WM_STATUS_TEXT = WM_USER + 101;     // 1125, text
constexpr uint32_t WM_ERROR_TEXT = WM_USER + 102;      // 1126, text
constexpr uint32_t WM_PROGRESS_STAGE = WM_USER + 103;  // 1127, ProgressNotice
constexpr uint32_t WM_PROGRESS_MODE = WM_USER + 104;   // 1128, one byte: 1 running, 0 determinate

enum ProgressStage : int32_t {
  STAGE_CONNECTING = 1,
  STAGE_DOWNLOADING = 2,
  STAGE_HOURS_LEFT = 3,
  STAGE_MINUTES_LEFT = 4,
  STAGE_SECONDS_LEFT = 5,
  STAGE_DOWNLOAD_DONE = 6,
  STAGE_INSTALL_PREPARING = 7,
  STAGE_INSTALLING = 8,
  STAGE_INSTALL_DONE = 9,
};

struct ProgressNotice {
  int32_t stage = 0;
  int32_t amount = 0;    // hours, minutes or seconds left for stages 3 to 5; else 0
  int32_t position = 0;  // bar position 1..100 to set, or 0 to leave the bar alone
};

// Values of the window's status code. Numbers are never reused.
enum StatusCode : int32_t {
  STATUS_SUCCESS = 0,
  STATUS_LAUNCH_FAILED = -1,
  STATUS_USER_CANCEL = 1001,
  STATUS_CREATE_UUID_FAILED = 1002,
  STATUS_NO_DATA = 1003,
  STATUS_RESPONSE_NOT_JSON = 1004,
  STATUS_PARAM_MISSING = 1006,
  STATUS_SERVER_ERROR = 1007,
  STATUS_REPORT_POST_FAILED = 1008,
  STATUS_INSTALLER_PATH_EMPTY = 1009,
  STATUS_INSTALLER_MISSING = 1010,
  STATUS_EDITION_POST_FAILED = 1013,
  STATUS_DOWNLOAD_FAILED = 1014,
};

// One posted notification. The worker allocates the payload; ownership passes with the post and
// the window's side frees it when the message is handled or dropped (the unique_ptrs do that on
// every path). At most one payload member is set; a missing payload is ignored by the handler.
struct WindowMessage {
  uint32_t message = 0;
  std::unique_ptr<std::string> text;       // WM_STATUS_TEXT, WM_ERROR_TEXT
  std::unique_ptr<ProgressNotice> notice;  // WM_PROGRESS_STAGE
  std::unique_ptr<uint8_t> mode;           // WM_PROGRESS_MODE
};

// The five notifications, each with its own payload. The worker posts only these; tests build
// their messages with them too.
inline WindowMessage MakeExitMessage() {
  WindowMessage message;
  message.message = WM_EXIT_MESSAGE;
  return message;
}

inline WindowMessage MakeStatusTextMessage(std::string text) {
  WindowMessage message;
  message.message = WM_STATUS_TEXT;
  message.text = std::make_unique<std::string>(std::move(text));
  return message;
}

inline WindowMessage MakeErrorTextMessage(std::string text) {
  WindowMessage message;
  message.message = WM_ERROR_TEXT;
  message.text = std::make_unique<std::string>(std::move(text));
  return message;
}

inline WindowMessage MakeProgressStageMessage(int32_t stage, int32_t amount, int32_t position) {
  WindowMessage message;
  message.message = WM_PROGRESS_STAGE;
  message.notice = std::make_unique<ProgressNotice>(ProgressNotice{stage, amount, position});
  return message;
}

// `running`: the bar runs as a marquee (1); otherwise it shows its position (0).
inline WindowMessage MakeProgressModeMessage(bool running) {
  WindowMessage message;
  message.message = WM_PROGRESS_MODE;
  message.mode = std::make_unique<uint8_t>(running ? 1 : 0);
  return message;
}

// The worker-side operations: the only way in which the workflow touches the window.
// IsNeedExit and SetStatusCode may be called from any thread; the post is asynchronous.
class WorkerLink {
 public:
  virtual ~WorkerLink() = default;
  virtual bool IsNeedExit() = 0;
  virtual void SetStatusCode(int32_t code) = 0;
  virtual void SetUUID(const std::string& uuid) = 0;
  virtual void SetBrowserVersion(const std::string& version) = 0;
  // Queues the message for the window's thread; the worker does not touch it afterwards.
  virtual void PostWindowMessage(WindowMessage message) = 0;
};
