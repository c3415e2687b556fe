// The worker-side operations: the workflow's only way to reach the window.
#include "services/services.h"
#include "services/worker_texts.h"

namespace {

// The window the worker reports to (the main window). Written before the worker starts.
WorkerLink* g_window = nullptr;

// Every notification passes through here. With no attached window the message is not posted, and
// its unique_ptr payload is freed when it goes out of scope.
void Post(WindowMessage message) {
  if (g_window != nullptr) g_window->PostWindowMessage(std::move(message));
}

}  // namespace

// Must be called before the worker starts. The pointer is stored as given and is never freed here.
void Services::AttachWindow(WorkerLink* window) { g_window = window; }

// Without an attached window the worker is never told to stop.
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
  Post(MakeProgressStageMessage(stage, amount, position));
}

// Code 0 posts a status text, even an empty one. Any nonzero code posts an error text: the
// caller's own if it has one, or else kErrorWithCode filled with the code. For example, ("", 1014)
// gives a text ending in 0x800003F6.
void Services::PostStatusOrError(const std::string& text, int32_t code) {
  if (code == 0) {
    Post(MakeStatusTextMessage(text));
  } else if (!text.empty()) {
    PostErrorText(text);
  } else {
    PostErrorText(worker_texts::ErrorWithCodeText(code));
  }
}

void Services::PostErrorText(const std::string& text) { Post(MakeErrorTextMessage(text)); }

void Services::PostProgressMode(bool running) { Post(MakeProgressModeMessage(running)); }

void Services::PostExitMessage() { Post(MakeExitMessage()); }
