// The installer executable end to end, without a display: the single-instance rule and a whole
// run through the terminal front end against a small service on 127.0.0.1 in this process.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/instance_lock.h"
#include "platform/spawn.h"
#include "support/temp_dir.h"

// The process environment, copied and filtered for the child.
extern char** environ;

namespace {

using testing::HasSubstr;
using testing::StartsWith;
using testing_support::ScopedTempDir;

const std::string kInstaller = std::string(VELKORA_BIN_DIR) + "/VelkoraSetup.run";
// Milliseconds; the limit for a whole run and for the server's wait for each connection.
constexpr int kPatienceMs = 120000;

struct Outcome {
  // -1 means no process ran.
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs the installer without a display, with `tmp` as its temporary folder and stdin at its end;
// collects both outputs and kills it if it outlives the patience.
Outcome RunInstaller(const std::vector<std::string>& args, const std::string& tmp,
                     const std::string& runtimeDir = "") {
  Outcome outcome;
  int out[2], err[2];
  // Close-on-exec keeps these pipe ends out of the child; it gets only the copies that the file
  // actions place on 1 and 2.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return outcome;
  platform::SpawnFileActions actions;
  // Standard input is /dev/null, so the terminal front end reads end of input at once.
  const bool prepared =
      actions.ok() &&
      posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0) == 0 &&
      posix_spawn_file_actions_adddup2(actions.get(), out[1], 1) == 0 &&
      posix_spawn_file_actions_adddup2(actions.get(), err[1], 2) == 0;
  // Drops the display variables so no window can open, and the temporary-folder variables, which
  // are replaced below. The runtime folder is replaced only when one is given.
  auto dropped = [&runtimeDir](const std::string& entry) {
    for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "TMP=", "TMPDIR="}) {
      if (entry.rfind(name, 0) == 0) return true;
    }
    return !runtimeDir.empty() && entry.rfind("XDG_RUNTIME_DIR=", 0) == 0;
  };
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!dropped(*e)) env.push_back(*e);
  }
  env.push_back("TMP=" + tmp);
  env.push_back("TMPDIR=" + tmp);
  if (!runtimeDir.empty()) env.push_back("XDG_RUNTIME_DIR=" + runtimeDir);
  std::vector<char*> envp = platform::NullTerminatedPointers(env);
  std::vector<std::string> all = {kInstaller};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv = platform::NullTerminatedPointers(all);
  pid_t pid = -1;
  // If the file actions could not be prepared, nothing is spawned and the outcome keeps status -1.
  const int spawned = prepared ? posix_spawn(&pid, kInstaller.c_str(), actions.get(), nullptr,
                                             argv.data(), envp.data())
                               : ENOMEM;
  // The parent must close the write ends, or reading would never see the end of either pipe.
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    close(out[0]);
    close(err[0]);
    return outcome;
  }
  // One deadline for both pipes together, not for each read.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  int open = 2;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A poll timeout or error counts as a hang: the child is killed, and waitpid below reports 128
    // + 9.
    if (left.count() <= 0 || poll(fds, 2, static_cast<int>(left.count())) <= 0) {
      ADD_FAILURE() << "the installer did not end in time";
      kill(pid, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed pipe reports POLLHUP; its read returns 0, and that pipe is dropped.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

// A small HTTP/1.1 server on 127.0.0.1 for the installer's requests: one connection at a time,
// one request per connection ("Connection: close"), every wait bounded.
class LoopbackServer {
 public:
  // Answers a request body with the response body; the route is "METHOD PATH".
  using Handler = std::function<std::string(const std::string& body)>;

  // A zeroed address has port 0, so the system picks a free port, which getsockname reads back. On
  // any failure the port stays 0 and no thread starts.
  explicit LoopbackServer(std::map<std::string, Handler> routes) : routes_(std::move(routes)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(stop_, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackServer() {
    // Closing the write end makes the stop pipe readable, so Serve's poll returns and the thread
    // ends before the join.
    if (stop_[1] >= 0) close(stop_[1]);  // wakes the server, which then ends
    if (thread_.joinable()) thread_.join();
    for (int fd : {listener_, stop_[0]}) {
      if (fd >= 0) close(fd);
    }
  }
  int port() const { return port_; }

 private:
  void Serve() {
    for (;;) {
      struct pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      // Also ends after a whole patience period without a connection.
      if (poll(fds, 2, kPatienceMs) <= 0 || (fds[1].revents != 0)) return;
      const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      Answer(connection);
      close(connection);
    }
  }

  // Reads until the headers are complete and the body has Content-Length bytes. With headers
  // ending at offset 100 and a length of 30, wanted is 100 + 4 + 30 = 134. Without a length
  // header, the body is taken as empty.
  void Answer(int connection) {
    std::string request;
    size_t headerEnd = std::string::npos;
    size_t wanted = 0;
    for (;;) {
      if (headerEnd == std::string::npos) {
        headerEnd = request.find("\r\n\r\n");
        if (headerEnd != std::string::npos) {
          const size_t at = Lower(request.substr(0, headerEnd)).find("content-length:");
          wanted =
              headerEnd + 4 + (at == std::string::npos ? 0 : std::stoul(request.substr(at + 15)));
        }
      }
      if (headerEnd != std::string::npos && request.size() >= wanted) break;
      struct pollfd fd = {connection, POLLIN, 0};
      char buffer[4096];
      // Gives up on a connection that stays silent for 10 s, without answering.
      if (poll(&fd, 1, 10000) <= 0) return;
      const ssize_t n = read(connection, buffer, sizeof buffer);
      if (n <= 0) return;
      request.append(buffer, static_cast<size_t>(n));
    }
    const std::string line = request.substr(0, request.find("\r\n"));
    // Drops the protocol word: "POST /a HTTP/1.1" gives the route "POST /a".
    const std::string route = line.substr(0, line.rfind(' '));
    const auto found = routes_.find(route);
    // An unknown route gets a 404 with an empty body.
    std::string body = found == routes_.end() ? "" : found->second(request.substr(headerEnd + 4));
    const std::string response =
        std::string(found == routes_.end() ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    size_t done = 0;
    while (done < response.size()) {
      const ssize_t n =
          send(connection, response.data() + done, response.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  static std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
  }

  std::map<std::string, Handler> routes_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
};

class InstallerExeTest : public testing::Test {
 protected:
  void SetUp() override {
    // The binary exists only in some builds; without it both tests are skipped, not failed.
    if (access(kInstaller.c_str(), X_OK) != 0) {
      GTEST_SKIP() << kInstaller << " is built only with the GTK front end";
    }
  }
};

TEST_F(InstallerExeTest, SecondInstanceSaysSoAndEndsWith255) {
  // Holding the lock in this process makes the spawned installer a second instance.
  const platform::InstanceLock running(platform::kInstallerInstanceName);
  ASSERT_EQ(running.state(), platform::InstanceLock::kHeld);
  ScopedTempDir tmp;
  const Outcome outcome = RunInstaller({"--test", "http://127.0.0.1:9"}, tmp.path());
  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(outcome.err, "VelkoraSetup: Velkora浏览器安装程序已经在运行，请勿重复启动！\n");
  EXPECT_EQ(outcome.out, "");
  // The running installer's log is left alone: the second one writes none.
  EXPECT_FALSE(testing_support::Exists(tmp.Join("velkora_installer.log")));
}

// The service answers both requests; the "installer" it serves is not signed, so the run ends on
// an error, which the terminal shows and closes at the end of input; then the final report.
TEST_F(InstallerExeTest, TerminalRunEndsWithFinalReportAndExitZero) {
  std::mutex mutex;
  std::vector<std::string> reports;
  // Atomic because the edition handler runs on the server thread and reads the port, which is
  // stored only after the server exists.
  std::atomic<int> port{0};
  LoopbackServer server({
      {"POST /browser/c/boostrap/report",
       [&](const std::string& body) {
         std::lock_guard<std::mutex> lock(mutex);
         reports.push_back(body);
         return std::string(R"({"code":0,"msg":"ok"})");
       }},
      {"POST /browser/c/boostrap/getEdition",
       [&](const std::string&) {
         // Points the download back at this same server.
         return R"({"code":0,"msg":"ok","data":{"installDownpath":"http://127.0.0.1:)" +
                std::to_string(port.load()) + R"(/files/installer"}})";
       }},
      {"GET /files/installer",
       [](const std::string&) { return std::string("#!/bin/sh\nexit 0\n"); }},
  });
  port.store(server.port());
  ASSERT_GT(port.load(), 0);

  // A session of its own: the other test of this program may hold the instance lock meanwhile.
  ScopedTempDir tmp;
  ScopedTempDir runtime;
  const Outcome outcome = RunInstaller(
      {"--test", "http://127.0.0.1:" + std::to_string(port.load())}, tmp.path(), runtime.path());

  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_THAT(outcome.out, StartsWith("下载准备中…\n"));
  EXPECT_THAT(outcome.out, HasSubstr("正在联网…\n"));
  // The server thread may still be appending, so the reports are read under the lock.
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(reports.size(), 2u) << "the start report and the final report";
  Json::Value start, final;
  ASSERT_TRUE(Json::Reader().parse(reports[0], start));
  ASSERT_TRUE(Json::Reader().parse(reports[1], final));
  // Type "1" marks the start report and "0" the final one.
  EXPECT_EQ(start["type"].asString(), "1");
  EXPECT_EQ(final["type"].asString(), "0");
  EXPECT_NE(final["statusCode"].asInt(), 0) << "the unsigned installer must not have run";
  // The final report carries this run's log: the end of input closed the error view.
  const std::string log = final["errLog"].asString();
  EXPECT_THAT(log, HasSubstr("OUT:INFO:CVelkoraInstallerDlg::OnBnClickedButtonClose\n"));
  EXPECT_THAT(log, HasSubstr("OUT:INFO:m_bNeedExit:1\n"));
}

}  // namespace
