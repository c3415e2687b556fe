/*
 * Records what the worker does to the window: exit checks, status codes, identifiers and posted
 * messages. The status history and posted list are filled under one mutex, since the worker and
 * its transfer threads may call at once.
 */
#include "support/recording_window.h"

namespace testing_support {

bool RecordingWindow::IsNeedExit() {
  ++needExitChecks;
  // The hook runs before needExit is read, so a test that sets the flag inside it stops the worker
  // at this very check.
  if (onNeedExitCheck) onNeedExitCheck();
  return needExit.load();
}

void RecordingWindow::SetStatusCode(int32_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The atomic latest code and the history are updated together under the lock, so the history's
  // last entry matches statusCode.
  statusCode.store(code);
  statusHistory.push_back(code);
}

void RecordingWindow::SetUUID(const std::string& value) { uuid = value; }

void RecordingWindow::SetBrowserVersion(const std::string& value) { version = value; }

void RecordingWindow::PostWindowMessage(WindowMessage message) {
  // The record is built before taking the lock. hasPayload is set when any of the three optional
  // parts is present.
  Posted record;
  record.message = message.message;
  if (message.text) {
    record.text = *message.text;
    record.hasPayload = true;
  }
  if (message.notice) {
    record.notice = *message.notice;
    record.hasPayload = true;
  }
  if (message.mode) {
    record.mode = *message.mode;
    record.hasPayload = true;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  posted.push_back(record);
}

std::vector<std::string> RecordingWindow::Texts(uint32_t message) const {
  std::vector<std::string> texts;
  for (const Posted& p : posted) {
    // Only the text part is collected. Messages of that type posted without text contribute "".
    if (p.message == message) texts.push_back(p.text);
  }
  return texts;
}

}  // namespace testing_support
