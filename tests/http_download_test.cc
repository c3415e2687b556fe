// Utils::HttpDownload against the local service, over plain HTTP and HTTPS.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "support/closed_port.h"
#include "support/http_fixture.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "utils/http/download_resume.h"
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
  // The error_code overload reports a missing folder instead of throwing, and the loop then sees
  // no entries. This lets callers check folders that a download should have left uncreated.
  std::set<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Fills `size` bytes from a linear congruential generator with a fixed seed, keeping the top byte
// of each state, so the same size always gives the same bytes.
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
  // The body runs after `dir`, `blob` and `text` are built, because members are initialized in
  // declaration order, so the files can be written here.
  Files() {
    WriteFile(dir.Join("blob.bin"), blob);
    WriteFile(dir.Join("text.txt"), text);
  }
  ScopedTempDir dir;
  // 1 << 20 = 1048576 bytes, the size that the progress and resume tests expect.
  const std::string blob = Pattern(1 << 20);
  // 5000 nearly identical lines, so a gzip answer is much smaller than the file; the gzip test
  // relies on it being under a quarter of the size.
  const std::string text = [] {
    std::string lines;
    for (int i = 0; i < 5000; ++i)
      lines += "line " + std::to_string(i) + " of a compressible file\n";
    return lines;
  }();
};

struct Progress {
  std::vector<std::pair<uint64_t, uint64_t>> calls;
  // The callback returns `keepGoing`. Returning false stops the transfer at its first report,
  // which the cancel test sees as result 7. The callback captures `this`, so the Progress must
  // outlive the download.
  Utils::HttpProgress Recorder(bool keepGoing = true) {
    return [this, keepGoing](uint64_t current, uint64_t total) {
      calls.emplace_back(current, total);
      return keepGoing;
    };
  }
};

// The parameter picks the service: Get(false) gives plain HTTP and Get(true) gives HTTPS, matching
// the names given at instantiation.
class HttpDownloadTest : public ::testing::TestWithParam<bool> {
 protected:
  // The files and services are made once for the whole suite and shared by both schemes; the
  // service serves from files_->dir.
  static void SetUpTestSuite() {
    files_ = new Files();
    LocalServiceOptions options;
    options.filesDir = files_->dir.path();
    services_ = new HttpServices(options);
  }
  static void TearDownTestSuite() {
    // The services are deleted first, while the folder they serve still exists.
    delete services_;
    delete files_;
  }
  void SetUp() override {
    ASSERT_TRUE(service().running()) << service().ServiceLog();
    // The service is shared, so faults added by an earlier test would otherwise still apply.
    ASSERT_TRUE(service().ClearFaults());
  }
  LocalService& service() { return services_->Get(GetParam()); }
  std::string FileUrl(const std::string& name) { return service().Url("/files/" + name); }
  // Every download in these tests is given a folder with a trailing slash.
  std::string Folder() { return work_.path() + "/"; }
  // A fault is a JSON object of the form {"path": path, member: value} that the service applies to
  // its answers for that path.
  void AddFault(const std::string& path, const std::string& member, const Json::Value& value) {
    Json::Value fault;
    fault["path"] = path;
    fault[member] = value;
    ASSERT_TRUE(service().AddFault(fault));
  }

  static Files* files_;
  static HttpServices* services_;
  // Each test gets a fresh temporary folder, so Listing(work_) shows only what that test's
  // download left behind.
  ScopedTempDir work_;
};

Files* HttpDownloadTest::files_ = nullptr;
HttpServices* HttpDownloadTest::services_ = nullptr;

TEST_P(HttpDownloadTest, WholeFileArrivesUnderTheNameFromTheUrl) {
  Progress progress;
  // `error` starts non-empty to show that success clears it; `name` starts empty, so the name must
  // come from the URL.
  std::string name, error = "old";
  EXPECT_EQ(
      Utils::HttpDownload(-1, FileUrl("blob.bin"), "", progress.Recorder(), Folder(), name, error),
      0);
  EXPECT_EQ(error, "");
  EXPECT_EQ(name, "blob.bin");
  EXPECT_EQ(Listing(work_.path()), std::set<std::string>{"blob.bin"});
  EXPECT_TRUE(ReadFile(work_.Join("blob.bin")) == files_->blob);
  ASSERT_FALSE(progress.calls.empty());
  // The final report is (1048576, 1048576): every byte of a known total.
  EXPECT_EQ(progress.calls.back(), std::make_pair(uint64_t{1} << 20, uint64_t{1} << 20));
  // Current must grow strictly, so no report repeats a count.
  for (size_t i = 1; i < progress.calls.size(); ++i) {
    EXPECT_GT(progress.calls[i].first, progress.calls[i - 1].first);
  }
}

