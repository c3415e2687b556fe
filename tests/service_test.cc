// velkora-service on its own: the report store, the edition answer, the files it serves, the
// faults it injects, its command line and its stop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/spawn.h"
#include "support/local_service.h"
#include "support/temp_dir.h"

// Declared here so posix_spawn can hand the service this process's own environment.
extern char** environ;

namespace {

using testing_support::LocalService;
using testing_support::LocalServiceOptions;
using testing_support::ReadFile;
using testing_support::ScopedTempDir;
using testing_support::WriteFile;

constexpr char kReportPath[] = "/browser/c/boostrap/report";
constexpr char kEditionPath[] = "/browser/c/boostrap/getEdition";

// The parse result and any error text are dropped; callers only compare or read the returned
// value.
Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  reader->parse(text.data(), text.data() + text.size(), &value, nullptr);
  return value;
}

// What Send hands back; status stays 0 when no HTTP answer arrived, and no test expects that.
struct Answer {
  int status = 0;
  std::string body;
  httplib::Headers headers;
};

// Any method other than "POST" is sent as GET, and POST bodies go out as application/json. A
// failed connection or a read past the 10 s timeout gives the empty Answer, so the caller's status
// check fails.
Answer Send(LocalService& service, const std::string& method, const std::string& path,
            const std::string& body = "") {
  httplib::Client client(service.baseUrl());
  client.set_read_timeout(10, 0);
  httplib::Result result =
      method == "POST" ? client.Post(path, body, "application/json") : client.Get(path);
  if (!result) return {};
  return {result->status, result->body, result->headers};
}

// Runs the service to its end (at most 5 s) and returns its exit status and output.
int RunService(const std::vector<std::string>& options, std::string& output) {
  ScopedTempDir dir;
  const std::string outFile = dir.Join("out");
  std::vector<std::string> args = {VELKORA_BIN_DIR "/velkora-service"};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv = platform::NullTerminatedPointers(args);
  platform::SpawnFileActions actions;
  // Order matters: stdout is first opened onto the file, then stderr becomes a copy of it, so both
  // streams land in one file. Any setup failure returns -1, a status no test accepts.
  if (!actions.ok() ||
      posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, outFile.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600) != 0 ||
      posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO) != 0) {
    return -1;
  }
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] must be the full path built from VELKORA_BIN_DIR.
  if (posix_spawn(&pid, argv[0], actions.get(), nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Polls with WNOHANG every 10 ms so the 5 s deadline can be enforced; a service still running
  // then is killed and reaped, and -1 is returned.
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  output = ReadFile(outFile);
  // A death by signal also gives -1, so callers only see real exit codes, such as 0 for help and 2
  // for a refused command line.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ServiceCommandLine, HelpDocumentsEveryOption) {
  std::string output;
  ASSERT_EQ(RunService({"--help"}, output), 0);
  for (const char* option :
       {"--listen", "--port", "--port-file", "--tls-cert", "--tls-key", "--db", "--edition",
        "--base", "--files", "--content-disposition", "--no-gzip", "--rate-limit", "--cut-body",
        "--delay-ms", "--fault", "--fault-code", "--fault-body", "--help"}) {
    // Each option must open an indented help line and be followed by a space, so the "--port-file"
    // line does not count as documenting "--port".
    EXPECT_NE(output.find(std::string("  ") + option + " "), std::string::npos) << option;
  }
}

TEST(ServiceCommandLine, RefusesWhatItCannotUse) {
  ScopedTempDir dir;
  // Only the bad edition is written; the other paths named below are never created.
  WriteFile(dir.Join("bad-edition.json"), R"({"config":"x"})");
  // Each case must end with status 2 and a "velkora-service: " message: an unknown flag, a port
  // out of range, a flag without its value, a missing certificate, a non-numeric fault status, a
  // malformed code fault, an edition holding only config, a missing edition or files folder.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"--port", "70000"},
      {"--port"},
      {"--tls-cert", dir.Join("missing.pem")},
      {"--fault", "/x=abc:1"},
      {"--fault-code", "/x=5"},
      {"--edition", dir.Join("bad-edition.json")},
      {"--edition", dir.Join("missing.json")},
      {"--files", dir.Join("missing")},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    std::string output;
    EXPECT_EQ(RunService(args, output), 2);
    EXPECT_NE(output.find("velkora-service: "), std::string::npos);
  }
}

