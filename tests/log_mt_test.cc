/*
 * Tests the core logger: entry layout, the scope taken from the calling function, the rule that
 * pieces stop at an empty one, rotation once per process, the error-only desktop copy, the -2
 * failure result and whole entries under concurrent writers. Entries are written through
 * LogMessage with level, file, scope, line number and a list of pieces. They are read back through
 * LogCapture or straight from the log files. ResetLogForTesting starts a new run in a given
 * folder, so repeated calls act like successive processes for the rotation checks.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <thread>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "utils/log/log.h"

namespace {

using testing_support::LogCapture;
using testing_support::ReadFile;
using testing_support::WriteFile;

class Widget {
 public:
  // LOG_INFO's result is returned so the test can check it is 0. The macro names the scope after
  // the enclosing function, giving Widget::Emit.
  static int Emit() { return LOG_INFO("Widget::Emit"); }
};

TEST(Log, EntryFormatAndScopeFromMacro) {
  LogCapture log;
  ASSERT_EQ(Widget::Emit(), 0);
  const std::string content = log.Content();
  // The whole capture must be one entry: a timestamp with milliseconds, the file's base name, the
  // scope and line, then the level prefix and text, ending in one line feed.
  const std::regex entry(
      R"(\[TIME:\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \| FILE:log_mt_test\.cc-Widget::Emit-\(\d+\) \| OUT:INFO:Widget::Emit\n)");
  EXPECT_TRUE(std::regex_match(content, entry)) << content;
}

TEST(Log, PiecesStopAtFirstEmptyOne) {
  LogCapture log;
  // The file name is cut after its last backslash, and the empty second piece ends the message, so
  // "three" is never written.
  LogMessage(LOG_LEVEL_ERROR, "a\\b\\services.cc", "Services::DoWork", 45, {"one", "", "three"});
  // A negative line number is written as given, "(-3)".
  LogMessage(LOG_LEVEL_INFO, "plain", "S", -3, {"x", "\n", "y"});
  const std::string content = log.Content();
  EXPECT_NE(content.find("| FILE:services.cc-Services::DoWork-(45) | OUT:ERROR:one\n"),
            std::string::npos)
      << content;
  EXPECT_EQ(content.find("three"), std::string::npos);
  // A line feed inside a piece stays a line feed: the entry spans two lines.
  EXPECT_NE(content.find("| FILE:plain-S-(-3) | OUT:INFO:x\ny\n"), std::string::npos) << content;
}

TEST(Log, RotatesOncePerProcessWithoutReplacingOldLog) {
  testing_support::ScopedTempDir dir;
  const std::string current = dir.Join("velkora_installer.log");
  const std::string old = dir.Join("velkora_installer_old.log");

  // First run: nothing to rotate.
  ResetLogForTesting(dir.path());
  // Nothing existed before this run, so the first entry only creates the current log.
  LogMessage(LOG_LEVEL_INFO, "f", "s", 1, {"run1"});
  EXPECT_FALSE(testing_support::Exists(old));

  // Second run: the previous log becomes the old log; later entries do not rotate again.
  ResetLogForTesting(dir.path());
  // The first entry of the second run renames the previous log to the old name. The next entry
  // must not rename again, so run2-b lands in the same file as run2-a.
  LogMessage(LOG_LEVEL_INFO, "f", "s", 1, {"run2-a"});
  LogMessage(LOG_LEVEL_INFO, "f", "s", 1, {"run2-b"});
  EXPECT_NE(ReadFile(old).find("run1"), std::string::npos);
  EXPECT_EQ(ReadFile(current).find("run1"), std::string::npos);
  EXPECT_NE(ReadFile(current).find("run2-b"), std::string::npos);

  // Third run while the old log is still there: no rename, the current log keeps growing.
  ResetLogForTesting(dir.path());
  // The old log from the first run is still present, so no rename happens and run3 is appended
  // after run2-a.
  LogMessage(LOG_LEVEL_INFO, "f", "s", 1, {"run3"});
  EXPECT_NE(ReadFile(old).find("run1"), std::string::npos);
  EXPECT_EQ(ReadFile(old).find("run2"), std::string::npos);
  const std::string now = ReadFile(current);
  EXPECT_LT(now.find("run2-a"), now.find("run3"));
}

TEST(Log, DesktopCopyTakesErrorEntriesOnly) {
  LogCapture log;
  testing_support::ScopedTempDir desktop;
  const std::string copy = desktop.Join("velkoraDesktopError.log");
  // Entries written before LogEnableDesktopCopy are not copied, and neither are INFO entries after
  // it.
  LogMessage(LOG_LEVEL_ERROR, "f", "s", 1, {"before switch"});
  LogEnableDesktopCopy(copy);
  LogMessage(LOG_LEVEL_INFO, "f", "s", 1, {"info entry"});
  LogMessage(LOG_LEVEL_ERROR, "f", "s", 2, {"error entry"});
  const std::string copied = ReadFile(copy);
  EXPECT_EQ(copied.find("before switch"), std::string::npos);
  EXPECT_EQ(copied.find("info entry"), std::string::npos);
  // at is the start of the entry that follows the info entry, that is, the error entry. The copy
  // must equal it byte for byte.
  const size_t at = log.Content().find("[TIME:", log.Content().find("info entry"));
  EXPECT_EQ(copied, log.Content().substr(at)) << "byte for byte the same entry";
}

TEST(Log, UnopenableLogGivesMinusTwoAndNoDesktopCopy) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores file permissions";
  LogCapture log;
  testing_support::ScopedTempDir desktop;
  WriteFile(log.dir() + "/velkora_installer.log", "");
  chmod((log.dir() + "/velkora_installer.log").c_str(), 0400);
  LogMessage(LOG_LEVEL_INFO, "f", "s", 1, {"rotate first"});  // moved aside by rotation
  // The first entry rotated the read-only file aside and created a new log, which is made
  // read-only here too. The next open fails, so LogMessage returns -2 and nothing reaches the
  // desktop copy.
  chmod((log.dir() + "/velkora_installer.log").c_str(), 0400);
  LogEnableDesktopCopy(desktop.Join("copy.log"));
  EXPECT_EQ(LogMessage(LOG_LEVEL_ERROR, "f", "s", 1, {"lost"}), -2);
  EXPECT_FALSE(testing_support::Exists(desktop.Join("copy.log")));
}

TEST(Log, LogFolderThatCannotBeCreatedGivesMinusTwo) {
  testing_support::ScopedTempDir dir;
  WriteFile(dir.Join("file"), "x");
  ResetLogForTesting(dir.Join("file") + "/sub");  // a folder below a regular file
  // The folder would sit below a regular file, so it cannot be created and the entry is lost with
  // -2.
  EXPECT_EQ(LogMessage(LOG_LEVEL_INFO, "f", "s", 1, {"lost"}), -2);
  LogCapture restore;  // back to a usable folder for later tests
}

TEST(Log, EntriesOfTwoThreadsNeverMix) {
  LogCapture log;
  const std::string a(3000, 'a');
  const std::string b(3000, 'b');
  auto writer = [](const std::string& text) {
    // Each piece is 3000 bytes. An entry interleaved with the other thread's would therefore match
    // neither of the two allowed forms checked below.
    for (int i = 0; i < 200; ++i) LogMessage(LOG_LEVEL_INFO, "f", "s", i, {text, "|", text});
  };
  std::thread first(writer, a);
  std::thread second(writer, b);
  first.join();
  second.join();
  const auto messages = log.Messages();
  // All 400 entries must be present, 200 from each thread.
  ASSERT_EQ(messages.size(), 400u);
  for (const std::string& m : messages) {
    EXPECT_TRUE(m == "INFO:" + a + "|" + a || m == "INFO:" + b + "|" + b) << m.substr(0, 40);
  }
}

TEST(Log, ScopeNameFromPrettyFunction) {
  struct Case {
    const char* pretty;
    const char* func;
    const char* expected;
  };
  const Case cases[] = {
      {"static void Services::DoWork()", "DoWork", "Services::DoWork"},
      {"int Utils::HttpPost(int, const string&)", "HttpPost", "Utils::HttpPost"},
      {"std::string Utils::GetModuleName(bool)", "GetModuleName", "Utils::GetModuleName"},
      {"void {anonymous}::Run()", "Run", "Run"},
      {"bool CheckDiskSize()", "CheckDiskSize", "CheckDiskSize"},
      {"Services::DoWork()::<lambda()>", "operator()", "operator()"},
  };
  for (const Case& c : cases) {
    // Cases cover dropping the return type and the parameter list and keeping the class qualifier.
    // An anonymous namespace yields the bare name, and for a lambda, whose pretty text has no
    // "operator()", the func name is used as is.
    EXPECT_EQ(logging_internal::ScopeName(c.pretty, c.func), c.expected) << c.pretty;
  }
}

}  // namespace
