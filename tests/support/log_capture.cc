/*
 * Redirects the log into a private temporary folder for the object's lifetime and reads the log
 * file back as a whole or split into entries. The destructor points the log back at the platform
 * temp folder.
 */
#include "support/log_capture.h"

#include "platform/temp_folder.h"
#include "utils/log/log.h"

namespace testing_support {

LogCapture::LogCapture() { ResetLogForTesting(dir_.path()); }

// Back to the folder a process starts with.
LogCapture::~LogCapture() { ResetLogForTesting(platform::TempFolder()); }

std::string LogCapture::Content() const { return ReadFile(dir_.Join("velkora_installer.log")); }

// An entry runs from "[TIME:" to the next line that starts with "[TIME:", so multi-line messages
// stay whole. The text after " | OUT:" is kept without its final newline, and entries lacking the
// marker are skipped. For example, "[TIME:1] | OUT:INFO:a\nb\n[TIME:2] | OUT:ERROR:c" gives
// "INFO:a\nb" and "ERROR:c".
std::vector<std::string> LogCapture::Messages() const {
  const std::string content = Content();
  std::vector<std::string> messages;
  const std::string marker = " | OUT:";
  size_t at = 0;
  while ((at = content.find("[TIME:", at)) != std::string::npos) {
    const size_t next = content.find("\n[TIME:", at);
    const size_t out = content.find(marker, at);
    const size_t end = next == std::string::npos ? content.size() : next + 1;
    if (out != std::string::npos && out < end) {
      std::string message = content.substr(out + marker.size(), end - out - marker.size());
      if (!message.empty() && message.back() == '\n') message.pop_back();
      messages.push_back(message);
    }
    at = end;
  }
  return messages;
}

bool LogCapture::Contains(const std::string& text) const {
  return Content().find(text) != std::string::npos;
}

}  // namespace testing_support