// A refused command line names the flag and the fault on the first line, then the usage; a
// flag's value may follow it or be given as "--flag=VALUE", and a flag without one ignores "=...".
TEST(ServiceCommandLine, SaysWhichFlagIsWrongAndWhy) {
  // The value is quoted as given, even when empty; "--bogus=1" is named without "=1" but "-h=1"
  // whole. In the last case "--no-gzip=x" drops its "=x", the valid flags before "-h" are
  // accepted, and help wins with status 0.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* firstLine;
  } cases[] = {
      {{"--port=70000"}, 2, "velkora-service: --port: not a number in range: 70000"},
      {{"--delay-ms", "-5"}, 2, "velkora-service: --delay-ms: not a number in range: -5"},
      {{"--port="}, 2, "velkora-service: --port: not a number in range: "},
      {{"--db", "x", "--listen"}, 2, "velkora-service: --listen needs a value"},
      {{"--bogus=1"}, 2, "velkora-service: unknown option: --bogus"},
      {{"-h=1"}, 2, "velkora-service: unknown option: -h=1"},
      {{"--tls-key=key.pem"}, 2, "velkora-service: --tls-cert and --tls-key go together"},
      {{"--no-gzip=x", "--port=0", "--fault", "/x=500:1", "-h"},
       0,
       "Usage: velkora-service [OPTIONS]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::string output;
    EXPECT_EQ(RunService(c.args, output), c.status);
    EXPECT_EQ(output.substr(0, output.find('\n')), c.firstLine);
    // Every case, refused or not, must also print the usage text.
    EXPECT_NE(output.find("\nOptions:\n  --listen ADDR"), std::string::npos);
  }
}

TEST(ServiceReports, RefusesMalformedReportsAndStoresEveryAcceptedOne) {
  LocalService service;
  ASSERT_TRUE(service.running()) << service.ServiceLog();
  // A type "1" report with many members; the store must give it back exactly as sent.
  const std::string full =
      R"({"biosId":"B","browserVersion":"","channel":"release","coreVer":"6.1","cpuId":"C",)"
      R"("diskId":"D","errLog":"tail\n","exeName":"VelkoraSetup.run","ins":"1",)"
      R"("installPath":"/home/u/.local/share/Velkora/Application","macAddr":"AA:BB",)"
      R"("mainboardId":"M","memoryId":"R","os":"Debian","statusCode":0,"type":"1",)"
      R"("uuid":"0123456789ABCDEF0123456789ABCDEF","version":"23.2.0.13"})";
  // A type "0" report with timing members and an unknown nested "extra", which the store keeps as
  // well.
  const std::string final =
      R"({"type":"0","uuid":"U2","statusCode":1001,"doWorkTotalTime":5,)"
      R"("downloadVersionTime":3,"excuteVersionTime":1,"extra":{"kept":true}})";
  struct Case {
    std::string body;
    int code;
  };
  // HTTP status is always 200 and the envelope code tells the outcome: 0 stored, 1 for text that
  // is not one JSON object (even 100000 nested brackets), 2 for an object with a wrong member,
  // such as no uuid, a numeric type, type "2", a string statusCode or a numeric os.
  const Case cases[] = {
      {full, 0},
      {"", 1},
      {"abc", 1},
      {"[1]", 1},
      {R"({"type":"1","uuid":"u"} trailing)", 1},
      {std::string(100000, '['), 1},
      {R"({"type":"1"})", 2},
      {R"({"type":1,"uuid":"u"})", 2},
      {R"({"type":"2","uuid":"u"})", 2},
      {R"({"type":"0","uuid":"u","statusCode":"5"})", 2},
      {R"({"type":"0","uuid":"u","os":7})", 2},
      {final, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 60));
    const Answer answer = Send(service, "POST", kReportPath, c.body);
    ASSERT_EQ(answer.status, 200);
    const Json::Value envelope = ParseJson(answer.body);
    EXPECT_EQ(envelope["code"].asInt(), c.code);
    EXPECT_EQ(envelope["msg"].asString().empty(), false);
  }
  const Json::Value reports = service.Reports();
  // Only the two code-0 reports are stored, in the order they were received.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0]["report"], ParseJson(full));  // every member, as sent
  EXPECT_EQ(reports[1]["report"], ParseJson(final));
  EXPECT_FALSE(reports[0]["receivedAt"].asString().empty());
  EXPECT_EQ(reports[0]["remoteAddr"].asString(), "127.0.0.1");
  EXPECT_TRUE(service.running()) << "the service survived every refusal";
}

