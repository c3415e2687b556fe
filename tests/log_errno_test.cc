// Error entries with the system's error text: the pieces, a line break, then "<code>,<text>".
#include "utils/log/log_errno.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/log_capture.h"

namespace {

using testing_support::LogCapture;

TEST(LogErrno, AppendsTheErrorTextOfErrnoOrOfASavedCode) {
  LogCapture log;
  errno = EACCES;
  PLOG_ERROR("Failed to open file:", std::string("/x/y"));
  errno = ENOENT;
  PLOG_ERROR_AS("Services::DoWork", "Step failed ret:", std::to_string(7));
  const int saved = EISDIR;
  errno = EPERM;  // a later call overwrote errno: the saved code is the one logged
  LOG_ERROR_CODE(saved, "Saved code");
  LOG_ERROR_CODE_AS("Utils::Scope", 0, "No error number");

  const std::vector<std::string> expected = {
      "ERROR:Failed to open file:/x/y\n" + SystemErrorToString(EACCES),
      "ERROR:Step failed ret:7\n" + SystemErrorToString(ENOENT),
      "ERROR:Saved code\n" + SystemErrorToString(EISDIR),
      "ERROR:No error number\n" + SystemErrorToString(0),
  };
  EXPECT_EQ(log.Messages(), expected);
  // The _AS forms log under the given scope, not the calling function's.
  EXPECT_TRUE(log.Contains("-Services::DoWork-(")) << log.Content();
  EXPECT_TRUE(log.Contains("-Utils::Scope-(")) << log.Content();
}

// A piece built by a call that fails on its way (a stat, an allocation) must not replace the
// error being reported.
TEST(LogErrno, TheErrorNumberIsTheOneBeforeThePiecesAreBuilt) {
  LogCapture log;
  const auto pathOfFailedLookup = [] {
    errno = EBADF;
    return std::string("/x/y");
  };
  errno = EACCES;
  PLOG_ERROR("Failed to open file:", pathOfFailedLookup());
  errno = ENOENT;
  PLOG_ERROR_AS("Services::DoWork", "Step failed:", pathOfFailedLookup());
  const std::vector<std::string> expected = {
      "ERROR:Failed to open file:/x/y\n" + SystemErrorToString(EACCES),
      "ERROR:Step failed:/x/y\n" + SystemErrorToString(ENOENT),
  };
  EXPECT_EQ(log.Messages(), expected);
}

TEST(LogErrno, AnEmptyPieceEndsTheMessageBeforeTheErrorText) {
  LogCapture log;
  errno = EACCES;
  PLOG_ERROR("Failed to read file:", std::string(), "never logged");
  LOG_ERROR_CODE_AS("Utils::Scope", EIO, "", "never logged");
  const std::vector<std::string> expected = {"ERROR:Failed to read file:", "ERROR:"};
  EXPECT_EQ(log.Messages(), expected);
}

}  // namespace