TEST_P(HttpDownloadTest, GivenNameIsUsedAndAnOldFileReplaced) {
  WriteFile(work_.Join("given.dat"), "old content");
  // A preset name overrides the name in the URL.
  std::string name = "given.dat", error;
  EXPECT_EQ(Utils::HttpDownload(-1, FileUrl("text.txt"), "", nullptr, Folder(), name, error), 0);
  EXPECT_EQ(name, "given.dat");
  EXPECT_EQ(ReadFile(work_.Join("given.dat")), files_->text);
  // The old content is replaced and no temporary file remains.
  EXPECT_EQ(Listing(work_.path()), std::set<std::string>{"given.dat"});
}

TEST_P(HttpDownloadTest, StoppedTransferLeavesNothing) {
  // Runs once into the existing work folder and once into new/sub, which does not exist yet.
  for (const bool folderExists : {true, false}) {
    SCOPED_TRACE(folderExists);
    const std::string folder = folderExists ? Folder() : work_.Join("new/sub") + "/";
    Progress progress;
    std::string name, error;
    EXPECT_EQ(Utils::HttpDownload(-1, FileUrl("blob.bin"), "", progress.Recorder(false), folder,
                                  name, error),
              7);
    EXPECT_EQ(error, "Canceled");
    // A callback that returns false is called exactly once before the download gives up.
    EXPECT_EQ(progress.calls.size(), 1u);
    EXPECT_EQ(name, "");
    EXPECT_TRUE(Listing(work_.path()).empty());  // no file, no partial file, no new folder
  }
}

TEST_P(HttpDownloadTest, BodyShorterThanAnnouncedLeavesNothing) {
  // The service stops the body after 100000 of the 1048576 announced bytes.
  AddFault("/files/blob.bin", "cutBody", 100000);
  std::string name, error;
  // A short body gives result 4 with error "Read". No partial file is kept, because no resume
  // state is passed.
  EXPECT_EQ(Utils::HttpDownload(-1, FileUrl("blob.bin"), "", nullptr, Folder(), name, error), 4);
  EXPECT_EQ(error, "Read");
  EXPECT_TRUE(Listing(work_.path()).empty());
}

