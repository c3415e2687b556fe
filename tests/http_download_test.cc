// Utils::HttpDownload against the local service, over plain HTTP and HTTPS.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "support/closed_port.h"
#include "support/http_fixture.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "utils/http/http.h"

namespace {

using testing_support::ClosedPort;
using testing_support::Exists;
using testing_support::HttpServices;
using testing_support::LocalService;
using testing_support::LocalServiceOptions;
using testing_support::LogCapture;
using testing_support::ReadFile;
using testing_support::ScopedTempDir;
using testing_support::WriteFile;

// Everything in a folder, names only; missing folder: empty.
std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::string Pattern(size_t size) {
  std::string data(size, '\0');
  uint32_t state = 12345;
  for (char& c : data) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return data;
}

// The files the service offers, made once for the suite.
struct Files {
  Files() {
    WriteFile(dir.Join("blob.bin"), blob);
    WriteFile(dir.Join("text.txt"), text);
  }
  ScopedTempDir dir;
  const std::string blob = Pattern(1 << 20);
  const std::string text = [] {
    std::string lines;
    for (int i = 0; i < 5000; ++i)
      lines += "line " + std::to_string(i) + " of a compressible file\n";
    return lines;
  }();
};

struct Progress {
  std::vector<std::pair<uint64_t, uint64_t>> calls;
  Utils::HttpProgress Recorder(bool keepGoing = true) {
    return [this, keepGoing](uint64_t current, uint64_t total) {
      calls.emplace_back(current, total);
      return keepGoing;
    };
  }
};

class HttpDownloadTest : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() {
    files_ = new Files();
    LocalServiceOptions options;
    options.filesDir = files_->dir.path();
    services_ = new HttpServices(options);
  }
  static void TearDownTestSuite() {
    delete services_;
    delete files_;
  }
  void SetUp() override {
    ASSERT_TRUE(service().running()) << service().ServiceLog();
    ASSERT_TRUE(service().ClearFaults());
  }
  LocalService& service() { return services_->Get(GetParam()); }
  std::string FileUrl(const std::string& name) { return service().Url("/files/" + name); }
  std::string Folder() { return work_.path() + "/"; }
  void AddFault(const std::string& path, const std::string& member, const Json::Value& value) {
    Json::Value fault;
    fault["path"] = path;
    fault[member] = value;
    ASSERT_TRUE(service().AddFault(fault));
  }

  static Files* files_;
  static HttpServices* services_;
  ScopedTempDir work_;
};

Files* HttpDownloadTest::files_ = nullptr;
HttpServices* HttpDownloadTest::services_ = nullptr;

TEST_P(HttpDownloadTest, WholeFileArrivesUnderTheNameFromTheUrl) {
  Progress progress;
  std::string name, error = "old";
  EXPECT_EQ(
      Utils::HttpDownload(-1, FileUrl("blob.bin"), "", progress.Recorder(), Folder(), name, error),
      0);
  EXPECT_EQ(error, "");
  EXPECT_EQ(name, "blob.bin");
  EXPECT_EQ(Listing(work_.path()), std::set<std::string>{"blob.bin"});
  EXPECT_TRUE(ReadFile(work_.Join("blob.bin")) == files_->blob);
  ASSERT_FALSE(progress.calls.empty());
  EXPECT_EQ(progress.calls.back(), std::make_pair(uint64_t{1} << 20, uint64_t{1} << 20));
  for (size_t i = 1; i < progress.calls.size(); ++i) {
    EXPECT_GT(progress.calls[i].first, progress.calls[i - 1].first);
  }
}

TEST_P(HttpDownloadTest, GivenNameIsUsedAndAnOldFileReplaced) {
  WriteFile(work_.Join("given.dat"), "old content");
  std::string name = "given.dat", error;
  EXPECT_EQ(Utils::HttpDownload(-1, FileUrl("text.txt"), "", nullptr, Folder(), name, error), 0);
  EXPECT_EQ(name, "given.dat");
  EXPECT_EQ(ReadFile(work_.Join("given.dat")), files_->text);
  EXPECT_EQ(Listing(work_.path()), std::set<std::string>{"given.dat"});
}

TEST_P(HttpDownloadTest, StoppedTransferLeavesNothing) {
  for (const bool folderExists : {true, false}) {
    SCOPED_TRACE(folderExists);
    const std::string folder = folderExists ? Folder() : work_.Join("new/sub") + "/";
    Progress progress;
    std::string name, error;
    EXPECT_EQ(Utils::HttpDownload(-1, FileUrl("blob.bin"), "", progress.Recorder(false), folder,
                                  name, error),
              7);
    EXPECT_EQ(error, "Canceled");
    EXPECT_EQ(progress.calls.size(), 1u);
    EXPECT_EQ(name, "");
    EXPECT_TRUE(Listing(work_.path()).empty());  // no file, no partial file, no new folder
  }
}

