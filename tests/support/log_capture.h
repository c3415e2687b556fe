#pragma once

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace testing_support {

// Points the log at a private folder for the test's lifetime and reads it back.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::string Content() const;
  // The message texts ("INFO:..." / "ERROR:...") of all entries, in order.
  std::vector<std::string> Messages() const;
  bool Contains(const std::string& text) const;
  const std::string& dir() const { return dir_.path(); }

 private:
  ScopedTempDir dir_;
};

}  // namespace testing_support
