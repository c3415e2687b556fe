// The whole run with the real steps: the local service on loopback serves a signed stand-in full
// installer, which the worker downloads, verifies and runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "services/device_identity.h"
#include "services/services.h"
#include "support/fake_clock.h"
#include "support/hostile_server.h"
#include "support/local_service.h"
#include "support/log_capture.h"
#include "support/private_homes.h"
#include "support/recording_window.h"
#include "support/temp_dir.h"
#include "support/test_signing.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

const std::string kFullInstaller = std::string(VELKORA_BIN_DIR) + "/velkora-full-installer";
const char kStandInVersion[] = "120.0.6099.5";

class WorkflowIntegrationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = new testing_support::TestPki(testing_support::MakeTestPki());
  }
  static void TearDownTestSuite() { delete pki_; }

  // Serves `installer` (the stand-in, signed) and a configuration file, then runs the worker.
  void Run(bool tamper) {
    const std::string served = files_.Join("velkora-full-installer");
    std::filesystem::copy_file(kFullInstaller, served);
    testing_support::SignFileForTest(served, pki_->signer);
    if (tamper) {
      std::fstream file(served, std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(4096);
      file.put('\x5a');
    }
    WriteFile(files_.Join("config.ini"), "{\"homepage\":\"about:blank\"}");
    WriteFile(files_.Join("edition.json"),
              R"({"installDownpath":"{base}/files/velkora-full-installer",)"
              R"("config":"{base}/files/config.ini"})");
    testing_support::LocalServiceOptions options;
    options.filesDir = files_.path();
    options.editionFile = files_.Join("edition.json");
    service_ = std::make_unique<testing_support::LocalService>(options);
    ASSERT_TRUE(service_->running());

    argvLog_ = logDir_.Join("argv.log");
    setenv("VELKORA_FULL_INSTALLER_ARGV_LOG", argvLog_.c_str(), 1);
    ResetDeviceInfoCacheForTesting();
    InitServerUrls({"--test", service_->baseUrl()});
    Services::AttachWindow(&window_);
    Services::DoWork();
    Services::AttachWindow(nullptr);
    unsetenv("VELKORA_FULL_INSTALLER_ARGV_LOG");
    InitServerUrls({});
  }

  std::vector<int32_t> Stages() const {
    std::vector<int32_t> stages;
    for (const auto& p : window_.posted) {
      if (p.message == WM_PROGRESS_STAGE) stages.push_back(p.notice.stage);
    }
    return stages;
  }

  static testing_support::TestPki* pki_;
  testing_support::ScopedPrivateHomes homes_;
  testing_support::ScopedTrustedRoot trust_{pki_->root.cert};
  testing_support::FakeClock clock_;
  testing_support::LogCapture log_;
  testing_support::RecordingWindow window_;
  testing_support::ScopedTempDir files_;
  testing_support::ScopedTempDir logDir_;
  std::unique_ptr<testing_support::LocalService> service_;
  std::string argvLog_;
};

testing_support::TestPki* WorkflowIntegrationTest::pki_ = nullptr;

TEST_F(WorkflowIntegrationTest, InstallsFromTheLocalService) {
  Run(false);

  EXPECT_EQ(window_.statusCode, 0);
  EXPECT_EQ(Stages(),
            (std::vector<int32_t>{STAGE_CONNECTING, STAGE_DOWNLOADING, STAGE_DOWNLOAD_DONE,
                                  STAGE_INSTALL_PREPARING, STAGE_INSTALLING, STAGE_INSTALL_DONE}));
  ASSERT_FALSE(window_.posted.empty());
  EXPECT_EQ(window_.posted.back().message, WM_EXIT_MESSAGE);
  EXPECT_TRUE(window_.Texts(WM_ERROR_TEXT).empty());
  EXPECT_EQ(window_.version, kStandInVersion);
  ASSERT_EQ(window_.uuid.size(), 32u);

  // The full installer ran once, with the identifier, the downloaded configuration and --test.
  std::istringstream runs(ReadFile(argvLog_));
  std::string line, extra;
  ASSERT_TRUE(std::getline(runs, line));
  EXPECT_FALSE(std::getline(runs, extra)) << "ran more than once";
  EXPECT_NE(line.find("\"--uuid=" + window_.uuid + "\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"--config-path="), std::string::npos) << line;
  EXPECT_NE(line.find("\"--test\""), std::string::npos) << line;

  // It installed the browser and recorded the identifier the installer handed over.
  EXPECT_TRUE(testing_support::Exists(GetInstallDir() + "/velkora"));
  EXPECT_NE(ReadFile(GetInstallDir() + "/config.ini").find(window_.uuid), std::string::npos);

  // The start report reached the service; the downloaded installer is gone after the run.
  const Json::Value reports = service_->Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["report"]["type"], "1");
  EXPECT_EQ(reports[0]["report"]["uuid"], window_.uuid);
  EXPECT_FALSE(log_.Contains("Failed to run exe"));
  EXPECT_TRUE(log_.Contains("OUT:INFO:Timestamp doWork end "));
}

TEST_F(WorkflowIntegrationTest, TamperedInstallerIsNeverStarted) {
  Run(true);
  EXPECT_EQ(window_.statusCode, STATUS_INSTALLER_PATH_EMPTY);
  EXPECT_EQ(window_.Texts(WM_ERROR_TEXT), std::vector<std::string>{"安装程序无法启动"});
  EXPECT_FALSE(testing_support::Exists(argvLog_)) << "the full installer must not run";
  EXPECT_FALSE(testing_support::Exists(GetInstallDir() + "/velkora"));
  EXPECT_EQ(window_.posted.back().message, WM_EXIT_MESSAGE);
}

TEST_F(WorkflowIntegrationTest, ConfirmedCancelDuringATricklingAnswerEndsTheRunWith1001) {
  // The report server answers one byte every 100 ms and would take 100 s to finish.
  testing_support::HostileServer server(testing_support::Hostility::kTrickle);
  ResetDeviceInfoCacheForTesting();
  InitServerUrls({"--test", server.Url("")});
  Services::AttachWindow(&window_);
  std::chrono::steady_clock::time_point cancelledAt;
  std::thread user([&] {
    EXPECT_TRUE(server.WaitUntilAnswering(std::chrono::seconds(20)));
    // The window's confirmed cancel: 0 becomes 1001, then the worker is asked to stop.
    int32_t running = 0;
    window_.statusCode.compare_exchange_strong(running, STATUS_USER_CANCEL);
    cancelledAt = std::chrono::steady_clock::now();
    window_.needExit = true;
  });
  Services::DoWork();
  const auto endedAt = std::chrono::steady_clock::now();
  user.join();
  Services::AttachWindow(nullptr);
  InitServerUrls({});

  EXPECT_EQ(window_.statusCode, STATUS_USER_CANCEL);
  EXPECT_TRUE(window_.statusHistory.empty()) << "the cut-short report stored its failure";
  ASSERT_FALSE(window_.posted.empty());
  EXPECT_EQ(window_.posted.back().message, WM_EXIT_MESSAGE);
  EXPECT_TRUE(log_.Contains("OUT:ERROR:UploadCountInfo cancel, IsNeedExit=true, exit thread\n"));
  // Reported, not asserted (the stop check runs every 250 ms).
  std::printf(
      "[ cancel ] the run ended %lld ms after the confirmed cancel\n",
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(endedAt - cancelledAt).count()));
}

}  // namespace