TEST_P(HttpDownloadTest, BodyShorterThanAnnouncedLeavesNothing) {
  AddFault("/files/blob.bin", "cutBody", 100000);
  std::string name, error;
  EXPECT_EQ(Utils::HttpDownload(-1, FileUrl("blob.bin"), "", nullptr, Folder(), name, error), 4);
  EXPECT_EQ(error, "Read");
  EXPECT_TRUE(Listing(work_.path()).empty());
}

TEST_P(HttpDownloadTest, OtherAnswersWriteNothing) {
  const std::string folder = work_.Join("never") + "/";
  struct Case {
    std::string file;
    int status;  // injected; 0: the service's own answer
    int result;
    const char* error;
  };
  const Case cases[] = {{"missing.bin", 0, 404, "Not Found"},
                        {"blob.bin", 302, 302, "Found"},
                        {"blob.bin", 204, 204, "No Content"},
                        {"blob.bin", 503, 503, "Service Unavailable"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    if (c.status != 0) AddFault("/files/" + c.file, "status", c.status);
    std::string name, error;
    EXPECT_EQ(Utils::HttpDownload(-1, FileUrl(c.file), "", nullptr, folder, name, error), c.result);
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(Exists(folder));
  }
}

TEST_P(HttpDownloadTest, NameFromContentDisposition) {
  struct Case {
    const char* disposition;
    std::string saved;  // "" : the download fails with 1001
  };
  const Case cases[] = {
      {R"(attachment; filename="a.exe")", "a.exe"},
      {"attachment; filename=a.exe", "blob.bin"},  // no double quote: the URL's name
      {R"(attachment; filename="dir/a.exe")", "a.exe"},
      {R"(attachment; filename="..\a.exe")", "a.exe"},
      {R"(attachment; filename="C:\temp\a.exe")", "a.exe"},
      {R"(attachment; filename*=UTF-8''b.exe; filename="a.exe")", "a.exe"},
      {R"(attachment; filename="a.exe)", "a.exe"},      // no closing quote: to the end
      {R"(attachment; FILENAME="a.exe")", "blob.bin"},  // exact case only
      {R"(attachment; filename="..")", ""},
      {R"(attachment; filename="dir/")", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disposition);
    Json::Value headers;
    headers["Content-Disposition"] = c.disposition;
    AddFault("/files/blob.bin", "headers", headers);
    ScopedTempDir folder;
    std::string name, error;
    const int result =
        Utils::HttpDownload(-1, FileUrl("blob.bin"), "", nullptr, folder.path() + "/", name, error);
    if (c.saved.empty()) {
      EXPECT_EQ(result, HTTP_ERROR_FILE_WRITE);
      EXPECT_EQ(error, "HTTP_ERROR_FILE_WRITE");
      EXPECT_TRUE(Listing(folder.path()).empty());
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(name, c.saved);
      EXPECT_EQ(Listing(folder.path()), std::set<std::string>{c.saved});
      EXPECT_EQ(ReadFile(folder.Join(c.saved)).size(), files_->blob.size());
    }
    EXPECT_TRUE(Listing(work_.path()).empty());  // nothing outside the folder
  }
}

TEST_P(HttpDownloadTest, UrlEndingInSlashNamesTheFolderItself) {
  AddFault("/files/", "body", "content");
  const std::string folder = work_.Join("made") + "/";
  std::string name = "", error;
  EXPECT_EQ(Utils::HttpDownload(-1, service().Url("/files/"), "", nullptr, folder, name, error),
            HTTP_ERROR_FILE_WRITE);
  EXPECT_EQ(error, "HTTP_ERROR_FILE_WRITE");
  EXPECT_EQ(name, "");
  EXPECT_FALSE(Exists(folder));  // the folder made for the download goes again
}

TEST_P(HttpDownloadTest, FolderInTheWayOfTheFileIsLeftAlone) {
  ASSERT_EQ(mkdir(work_.Join("blob.bin").c_str(), 0700), 0);
  WriteFile(work_.Join("blob.bin/inside"), "keep");
  std::string name, error;
  EXPECT_EQ(Utils::HttpDownload(-1, FileUrl("blob.bin"), "", nullptr, Folder(), name, error),
            HTTP_ERROR_FILE_WRITE);
  EXPECT_EQ(name, "blob.bin");
  EXPECT_EQ(Listing(work_.path()), std::set<std::string>{"blob.bin"});
  EXPECT_EQ(ReadFile(work_.Join("blob.bin/inside")), "keep");
}

TEST_P(HttpDownloadTest, FolderThatCannotBeMadeFails) {
  WriteFile(work_.Join("plain-file"), "x");
  std::string name, error;
  EXPECT_EQ(Utils::HttpDownload(-1, FileUrl("blob.bin"), "", nullptr,
                                work_.Join("plain-file/sub") + "/", name, error),
            HTTP_ERROR_FILE_WRITE);
  EXPECT_EQ(Listing(work_.path()), std::set<std::string>{"plain-file"});
}

TEST_P(HttpDownloadTest, GzipAnswerIsDecodedOnlyWhenAskedFor) {
  {
    ScopedTempDir folder;
    Progress progress;
    std::string name, error;
    EXPECT_EQ(Utils::HttpDownload(-1, FileUrl("text.txt"), "Accept-Encoding: gzip",
                                  progress.Recorder(), folder.path() + "/", name, error),
              0);
    EXPECT_EQ(ReadFile(folder.Join("text.txt")), files_->text);
    // Progress counts wire bytes: the answer really was compressed.
    ASSERT_FALSE(progress.calls.empty());
    EXPECT_LT(progress.calls.back().second, files_->text.size() / 4);
    EXPECT_EQ(progress.calls.back().first, progress.calls.back().second);
  }
  // Unasked, the encoding makes the answer unreadable: nothing is inflated or written.
  AddFault("/files/text.txt", "gzip", true);
  LogCapture log;
  ScopedTempDir folder;
  std::string name, error;
  EXPECT_EQ(
      Utils::HttpDownload(-1, FileUrl("text.txt"), "", nullptr, folder.path() + "/", name, error),
      4);
  EXPECT_EQ(error, "Read");
  EXPECT_TRUE(Listing(folder.path()).empty());
  EXPECT_TRUE(log.Contains("The answer has a Content-Encoding that was not asked for: gzip"));
}

TEST_P(HttpDownloadTest, MissingFoldersAreCreatedAndTheStepsLogged) {
  const std::string folder = work_.Join("a/b/c") + "/";
  LogCapture log;
  std::string name, error;
  ASSERT_EQ(Utils::HttpDownload(-1, FileUrl("text.txt"), "", nullptr, folder, name, error), 0);
  EXPECT_EQ(ReadFile(folder + "text.txt"), files_->text);

  std::vector<std::string> steps;
  const std::string scope = "-Utils::HttpHandleDownloadResult-(";
  const std::string content = log.Content();
  for (const std::string& line : log.Messages()) {
    if (line.find(" begin") != std::string::npos || line.find(" end") != std::string::npos) {
      steps.push_back(line);
    }
  }
  const std::vector<std::string> expected = {"INFO:CheckFileA begin",    "INFO:CreateDirA begin",
                                             "INFO:Check fstream begin", "INFO:check fs.fail begin",
                                             "INFO:write fstream begin", "INFO:close fstream begin",
                                             "INFO:close fstream end"};
  EXPECT_EQ(steps, expected);
  for (const std::string& step : expected) {
    const size_t at = content.find("OUT:" + step + "\n");
    ASSERT_NE(at, std::string::npos) << step;
    const size_t lineStart = content.rfind("[TIME:", at);
    EXPECT_NE(content.substr(lineStart, at - lineStart).find(scope), std::string::npos) << step;
  }
  EXPECT_TRUE(log.Contains("OUT:INFO:Utils::HttpDownload\n"));
  EXPECT_TRUE(log.Contains("OUT:INFO:-1\n"));
}

INSTANTIATE_TEST_SUITE_P(Schemes, HttpDownloadTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "https" : "http";
                         });

TEST(HttpDownload, FailuresBeforeAnyAnswer) {
  ClosedPort closed;
  const std::string where = "127.0.0.1:" + std::to_string(closed.port()) + "/files/x";
  struct Case {
    std::string url;
    int result;
    const char* error;
  };
  const Case cases[] = {
      {"", HTTP_ERROR_URL_NULL, "HTTP_ERROR_URL_NULL"},
      {"http://" + where, HTTP_ERROR_OPENSSL_VERIFY, "-1,unknown certificate verification error"},
      {"https://" + where, 2, "请求超时"},
  };
  ScopedTempDir work;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string name, error;
    EXPECT_EQ(Utils::HttpDownload(-1, c.url, "", nullptr, work.Join("dl") + "/", name, error),
              c.result);
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(Listing(work.path()).empty());
  }
}

}  // namespace
