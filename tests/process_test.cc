/*
 * Tests Utils::ExecutExeAtNewProcess by starting a helper child program that writes what it
 * received (arguments, pid, process group, open descriptors) to the file named by
 * VELKORA_CHILD_REPORT. Further scoped variables tell the child which exit code or signal to end
 * with. The cases cover splitting of quoted argument text, the mapping of exit status and signals,
 * the child's process group, descriptor inheritance, very long arguments, and start failures with
 * their errno and log entries.
 */
#include "utils/system/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/child_report.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "utils/string/stringconversion.h"
#include "utils/system/command_line.h"

namespace {

using testing_support::ChildReport;
using testing_support::ScopedEnv;
using testing_support::TestChildPath;

class ExecutExeAtNewProcessTest : public ::testing::Test {
 protected:
  std::string ReportPath() const { return dir_.Join("report.jsonl"); }

  // Runs the test child with `args` and reads what it received.
  int RunChild(const std::string& args, ChildReport& report) {
    // Removing the last report first makes a child that never writes one fail the read instead of
    // passing on old data.
    unlink(ReportPath().c_str());
    // Set only for the duration of this call; the child writes its report to this path.
    ScopedEnv reportTo("VELKORA_CHILD_REPORT", ReportPath());
    const int result = Utils::ExecutExeAtNewProcess(TestChildPath(), args);
    EXPECT_TRUE(testing_support::ReadChildReport(ReportPath(), report)) << args;
    return result;
  }

  // The error entry the failed start must write.
  static std::string StartError(const std::string& exe, const std::string& args, int error) {
    // Matches the log's form: the message, a newline, then the text for the errno value.
    return "ERROR:CreateProcessA failed, strExe:" + exe + ",strArgv:" + args + "\n" +
           SystemErrorToString(static_cast<uint32_t>(error));
  }

