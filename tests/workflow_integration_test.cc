// The whole run with the real steps: the local service on loopback serves a signed stand-in full
// installer, which the worker downloads, verifies and runs.
#include <dirent.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/temp_folder.h"
#include "services/device_identity.h"
#include "services/services.h"
#include "support/fake_clock.h"
#include "support/hostile_server.h"
#include "support/local_service.h"
#include "support/log_capture.h"
#include "support/private_homes.h"
#include "support/proxy_variables.h"
#include "support/recording_window.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "support/test_signing.h"
#include "support/tiny_proxy.h"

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

  // Serves `installer` (the stand-in, signed) and a configuration file, then runs the worker;
  // `fault` (when not null) is injected into the service first.
  void Run(bool tamper, const Json::Value& fault = Json::Value()) {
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
    options.tls = serviceTls_;
    service_ = std::make_unique<testing_support::LocalService>(options);
    ASSERT_TRUE(service_->running());
    if (!fault.isNull()) {
      ASSERT_TRUE(service_->AddFault(fault));
    }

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

  // Download folders left in the temporary folder.
  std::vector<std::string> DownloadFolders() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(temp_.path().c_str())) {
      while (struct dirent* entry = readdir(dir)) {
        if (std::string(entry->d_name).rfind(platform::DownloadFolderPrefix(), 0) == 0) {
          names.push_back(entry->d_name);
        }
      }
      closedir(dir);
    }
    return names;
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
  // A temporary folder of the test's own, to see what a run leaves there.
  testing_support::ScopedTempDir temp_;
  testing_support::ScopedEnv tmp_{"TMP", temp_.path()};
  std::unique_ptr<testing_support::LocalService> service_;
  testing_support::CertFiles serviceTls_;  // empty: the service speaks plain http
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
  EXPECT_EQ(DownloadFolders(), std::vector<std::string>{}) << "installer and configuration folders";
}

TEST_F(WorkflowIntegrationTest, InstallerDownloadCutAt90PercentFinishesWithTheRest) {
  const uintmax_t size = std::filesystem::file_size(kFullInstaller);
  Json::Value cut;
  cut["path"] = "/files/velkora-full-installer";
  cut["cutBody"] = Json::UInt64(size * 9 / 10);  // of the unsigned stand-in: the signed is longer
  Run(false, cut);

  EXPECT_EQ(window_.statusCode, 0);
  EXPECT_EQ(window_.version, kStandInVersion);
  EXPECT_TRUE(testing_support::Exists(argvLog_)) << "the full installer ran";
  EXPECT_EQ(window_.Texts(WM_STATUS_TEXT),
            std::vector<std::string>{"糟糕！下载失败。正在重试…[1/10]"});
  std::vector<std::string> ranges;
  for (const Json::Value& request : service_->Requests()) {
    if (request["path"] == "/files/velkora-full-installer") {
      ranges.push_back(testing_support::LocalService::RequestHeader(request, "Range"));
    }
  }
  EXPECT_EQ(ranges, (std::vector<std::string>{"", "bytes=" + std::to_string(size * 9 / 10) + "-"}));
  EXPECT_EQ(DownloadFolders(), std::vector<std::string>{});
}

TEST_F(WorkflowIntegrationTest, TamperedInstallerIsNeverStarted) {
  Run(true);
  EXPECT_EQ(window_.statusCode, STATUS_INSTALLER_PATH_EMPTY);
  EXPECT_EQ(window_.Texts(WM_ERROR_TEXT), std::vector<std::string>{"安装程序无法启动"});
  EXPECT_FALSE(testing_support::Exists(argvLog_)) << "the full installer must not run";
  EXPECT_FALSE(testing_support::Exists(GetInstallDir() + "/velkora"));
  EXPECT_EQ(window_.posted.back().message, WM_EXIT_MESSAGE);
  EXPECT_EQ(DownloadFolders(), std::vector<std::string>{});
}

// The same run over http and over https with the user's proxy set: the start report, the edition
// request and both downloads all reach the service through it.
class WorkflowThroughProxyTest : public WorkflowIntegrationTest,
                                 public ::testing::WithParamInterface<bool> {
 protected:
  testing_support::TestCa ca_;
  testing_support::ScopedTrustedRoot bothRoots_{pki_->root.cert + ReadFile(ca_.caFile())};
};

TEST_P(WorkflowThroughProxyTest, EveryRequestOfTheRunGoesThroughTheProxy) {
  const bool tls = GetParam();
  testing_support::TinyProxy proxy;
  ASSERT_TRUE(proxy.running()) << proxy.Log();
  testing_support::ScopedProxyVariables variables(
      {{tls ? "https_proxy" : "http_proxy", proxy.Url()}});
  if (tls) serviceTls_ = ca_.IssueLocalhost();
  Run(false);

  EXPECT_EQ(window_.statusCode, 0);
  EXPECT_EQ(window_.version, kStandInVersion);
  EXPECT_TRUE(testing_support::Exists(argvLog_));
  const Json::Value requests = service_->Requests();
  std::vector<std::string> paths, throughProxy;
  for (const Json::Value& request : requests) {
    paths.push_back(request["path"].asString());
    const std::string authority = "127.0.0.1:" + std::to_string(service_->port());
    throughProxy.push_back(tls ? "CONNECT " + authority
                               : request["method"].asString() + " http://" + authority +
                                     request["target"].asString());
    // Plain requests carry the proxy's Via header; a tunnel carries the TLS session unchanged.
    EXPECT_EQ(request["headers"].toStyledString().find("tinyproxy") != std::string::npos, !tls)
        << request.toStyledString();
  }
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "/browser/c/boostrap/report", "/browser/c/boostrap/getEdition",
                       "/files/velkora-full-installer", "/files/config.ini"}));
  EXPECT_EQ(proxy.Requests(), throughProxy);
}

INSTANTIATE_TEST_SUITE_P(Schemes, WorkflowThroughProxyTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "https" : "http";
                         });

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