TEST(ServiceReports, StoreOutlivesTheServiceWithKeyColumns) {
  ScopedTempDir dir;
  LocalServiceOptions options;
  options.dbFile = dir.Join("reports.sqlite");
  const std::string report =
      R"({"type":"0","uuid":"U1","statusCode":1013,"channel":"beta","version":"1.2"})";
  {
    LocalService service(options);
    ASSERT_TRUE(service.running()) << service.ServiceLog();
    Send(service, "POST", kReportPath, report);
    EXPECT_EQ(service.Stop(), 0);
  }
  LocalService again(options);
  ASSERT_TRUE(again.running()) << again.ServiceLog();
  const Json::Value reports = again.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["report"], ParseJson(report));
  // Besides the full report, the store keeps uuid, type, statusCode, channel and version as
  // separate columns; a member the report lacks, such as exeName, reads as null.
  const Json::Value& columns = reports[0]["columns"];
  EXPECT_EQ(columns["uuid"].asString(), "U1");
  EXPECT_EQ(columns["type"].asString(), "0");
  EXPECT_EQ(columns["statusCode"].asInt(), 1013);
  EXPECT_EQ(columns["channel"].asString(), "beta");
  EXPECT_EQ(columns["version"].asString(), "1.2");
  EXPECT_TRUE(columns["exeName"].isNull());
}

TEST(ServiceEdition, AnswersFromTheEditionWithItsOwnAddress) {
  ScopedTempDir dir;
  // Every "{base}" in the edition becomes the service's own base URL; other values, such as the
  // Everything.exe address, pass through unchanged.
  WriteFile(dir.Join("edition.json"),
            R"({"installDownpath":"{base}/files/VelkoraInstaller.run",)"
            R"("config":"{base}/files/config.ini","Everything.exe":"http://elsewhere/e.exe"})");
  LocalServiceOptions options;
  options.editionFile = dir.Join("edition.json");
  LocalService service(options);
  ASSERT_TRUE(service.running()) << service.ServiceLog();

  const std::string request = R"({"config":"config.ini","fileList":["Everything.exe"],"type":1})";
  Json::Value answer = ParseJson(Send(service, "POST", kEditionPath, request).body);
  EXPECT_EQ(answer["code"].asInt(), 0);
  EXPECT_EQ(answer["msg"].asString(), "ok");
  // installDownpath is answered inside "data", while config and the file-list entries sit at the
  // top level of the answer.
  EXPECT_EQ(answer["data"]["installDownpath"].asString(),
            service.baseUrl() + "/files/VelkoraInstaller.run");
  EXPECT_EQ(answer["config"].asString(), service.baseUrl() + "/files/config.ini");
  EXPECT_EQ(answer["Everything.exe"].asString(), "http://elsewhere/e.exe");
  const Json::Value stored = service.EditionRequests();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["request"], ParseJson(request));

  // Optional members stay away when the edition has none.
  ASSERT_TRUE(service.SetEdition(ParseJson(R"({"installDownpath":"{base}/a{base}"})")));
  answer = ParseJson(Send(service, "POST", kEditionPath, "{}").body);
  EXPECT_EQ(answer["data"]["installDownpath"].asString(),
            service.baseUrl() + "/a" + service.baseUrl());
  EXPECT_FALSE(answer.isMember("config"));
  EXPECT_FALSE(answer.isMember("Everything.exe"));

  // A body that is not a JSON object is refused with code 1, as on the report endpoint.
  EXPECT_EQ(ParseJson(Send(service, "POST", kEditionPath, "[]").body)["code"].asInt(), 1);
}