  testing_support::LogCapture log_;
  testing_support::ScopedTempDir dir_;
};

TEST_F(ExecutExeAtNewProcessTest, ChildReceivesExactlyTheSplitArguments) {
  // Built as the full installer's command line is: a leading space, switches, quoted values.
  const std::vector<std::string> values = {
      "--verbose-logging",
      "--from-velkora-setup",
      "--uuid=",
      "",
      "--config-path=/home/u/My Files/config.json",
      "say \"hi\"",
      "back\\slash\\",
      "dir with space\\",
      "\\\"",
      "\t",
      "中文 参数",
      "$(touch /tmp/x); `id` | cat > y",
  };
  std::string args;
  // Each value is quoted and added after a space, the first one included; the child must get each
  // back unchanged.
  for (const std::string& value : values) args += " " + Utils::QuoteCommandLineArgument(value);

  ChildReport report;
  EXPECT_EQ(RunChild(args, report), 0);
  // argv[0] is the program path; the shell-like value arrives as plain text, so nothing expands or
  // runs it.
  std::vector<std::string> expected = {TestChildPath()};
  expected.insert(expected.end(), values.begin(), values.end());
  EXPECT_EQ(report.argv, expected);
  EXPECT_EQ(log_.Messages().front(), "INFO:Utils::ExecutExeAtNewProcess");
}

TEST_F(ExecutExeAtNewProcessTest, EmptyTextGivesNoArgumentsBeyondTheProgram) {
  ScopedEnv exitCode("VELKORA_CHILD_EXIT", "3");
  // Whitespace-only text splits into no arguments, and the exit code 3 set for the child passes
  // through.
  for (const std::string args : {"", " \t "}) {
    ChildReport report;
    EXPECT_EQ(RunChild(args, report), 3) << "'" << args << "'";
    EXPECT_EQ(report.argv, std::vector<std::string>{TestChildPath()}) << "'" << args << "'";
    // Its own process group: a Ctrl-C meant for the installer does not reach it.
    EXPECT_EQ(report.pgid, report.pid);
    EXPECT_NE(report.pgid, getpgrp());
  }
}

TEST_F(ExecutExeAtNewProcessTest, ReturnsExitStatusOr128PlusSignal) {
  struct Case {
    const char* variable;
    const char* value;
    int expected;
  };
  // Exit codes come back as the child's status byte, so -1 reads as 255; death by a signal gives
  // 128 plus its number, SIGTERM 15 giving 143.
  const Case cases[] = {
      {"VELKORA_CHILD_EXIT", "0", 0},
      {"VELKORA_CHILD_EXIT", "42", 42},
      {"VELKORA_CHILD_EXIT", "-1", 255},  // the low byte of -1
      {"VELKORA_CHILD_SIGNAL", "15", 128 + SIGTERM},
      {"VELKORA_CHILD_SIGNAL", "9", 128 + SIGKILL},
  };
  for (const Case& c : cases) {
    ScopedEnv setting(c.variable, c.value);
    ChildReport report;
    EXPECT_EQ(RunChild("x", report), c.expected) << c.variable << "=" << c.value;
  }
  EXPECT_FALSE(log_.Contains("ERROR:"));
}

TEST_F(ExecutExeAtNewProcessTest, NoDescriptorOfTheInstallerReachesTheChild) {
  // Descriptors opened without close-on-exec, as a careless library might.
  const int file = open(dir_.Join("leak.txt").c_str(), O_WRONLY | O_CREAT, 0600);
  int pipeEnds[2];
  ASSERT_GE(file, 0);
  ASSERT_EQ(pipe(pipeEnds), 0);
  // Confirms the file lacks close-on-exec, so only ExecutExeAtNewProcess can keep it from the
  // child.
  ASSERT_EQ(fcntl(file, F_GETFD) & FD_CLOEXEC, 0);

  ChildReport report;
  EXPECT_EQ(RunChild("", report), 0);
  EXPECT_FALSE(report.descriptors.empty());  // the listing itself worked
  for (const auto& descriptor : report.descriptors) {
    // Only 0, 1 and 2 may be open in the child.
    EXPECT_LE(descriptor.first, 2) << "leaked: " << descriptor.second;
  }
  close(file);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

TEST_F(ExecutExeAtNewProcessTest, LongArgumentTextIsNeverCut) {
  // Beyond the 32,767 bytes a fixed buffer would keep, within the kernel's per-argument limit.
  const std::string longValue(40000, 'v');
  std::vector<std::string> values;
  std::string args;
  for (int i = 0; i < 4; ++i) {
    values.push_back(std::to_string(i) + " " + longValue);
    args += " " + Utils::QuoteCommandLineArgument(values.back());
  }
  // Four arguments of 40,002 bytes plus quoting and spaces exceed 131,068 bytes, four times the
  // fixed size.
  ASSERT_GT(args.size(), 32767u * 4);

  ChildReport report;
  EXPECT_EQ(RunChild(args, report), 0);
  ASSERT_EQ(report.argv.size(), values.size() + 1);
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(report.argv[i + 1], values[i]) << i;
}

TEST_F(ExecutExeAtNewProcessTest, StartFailuresGiveMinusOneAndTheErrorEntry) {
  const std::string plainFile = dir_.Join("not executable");
  testing_support::WriteFile(plainFile, "#!/bin/sh\nexit 0\n");
  chmod(plainFile.c_str(), 0644);
  const std::string tooLong = " " + std::string(300 * 1024, 'x');  // past the kernel's limit

  struct Case {
    const char* name;
    std::string exe, args;
    int error;
  };
  const Case cases[] = {
      {"missing file", dir_.Join("missing"), " --a b", ENOENT},
      {"not executable", plainFile, " --a", EACCES},
      {"a folder", dir_.path(), " --a", EACCES},
      {"argument beyond the kernel's limit", TestChildPath(), tooLong, E2BIG},
      {"NUL inside the text", TestChildPath(), std::string(" a\0b", 4), EINVAL},
  };
  for (const Case& c : cases) {
    const size_t before = log_.Messages().size();
    // Cleared so the check below proves the failed call set it.
    errno = 0;
    EXPECT_EQ(Utils::ExecutExeAtNewProcess(c.exe, c.args), -1) << c.name;
    EXPECT_EQ(errno, c.error) << c.name;
    const std::vector<std::string> messages = log_.Messages();
    // Each failure adds exactly two entries: the call's INFO entry and the start error.
    ASSERT_EQ(messages.size(), before + 2) << c.name;
    EXPECT_EQ(messages[before], "INFO:Utils::ExecutExeAtNewProcess") << c.name;
    // The log keeps pieces up to an embedded NUL, as every C string would.
    const std::string args = c.args.substr(0, c.args.find('\0'));
    EXPECT_EQ(messages[before + 1], StartError(c.exe, args, c.error)) << c.name;
  }
}

}  // namespace
