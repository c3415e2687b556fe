// StartPrcess leaves a thread behind that collects the started program, hence "_mt".
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_report.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "utils/system/process.h"

namespace {

using testing_support::ChildReport;
using testing_support::ScopedEnv;

void SleepMs(int ms) {
  const struct timespec step = {0, ms * 1000 * 1000L};
  nanosleep(&step, nullptr);
}

// The state letter of /proc/<pid>/stat ('Z' for a zombie), or 0 when the process is gone.
char ProcessState(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return 0;
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

// Children of this process that have exited but were never collected.
std::vector<int> ZombieChildren() {
  std::vector<int> zombies;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return zombies;
  while (const dirent* entry = readdir(proc)) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    char state = 0;
    int parent = 0;
    fields >> state >> parent;
    if (state == 'Z' && parent == getpid()) zombies.push_back(pid);
  }
  closedir(proc);
  return zombies;
}

// Waits (bounded) until no zombie child is left; the reaping happens on another thread.
bool NoZombieChildrenWithin(int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    if (ZombieChildren().empty()) return true;
    SleepMs(20);
  }
  return ZombieChildren().empty();
}

TEST(StartPrcess, StartsAnExecutableDetachedWithoutLeavingAZombie) {
  testing_support::LogCapture log;
  testing_support::ScopedTempDir dir;
  // A path far longer than 64 bytes, with spaces: it must arrive whole.
  const std::string folder =
      dir.Join("a folder with spaces and a name long enough to overflow a small fixed buffer");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string program = folder + "/velkora child";
  testing_support::CopyExecutable(testing_support::TestChildPath(), program);
  const std::string reportPath = dir.Join("report.jsonl");
  ScopedEnv reportTo("VELKORA_CHILD_REPORT", reportPath);

  testing::internal::CaptureStdout();
  const bool result = Utils::StartPrcess(program);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(result);
  EXPECT_EQ(printed, "程序自动重启中.... \n");
  EXPECT_EQ(log.Messages().front(), "INFO:Utils::StartPrcess");

  ASSERT_TRUE(testing_support::WaitForFile(reportPath));
  ChildReport report;
  ASSERT_TRUE(testing_support::ReadChildReport(reportPath, report));
  EXPECT_EQ(report.argv, std::vector<std::string>{program});
  EXPECT_EQ(report.sid, report.pid);  // its own session: detached from the installer's terminal
  for (const auto& descriptor : report.descriptors) {
    EXPECT_LE(descriptor.first, 2) << "leaked: " << descriptor.second;
  }

  // It exits at once; nobody waits for it, yet it must not stay behind as a zombie.
  bool gone = false;
  for (int waited = 0; waited < 10000 && !gone; waited += 20) {
    gone = ProcessState(report.pid) == 0;
    if (!gone) SleepMs(20);
  }
  EXPECT_TRUE(gone) << "state " << ProcessState(report.pid);
}

// A document or a web address goes to the desktop's default handler. The handler installed here
// is the test child, registered in private XDG folders before GIO reads them.
class DefaultHandlerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new testing_support::ScopedTempDir();
    const std::string data = home_->Join("data");
    const std::string config = home_->Join("config");
    mkdir(data.c_str(), 0700);
    mkdir((data + "/applications").c_str(), 0700);
    mkdir(config.c_str(), 0700);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    testing_support::WriteFile(data + "/applications/velkora-test-handler.desktop",
                               "[Desktop Entry]\nType=Application\nName=Velkora test handler\n"
                               "Exec=\"" +
                                   testing_support::TestChildPath() +
                                   "\" %u\nMimeType=text/plain;x-scheme-handler/velkora-test;\n");
    testing_support::WriteFile(config + "/mimeapps.list",
                               "[Default Applications]\ntext/plain=velkora-test-handler.desktop\n"
                               "x-scheme-handler/velkora-test=velkora-test-handler.desktop\n");
  }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }

  // Opens `target` and returns what the handler received as its arguments.
  std::vector<std::string> Open(const std::string& target) {
    const std::string reportPath = dir_.Join("report.jsonl");
    ScopedEnv reportTo("VELKORA_CHILD_REPORT", reportPath);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Utils::StartPrcess(target));
    testing::internal::GetCapturedStdout();
    ChildReport report;
    EXPECT_TRUE(testing_support::WaitForFile(reportPath)) << target;
    EXPECT_TRUE(testing_support::ReadChildReport(reportPath, report)) << target;
    EXPECT_TRUE(NoZombieChildrenWithin(10000)) << target;
    if (report.argv.empty()) return {};
    return std::vector<std::string>(report.argv.begin() + 1, report.argv.end());
  }

  static testing_support::ScopedTempDir* home_;
  testing_support::ScopedTempDir dir_;
};

testing_support::ScopedTempDir* DefaultHandlerTest::home_ = nullptr;

TEST_F(DefaultHandlerTest, DocumentGoesToTheHandlerOfItsType) {
  // Not executable, so it is opened, not run; GIO hands a local file over as its path.
  const std::string document = dir_.Join("read me (1).txt");
  testing_support::WriteFile(document, "plain text\n");
  EXPECT_EQ(Open(document), std::vector<std::string>{document});
}

TEST_F(DefaultHandlerTest, WebAddressIsPassedOnUnchanged) {
  const std::string address = "velkora-test://help/?sourceType=2&comBit=1";
  EXPECT_EQ(Open(address), std::vector<std::string>{address});
}

}  // namespace