TEST(ServiceEdition, WithoutAnEditionTheRequestIsRefused) {
  LocalService service;
  ASSERT_TRUE(service.running()) << service.ServiceLog();
  const Json::Value answer = ParseJson(Send(service, "POST", kEditionPath, "{}").body);
  EXPECT_NE(answer["code"].asInt(), 0);
  EXPECT_FALSE(answer.isMember("data"));
}

// files_ is the served folder, with a.txt, a sub-folder and a symlink named link; outside_ holds
// the secret file that link points to.
class ServiceFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(files_.Join("sub").c_str(), 0700), 0);
    WriteFile(files_.Join("a.txt"), "content of a");
    WriteFile(outside_.Join("secret.txt"), "secret");
    ASSERT_EQ(symlink(outside_.Join("secret.txt").c_str(), files_.Join("link").c_str()), 0);
  }
  LocalServiceOptions Options(std::vector<std::string> extra = {}) {
    LocalServiceOptions options;
    options.filesDir = files_.path();
    options.extraArgs = std::move(extra);
    return options;
  }
  ScopedTempDir files_;
  ScopedTempDir outside_;
};

TEST_F(ServiceFiles, ServesOnlyPlainFilesOfTheFolder) {
  LocalService service(Options());
  ASSERT_TRUE(service.running()) << service.ServiceLog();
  const Answer good = Send(service, "GET", "/files/a.txt");
  EXPECT_EQ(good.status, 200);
  EXPECT_EQ(good.body, "content of a");
  // Encoded "..", dot names, the sub-folder and paths through it, the symlink, the bare folder, a
  // missing name and a deep climb must all give 404, with no trace of the secret in the body.
  for (const char* path : {"/files/..%2Foutside.txt", "/files/%2E%2E", "/files/.", "/files/sub",
                           "/files/sub/..%2Fa.txt", "/files/link", "/files/", "/files/missing",
                           "/files/..%2F..%2F..%2Fetc%2Fpasswd"}) {
    SCOPED_TRACE(path);
    const Answer answer = Send(service, "GET", path);
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body.find("secret"), std::string::npos);
  }
}

TEST_F(ServiceFiles, ContentDispositionFromTheOptionOrTheQuery) {
  // The option supplies a default Content-Disposition; a percent-decoded "disposition" query
  // parameter replaces it, and other query members such as x=1 are ignored.
  LocalService service(Options({"--content-disposition", "attachment; filename=\"opt.exe\""}));
  ASSERT_TRUE(service.running()) << service.ServiceLog();
  auto disposition = [](const Answer& answer) {
    const auto found = answer.headers.find("Content-Disposition");
    return found == answer.headers.end() ? std::string("<none>") : found->second;
  };
  EXPECT_EQ(disposition(Send(service, "GET", "/files/a.txt")), "attachment; filename=\"opt.exe\"");
  EXPECT_EQ(
      disposition(Send(service, "GET",
                       "/files/a.txt?x=1&disposition=attachment%3B%20filename%3D%22q.exe%22")),
      "attachment; filename=\"q.exe\"");
}

