// The worker-side operations: the workflow's only way to reach the window.
#include <cstdio>

#include "services/services.h"

namespace {

// The window the worker reports to (the main window). Written before the worker starts.
WorkerLink* g_window = nullptr;

void Post(WindowMessage message) {
  if (g_window != nullptr) g_window->PostWindowMessage(std::move(message));
}

}  // namespace

void Services::AttachWindow(WorkerLink* window) { g_window = window; }

bool Services::IsNeedExit() { return g_window != nullptr && g_window->IsNeedExit(); }

void Services::SetStatusCode(int32_t code) {
  if (g_window != nullptr) g_window->SetStatusCode(code);
}

void Services::SetUUID(const std::string& uuid) {
  if (g_window != nullptr) g_window->SetUUID(uuid);
}

void Services::SetBrowserVersion(const std::string& version) {
  if (g_window != nullptr) g_window->SetBrowserVersion(version);
}

void Services::PostProgressStage(int32_t stage, int32_t amount, int32_t position) {
  WindowMessage message;
  message.message = WM_PROGRESS_STAGE;
  message.notice = std::make_unique<ProgressNotice>(ProgressNotice{stage, amount, position});
  Post(std::move(message));
}

void Services::PostStatusOrError(const std::string& text, int32_t code) {
  if (code == 0) {
    WindowMessage message;
    message.message = WM_STATUS_TEXT;
    message.text = std::make_unique<std::string>(text);
    Post(std::move(message));
  } else if (!text.empty()) {
    PostErrorText(text);
  } else {
    char formatted[256];
    snprintf(formatted, sizeof formatted, "安装过程遇到错误 0x8%07X", static_cast<unsigned>(code));
    PostErrorText(formatted);
  }
}

void Services::PostErrorText(const std::string& text) {
  WindowMessage message;
  message.message = WM_ERROR_TEXT;
  message.text = std::make_unique<std::string>(text);
  Post(std::move(message));
}

void Services::PostProgressMode(bool running) {
  WindowMessage message;
  message.message = WM_PROGRESS_MODE;
  message.mode = std::make_unique<uint8_t>(running ? 1 : 0);
  Post(std::move(message));
}

void Services::PostExitMessage() {
  WindowMessage message;
  message.message = WM_EXIT_MESSAGE;
  Post(std::move(message));
}
