/*
 * Runs tinyproxy as a child process for a test. The constructor picks a port, writes a
 * configuration into a private temporary folder, starts the proxy with its output logged there,
 * and polls until it accepts a connection, the child ends or ten seconds pass. Url, Log and
 * Requests read only the port and the files in that folder. Stop ends the child once, and the
 * destructor calls it.
 */
#include "support/tiny_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "support/run_process.h"

namespace testing_support {
namespace {

constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr auto kStopLimit = std::chrono::seconds(5);
constexpr auto kPoll = std::chrono::milliseconds(10);

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

// A port that was free a moment ago: tinyproxy cannot report a port it picked itself.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// A successful connect on loopback shows the proxy is listening; the connection is closed at once.
bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_in address = Loopback(port);
  const bool connected =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

}  // namespace

TinyProxy::TinyProxy(const TinyProxyOptions& options) {
  port_ = FreePort();
  // Here without a port, and below when spawning fails, the object stays not running and Stop does
  // nothing.
  if (port_ == 0) return;
  std::ostringstream config;
  config << "Port " << port_ << "\n"
         << "Listen 127.0.0.1\n"
         << "Allow " << options.allow << "\n"
         << "LogFile \"" << dir_.Join("proxy.log") << "\"\n"
         << "LogLevel Connect\n"
         << "MaxClients 16\n"
         << "Timeout 30\n";
  if (!options.user.empty())
    config << "BasicAuth " << options.user << " " << options.password << "\n";
  const std::string configFile = dir_.Join("tinyproxy.conf");
  WriteFile(configFile, config.str());

  // -d keeps tinyproxy in the foreground, so the spawned pid is the proxy itself and can be polled
  // and signalled.
  const pid_t pid =
      SpawnLogged({"/usr/bin/tinyproxy", "-d", "-c", configFile}, dir_.Join("output.log"));
  if (pid < 0) return;
  pid_ = pid;

  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Accepts(port_)) return;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {  // ended before it listened
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(kPoll);
  }
  // Still not listening at the limit: the child is stopped so no half-started proxy is left
  // running.
  Stop();
}

TinyProxy::~TinyProxy() { Stop(); }

std::string TinyProxy::Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string TinyProxy::Log() const {
  return ReadFile(dir_.Join("proxy.log")) + ReadFile(dir_.Join("output.log"));
}

std::vector<std::string> TinyProxy::Requests() const {
  // "CONNECT   Dec 15 10:45:00.848 [15964]: Request (file descriptor 5): GET http://h/ HTTP/1.1"
  const std::string marker = "]: Request (file descriptor ";
  std::vector<std::string> requests;
  std::istringstream lines(ReadFile(dir_.Join("proxy.log")));
  std::string line;
  while (std::getline(lines, line)) {
    const size_t at = line.find(marker);
    if (at == std::string::npos) continue;
    const size_t start = line.find("): ", at);
    const size_t version = line.rfind(" HTTP/");
    if (start == std::string::npos || version == std::string::npos || version < start) continue;
    requests.push_back(line.substr(start + 3, version - start - 3));
  }
  return requests;
}

void TinyProxy::Stop() {
  if (pid_ <= 0) return;
  const pid_t pid = pid_;
  // pid_ is cleared before stopping, so a second call, including the destructor's, returns at
  // once.
  pid_ = -1;
  StopProcess(pid, kStopLimit);
}

}  // namespace testing_support