TEST_F(ServiceFiles, CutBodyAnnouncesMoreThanItSends) {
  std::string data(50000, 'd');
  WriteFile(files_.Join("big.bin"), data);
  // With --cut-body the announced Content-Length is larger than what is sent before the connection
  // ends, so the client always stops with a read error.
  LocalService service(Options({"--cut-body", "1000"}));
  ASSERT_TRUE(service.running()) << service.ServiceLog();
  for (const char* name : {"big.bin", "a.txt"}) {  // shorter and longer than the cut
    SCOPED_TRACE(name);
    httplib::Client client(service.baseUrl());
    size_t received = 0;
    std::string announced;
    // The header callback records Content-Length and the content callback only counts bytes, so a
    // short body is measured, not buffered.
    httplib::Result result = client.Get(
        std::string("/files/") + name,
        [&announced](const httplib::Response& response) {
          announced = response.get_header_value("Content-Length");
          return true;
        },
        [&received](const char*, size_t size) {
          received += size;
          return true;
        });
    EXPECT_EQ(result.error(), httplib::Error::Read);
    // big.bin stops at the 1000-byte cut; a.txt, 12 bytes, arrives whole yet is still announced as
    // longer.
    EXPECT_EQ(received, std::string(name) == "big.bin" ? 1000u : 12u);
    EXPECT_GT(std::stoul(announced), received);
  }
}

TEST_F(ServiceFiles, RangesAreAnsweredWhileIfRangeNamesTheFile) {
  WriteFile(files_.Join("r.bin"), "0123456789");
  LocalService service(Options());
  ASSERT_TRUE(service.running()) << service.ServiceLog();
  httplib::Client client(service.baseUrl());
  const httplib::Result whole = client.Get("/files/r.bin");
  ASSERT_TRUE(whole);
  // ETag and Last-Modified of the full answer are kept so If-Range can name the current file.
  const std::string etag = whole->get_header_value("ETag");
  const std::string lastModified = whole->get_header_value("Last-Modified");
  EXPECT_EQ(etag.front(), '"');
  EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");
  struct Case {
    std::string range, ifRange;
    int status;
    std::string contentRange, body;
  };
  // Ranges are honored when If-Range is absent or matches, and an end past the file is clipped
  // (8-99 of 10 bytes gives 8-9). A foreign If-Range, a suffix range or several ranges get the
  // whole file with 200; a start at 10 of 10 bytes gets 416.
  const Case cases[] = {
      {"bytes=7-", "", 206, "bytes 7-9/10", "789"},
      {"bytes=2-4", etag, 206, "bytes 2-4/10", "234"},
      {"bytes=8-99", lastModified, 206, "bytes 8-9/10", "89"},
      {"bytes=7-", "\"another\"", 200, "", "0123456789"},  // the file changed: all of it
      {"bytes=10-", etag, 416, "bytes */10", ""},
      {"bytes=-3", "", 200, "", "0123456789"},  // suffix ranges are not understood
      {"bytes=1-2,4-5", "", 200, "", "0123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range + " " + c.ifRange);
    httplib::Headers headers = {{"Range", c.range}};
    if (!c.ifRange.empty()) headers.emplace("If-Range", c.ifRange);
    const httplib::Result result = client.Get("/files/r.bin", headers);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status);
    EXPECT_EQ(result->get_header_value("Content-Range"), c.contentRange);
    EXPECT_EQ(result->body, c.body);
  }
  // A fault makes it a server without ranges.
  Json::Value fault;
  fault["path"] = "/files/r.bin";
  fault["ignoreRange"] = true;
  // With ignoreRange the same request gets the whole file and no Accept-Ranges header.
  ASSERT_TRUE(service.AddFault(fault));
  const httplib::Result ignored = client.Get("/files/r.bin", {{"Range", "bytes=7-"}});
  ASSERT_TRUE(ignored);
  EXPECT_EQ(ignored->status, 200);
  EXPECT_EQ(ignored->body, "0123456789");
  EXPECT_FALSE(ignored->has_header("Accept-Ranges"));
}

TEST_F(ServiceFiles, RateLimitSlowsDownloadsDown) {
  WriteFile(files_.Join("big.bin"), std::string(100000, 'r'));
  // Only a lower bound is tested, 400 ms against the nominal 500 ms, so a throttle that starts
  // late still passes while a missing one fails.
  LocalService service(Options({"--rate-limit", "200000"}));
  ASSERT_TRUE(service.running()) << service.ServiceLog();
  const auto start = std::chrono::steady_clock::now();
  const Answer answer = Send(service, "GET", "/files/big.bin");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(answer.body.size(), 100000u);
  EXPECT_GE(elapsed, std::chrono::milliseconds(400));  // 100,000 bytes at 200,000 bytes/s
}