TEST_P(HttpDownloadTest, OtherAnswersWriteNothing) {
  // This folder is never created beforehand; each case checks that a failed answer did not create
  // it either.
  const std::string folder = work_.Join("never") + "/";
  struct Case {
    std::string file;
    int status;  // injected; 0: the service's own answer
    int result;
    const char* error;
  };
  // A non-2xx status comes back as the result, with the reason phrase as the error. A 302 is not
  // followed, and a 204 also counts as a failure.
  const Case cases[] = {{"missing.bin", 0, 404, "Not Found"},
                        {"blob.bin", 302, 302, "Found"},
                        {"blob.bin", 204, 204, "No Content"},
                        {"blob.bin", 503, 503, "Service Unavailable"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // The first case uses the service's own 404 for a missing file, so no fault is added for it.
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
  // These cases show the rules. Only a quoted filename counts, and the value is cut after its last
  // '/' or '\'. filename* is skipped, and an unclosed quote runs to the end. The parameter name is
  // matched case-sensitively. A name that ends up as ".." or empty makes the download fail.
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
    // Each case gets a fresh folder, so a file saved by one case cannot hide the result of
    // another.
    ScopedTempDir folder;
    std::string name, error;
    const int result =
        Utils::HttpDownload(-1, FileUrl("blob.bin"), "", nullptr, folder.path() + "/", name, error);
    // An empty expectation means the download must fail with HTTP_ERROR_FILE_WRITE and leave the
    // folder empty.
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
  // The service answers the folder URL itself with a body.
  AddFault("/files/", "body", "content");
  const std::string folder = work_.Join("made") + "/";
  // No name is given and the URL ends in no name, so there is nothing to save under.
  std::string name = "", error;
  EXPECT_EQ(Utils::HttpDownload(-1, service().Url("/files/"), "", nullptr, folder, name, error),
            HTTP_ERROR_FILE_WRITE);
  EXPECT_EQ(error, "HTTP_ERROR_FILE_WRITE");
  EXPECT_EQ(name, "");
  EXPECT_FALSE(Exists(folder));  // the folder made for the download goes again
}

TEST_P(HttpDownloadTest, FolderInTheWayOfTheFileIsLeftAlone) {
  // A directory already holds the target name.
  ASSERT_EQ(mkdir(work_.Join("blob.bin").c_str(), 0700), 0);
  WriteFile(work_.Join("blob.bin/inside"), "keep");
  std::string name, error;
  EXPECT_EQ(Utils::HttpDownload(-1, FileUrl("blob.bin"), "", nullptr, Folder(), name, error),
            HTTP_ERROR_FILE_WRITE);
  // The name is still reported, although the write failed.
  EXPECT_EQ(name, "blob.bin");
  EXPECT_EQ(Listing(work_.path()), std::set<std::string>{"blob.bin"});
  // The directory and its file survive untouched.
  EXPECT_EQ(ReadFile(work_.Join("blob.bin/inside")), "keep");
}

TEST_P(HttpDownloadTest, FolderThatCannotBeMadeFails) {
  // A regular file stands where a parent folder would be, so plain-file/sub cannot be created.
  WriteFile(work_.Join("plain-file"), "x");
  std::string name, error;
  EXPECT_EQ(Utils::HttpDownload(-1, FileUrl("blob.bin"), "", nullptr,
                                work_.Join("plain-file/sub") + "/", name, error),
            HTTP_ERROR_FILE_WRITE);
  // Only the plain file remains; no folder or partial file is left.
  EXPECT_EQ(Listing(work_.path()), std::set<std::string>{"plain-file"});
}

TEST_P(HttpDownloadTest, GzipAnswerIsDecodedOnlyWhenAskedFor) {
  {
    ScopedTempDir folder;
    Progress progress;
    std::string name, error;
    // Asking for gzip lets the service compress the answer, yet the saved file must still be the
    // plain text.
    EXPECT_EQ(Utils::HttpDownload(-1, FileUrl("text.txt"), "Accept-Encoding: gzip",
                                  progress.Recorder(), folder.path() + "/", name, error),
              0);
    EXPECT_EQ(ReadFile(folder.Join("text.txt")), files_->text);
    // Progress counts wire bytes: the answer really was compressed.
    ASSERT_FALSE(progress.calls.empty());
    EXPECT_LT(progress.calls.back().second, files_->text.size() / 4);
    // The last report is complete against the wire length, not the decoded length.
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
  // Three missing levels, all of which must be created.
  const std::string folder = work_.Join("a/b/c") + "/";
  LogCapture log;
  std::string name, error;
  ASSERT_EQ(Utils::HttpDownload(-1, FileUrl("text.txt"), "", nullptr, folder, name, error), 0);
  EXPECT_EQ(ReadFile(folder + "text.txt"), files_->text);

  std::vector<std::string> steps;
  // Each step line is expected inside a log record whose header names this function.
  const std::string scope = "-Utils::HttpHandleDownloadResult-(";
  const std::string content = log.Content();
  for (const std::string& line : log.Messages()) {
    // Only messages containing " begin" or " end" are kept, in log order.
    if (line.find(" begin") != std::string::npos || line.find(" end") != std::string::npos) {
      steps.push_back(line);
    }
  }
  // The order matters: checking the file, making the folder, opening, checking, writing and
  // closing; only the close step logs an end.
  const std::vector<std::string> expected = {"INFO:CheckFileA begin",    "INFO:CreateDirA begin",
                                             "INFO:Check fstream begin", "INFO:check fs.fail begin",
                                             "INFO:write fstream begin", "INFO:close fstream begin",
                                             "INFO:close fstream end"};
  EXPECT_EQ(steps, expected);
  for (const std::string& step : expected) {
    const size_t at = content.find("OUT:" + step + "\n");
    ASSERT_NE(at, std::string::npos) << step;
    // rfind goes back from the step's text to the "[TIME:" that starts its record; the scope must
    // lie between the two.
    const size_t lineStart = content.rfind("[TIME:", at);
    EXPECT_NE(content.substr(lineStart, at - lineStart).find(scope), std::string::npos) << step;
  }
  // The function name and the first argument (-1) are logged as lines of their own.
  EXPECT_TRUE(log.Contains("OUT:INFO:Utils::HttpDownload\n"));
  EXPECT_TRUE(log.Contains("OUT:INFO:-1\n"));
}

// Resumed downloads: a first call that the service cuts at 90%, then a second call with the
// same resume state.
class HttpResumeTest : public HttpDownloadTest {
 protected:
  // kSize = 1048576, matching files_->blob.
  static constexpr uint64_t kSize = 1 << 20;
  // 1048576 * 9 / 10 = 943718 after integer division.
  static constexpr uint64_t kCut = kSize * 9 / 10;

  // The first attempt: cut after kCut bytes, so it fails with 4 (Read); `extra` goes into the
  // cutting fault (e.g. which validators the answer carries).
  void CutFirstAttempt(const std::string& folder, Utils::DownloadResume& resume,
                       Json::Value extra = Json::Value(Json::objectValue)) {
    // The path and the cut are set after the caller's members, so `extra` cannot change which file
    // is cut or where.
    extra["path"] = "/files/blob.bin";
    extra["cutBody"] = Json::UInt64(kCut);
    ASSERT_TRUE(service().AddFault(extra));
    std::string name, error;
    // The resume state passed here keeps the first kCut bytes for the next call when the answer
    // allowed it.
    ASSERT_EQ(
        Utils::HttpDownload(-1, FileUrl("blob.bin"), "", nullptr, folder, name, error, &resume), 4);
  }
  static std::string Header(const Json::Value& request, const char* name) {
    return LocalService::RequestHeader(request, name);
  }
  void SetUp() override {
    HttpDownloadTest::SetUp();
    // The service's request log covers the whole suite; its current length marks where this test's
    // requests begin.
    skipRequests_ = service().Requests().size();
  }
  // Returns the requests made since SetUp, in order.
  std::vector<Json::Value> NewRequests() {
    std::vector<Json::Value> list;
    const Json::Value all = service().Requests();
    for (Json::ArrayIndex i = skipRequests_; i < all.size(); ++i) list.push_back(all[i]);
    return list;
  }

  Json::ArrayIndex skipRequests_ = 0;
};

TEST_P(HttpResumeTest, CutAt90PercentFetchesOnlyTheRestOnTheNextCall) {
  const int64_t sentBefore = service().FileBytesSent();
  Utils::DownloadResume resume;
  CutFirstAttempt(Folder(), resume);
  // The cut left bytes worth resuming.
  ASSERT_TRUE(resume.holdsPartial());
  // The kept bytes stay in the folder, in a private partial file.
  const std::set<std::string> kept = Listing(work_.path());
  ASSERT_EQ(kept.size(), 1u);
  const std::string partial = work_.Join(*kept.begin());
  // rfind(..., 0) == 0 checks that the name starts with ".partial-".
  EXPECT_EQ(kept.begin()->rfind(".partial-", 0), 0u);
  EXPECT_EQ(ReadFile(partial), files_->blob.substr(0, kCut));
  struct stat info {};
  ASSERT_EQ(stat(partial.c_str(), &info), 0);
  // Only the owner may read or write the partial file.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  Progress progress;
  std::string name, error;
  ASSERT_EQ(Utils::HttpDownload(-1, FileUrl("blob.bin"), "", progress.Recorder(), Folder(), name,
                                error, &resume),
            0);
  EXPECT_EQ(name, "blob.bin");
  EXPECT_EQ(Listing(work_.path()), std::set<std::string>{"blob.bin"});
  EXPECT_TRUE(ReadFile(work_.Join("blob.bin")) == files_->blob);
  // Success uses up the kept bytes, so the state no longer holds a partial file.
  EXPECT_FALSE(resume.holdsPartial());

  // The whole file crossed the wire once: 90% in the cut answer, the last 10% in the second.
  EXPECT_EQ(service().FileBytesSent() - sentBefore, static_cast<int64_t>(kSize));
  const std::vector<Json::Value> requests = NewRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(Header(requests[0], "Range"), "");
  // The second request asks for everything from byte 943718 on, so its answer carries 1048576 -
  // 943718 = 104858 bytes.
  EXPECT_EQ(Header(requests[1], "Range"), "bytes=" + std::to_string(kCut) + "-");
  EXPECT_EQ(Header(requests[1], "If-Range").substr(0, 1), "\"") << "the first answer's ETag";

  // Progress counts the kept bytes as received, against the whole length.
  ASSERT_FALSE(progress.calls.empty());
  // The kept 943718 bytes count as received, so even the first report is past the cut.
  EXPECT_GT(progress.calls.front().first, kCut);
  EXPECT_EQ(progress.calls.back(), std::make_pair(kSize, kSize));
  for (const auto& call : progress.calls) EXPECT_EQ(call.second, kSize);
}

TEST_P(HttpResumeTest, FileChangedBetweenCallsComesWholeAndNew) {
  Utils::DownloadResume resume;
  CutFirstAttempt(Folder(), resume);
  // The service's file is replaced: same size, other bytes, another ETag.
  const std::string changed = Pattern(kSize - 1) + "!";
  // The new file is written under another name and then renamed over blob.bin, so the service
  // never serves a half-written file.
  WriteFile(files_->dir.Join("blob.new"), changed);
  ASSERT_EQ(rename(files_->dir.Join("blob.new").c_str(), files_->dir.Join("blob.bin").c_str()), 0);
  const int64_t sentBefore = service().FileBytesSent();

  std::string name, error;
  const int result =
      Utils::HttpDownload(-1, FileUrl("blob.bin"), "", nullptr, Folder(), name, error, &resume);
  // The original is restored before any assertion can end the test, so a failure here cannot leave
  // the changed file for later tests.
  WriteFile(files_->dir.Join("blob.bin"), files_->blob);  // for the other tests
  ASSERT_EQ(result, 0);
  EXPECT_TRUE(ReadFile(work_.Join("blob.bin")) == changed) << "never spliced with the old bytes";
  EXPECT_EQ(Listing(work_.path()), std::set<std::string>{"blob.bin"});
  // All 1048576 bytes were sent again: the new file arrived whole.
  EXPECT_EQ(service().FileBytesSent() - sentBefore, static_cast<int64_t>(kSize));
  const std::vector<Json::Value> requests = NewRequests();
  ASSERT_EQ(requests.size(), 2u) << "the 200 answer to the range request is used in place";
  // The second request still asked for a range under the old validator, and the service's 200
  // answer was taken as the new file.
  EXPECT_NE(Header(requests[1], "If-Range"), "");
}

TEST_P(HttpResumeTest, ServerWithoutRangesWorksAsBefore) {
  Json::Value ignoring;
  // The service answers with the whole file and ignores any Range header.
  ignoring["ignoreRange"] = true;
  Utils::DownloadResume resume;
  CutFirstAttempt(Folder(), resume, ignoring);
  // CutFirstAttempt took `ignoring` by value, so the path was set only in its copy; it is set here
  // before the fault is added for the second call.
  ignoring["path"] = "/files/blob.bin";
  ASSERT_TRUE(service().AddFault(ignoring));
  const int64_t sentBefore = service().FileBytesSent();

  std::string name, error;
  ASSERT_EQ(
      Utils::HttpDownload(-1, FileUrl("blob.bin"), "", nullptr, Folder(), name, error, &resume), 0);
  EXPECT_TRUE(ReadFile(work_.Join("blob.bin")) == files_->blob);
  EXPECT_EQ(Listing(work_.path()), std::set<std::string>{"blob.bin"});
  // The kept bytes are dropped and the full length is fetched again.
  EXPECT_EQ(service().FileBytesSent() - sentBefore, static_cast<int64_t>(kSize));
  // No further request follows the 200 answer.
  EXPECT_EQ(NewRequests().size(), 2u);
}

TEST_P(HttpResumeTest, RangeAnswersThatDoNotContinueTheFileStartOver) {
  const std::string size = std::to_string(kSize), cut = std::to_string(kCut);
  struct Case {
    const char* what;
    int status;
    std::string contentRange;  // "": none
  };
  // Each answer breaks one condition for continuing from byte 943718 to the end of a 1048576-byte
  // file. The cases are status 416, a start of 0, a total of 1048577, an end of 1048574, no
  // Content-Range, no end, and a unit other than bytes.
  const Case cases[] = {
      {"416", 416, "bytes */" + size},
      {"206 from another start", 206, "bytes 0-" + std::to_string(kSize - 1) + "/" + size},
      {"206 of another total", 206, "bytes " + cut + "-" + size + "/" + std::to_string(kSize + 1)},
      {"206 that ends early", 206, "bytes " + cut + "-" + std::to_string(kSize - 2) + "/" + size},
      {"206 without Content-Range", 206, ""},
      {"206 with an open end", 206, "bytes " + cut + "-/" + size},
      {"206 with another unit", 206, "items " + cut + "-" + std::to_string(kSize - 1) + "/" + size},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir folder;
    Utils::DownloadResume resume;
    CutFirstAttempt(folder.path() + "/", resume);
    Json::Value fault;
    fault["path"] = "/files/blob.bin";
    fault["status"] = c.status;
    // The body is the 104858 bytes that would finish the file, all 'X', so any splice would show
    // in the saved file.
    fault["body"] = std::string(kSize - kCut, 'X');
    if (!c.contentRange.empty()) fault["headers"]["Content-Range"] = c.contentRange;
    ASSERT_TRUE(service().AddFault(fault));
    // Requests are counted from here, because the request from the cut attempt is already logged.
    const size_t before = service().Requests().size();

    std::string name, error;
    ASSERT_EQ(Utils::HttpDownload(-1, FileUrl("blob.bin"), "", nullptr, folder.path() + "/", name,
                                  error, &resume),
              0);
    EXPECT_TRUE(ReadFile(folder.Join("blob.bin")) == files_->blob);
    EXPECT_EQ(Listing(folder.path()), std::set<std::string>{"blob.bin"});
    const Json::Value requests = service().Requests();
    ASSERT_EQ(requests.size(), before + 2) << "the range request, then one for the whole file";
    EXPECT_EQ(Header(requests[Json::ArrayIndex(before)], "Range"), "bytes=" + cut + "-");
    // The follow-up request asks for the whole file.
    EXPECT_EQ(Header(requests[Json::ArrayIndex(before + 1)], "Range"), "");
  }
}

TEST_P(HttpResumeTest, IfRangeCarriesAStrongETagElseLastModifiedElseNoResume) {
  struct Case {
    const char* what;
    bool noEtag, noLastModified;
    const char* addedEtag;  // nullptr: none added
    const char* expected;   // "etag", "date" or "" (nothing kept, no range asked)
  };
  // A strong ETag wins. A weak one is treated as absent, which leaves Last-Modified. With neither
  // validator, nothing is kept.
  const Case cases[] = {
      {"both", false, false, nullptr, "etag"},
      {"Last-Modified only", true, false, nullptr, "date"},
      {"weak ETag", true, false, "W/\"weak\"", "date"},
      {"neither", true, true, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir folder;
    Json::Value extra(Json::objectValue);
    // noEtag and noLastModified stop the service from sending each validator; the added ETag
    // header supplies the weak one.
    extra["noEtag"] = c.noEtag;
    extra["noLastModified"] = c.noLastModified;
    if (c.addedEtag) extra["headers"]["ETag"] = c.addedEtag;
    Utils::DownloadResume resume;
    CutFirstAttempt(folder.path() + "/", resume, extra);
    // A partial file is kept only when a usable validator exists for If-Range.
    EXPECT_EQ(resume.holdsPartial(), *c.expected != '\0');
    EXPECT_EQ(Listing(folder.path()).size(), *c.expected != '\0' ? 1u : 0u);
    const size_t before = service().Requests().size();

    std::string name, error;
    ASSERT_EQ(Utils::HttpDownload(-1, FileUrl("blob.bin"), "", nullptr, folder.path() + "/", name,
                                  error, &resume),
              0);
    EXPECT_TRUE(ReadFile(folder.Join("blob.bin")) == files_->blob);
    // The request made by the second call.
    const Json::Value second = service().Requests()[Json::ArrayIndex(before)];
    const std::string ifRange = Header(second, "If-Range");
    if (std::string(c.expected) == "etag") {
      EXPECT_EQ(ifRange.substr(0, 1), "\"");
    } else if (std::string(c.expected) == "date") {
      EXPECT_EQ(ifRange.size(), 29u) << ifRange;  // "Sun, 06 Nov 1994 08:49:37 GMT"
      EXPECT_EQ(ifRange.substr(ifRange.size() - 4), " GMT");
    } else {
      EXPECT_EQ(ifRange, "");
      EXPECT_EQ(Header(second, "Range"), "");
    }
  }
}

// Both suites run once over plain HTTP and once over HTTPS, named http and https.
INSTANTIATE_TEST_SUITE_P(Schemes, HttpResumeTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "https" : "http";
                         });

INSTANTIATE_TEST_SUITE_P(Schemes, HttpDownloadTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "https" : "http";
                         });

TEST(HttpDownload, FailuresBeforeAnyAnswer) {
  // A port with no listener, so no answer ever arrives.
  ClosedPort closed;
  const std::string where = "127.0.0.1:" + std::to_string(closed.port()) + "/files/x";
  struct Case {
    std::string url;
    int result;
    const char* error;
  };
  // An empty URL fails before any connection is made. The other two URLs reach the closed port and
  // must give exactly these codes and texts.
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
    // No answer arrives, so the dl folder is never created.
    EXPECT_TRUE(Listing(work.path()).empty());
  }
}

}  // namespace