TEST_F(ServiceFiles, StopsPromptlyInTheMiddleOfASlowDownload) {
  WriteFile(files_.Join("big.bin"), std::string(1000000, 's'));
  LocalService service(Options({"--rate-limit", "10000"}));  // 100 s for the whole file
  ASSERT_TRUE(service.running()) << service.ServiceLog();
  std::thread download([&service] {
    httplib::Client client(service.baseUrl());
    client.Get("/files/big.bin");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The 300 ms pause before this lets the download start, so Stop lands in the middle of the
  // throttled transfer.
  EXPECT_EQ(service.Stop(), 0);  // ended by SIGTERM itself, not SIGKILL after 5 s
  download.join();
  EXPECT_NE(service.ServiceLog().find("velkora-service: stopped"), std::string::npos);
}

TEST(ServiceFaults, FromTheCommandLineForTheNextRequests) {
  LocalServiceOptions options;
  // Formats are PATH=STATUS:COUNT, PATH=CODE:COUNT (HTTP 200 with that envelope code) and
  // PATH=BODY:COUNT (that raw body, empty allowed); each serves the next COUNT requests to its
  // path, then normal answers resume.
  options.extraArgs = {"--fault",      std::string(kReportPath) + "=500:2",
                       "--fault-code", std::string(kEditionPath) + "=7:1",
                       "--fault-body", "/files/x=:1",
                       "--fault-body", std::string(kEditionPath) + "=abc:1"};
  LocalService service(options);
  ASSERT_TRUE(service.running()) << service.ServiceLog();
  const std::string report = R"({"type":"1","uuid":"u"})";
  EXPECT_EQ(Send(service, "POST", kReportPath, report).status, 500);
  EXPECT_EQ(Send(service, "POST", kReportPath, report).status, 500);
  EXPECT_EQ(Send(service, "POST", kReportPath, report).body, R"({"code":0,"msg":"ok"})");
  // Two faults on the edition path are used one after the other: the code fault first, then the
  // body fault, in the order given.
  EXPECT_EQ(Send(service, "POST", kEditionPath, "{}").body, R"({"code":7,"msg":"injected fault"})");
  EXPECT_EQ(Send(service, "POST", kEditionPath, "{}").body, "abc");
  // No --files folder is given here; only the body fault makes /files/x answer 200.
  const Answer empty = Send(service, "GET", "/files/x");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "");
  EXPECT_EQ(Send(service, "GET", "/files/x").status, 404);  // the fault is used up
}

TEST(ServiceFaults, AtRunTimeUntilCleared) {
  LocalService service;
  ASSERT_TRUE(service.running()) << service.ServiceLog();
  Json::Value fault;
  fault["path"] = kReportPath;
  fault["status"] = 502;
  fault["count"] = 0;  // every request
  ASSERT_TRUE(service.AddFault(fault));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Send(service, "POST", kReportPath, "{}").status, 502);
  ASSERT_TRUE(service.ClearFaults());
  EXPECT_EQ(Send(service, "POST", kReportPath, "{}").status, 200);

  Json::Value bad;
  bad["status"] = 200;  // no path
  // AddFault refuses a fault without a path and one with status 1000.
  EXPECT_FALSE(service.AddFault(bad));
  bad["path"] = "/x";
  bad["status"] = 1000;
  EXPECT_FALSE(service.AddFault(bad));
}

TEST(ServiceLog, OneLinePerRequest) {
  LocalService service;
  ASSERT_TRUE(service.running()) << service.ServiceLog();
  Send(service, "POST", kReportPath, "{}");
  Send(service, "GET", "/nothing-here");
  // Each request adds one line ending in " METHOD PATH -> STATUS"; the log is checked after Stop.
  ASSERT_EQ(service.Stop(), 0);
  const std::string log = service.ServiceLog();
  EXPECT_NE(log.find(" POST /browser/c/boostrap/report -> 200\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" GET /nothing-here -> 404\n"), std::string::npos) << log;
}

}  // namespace
