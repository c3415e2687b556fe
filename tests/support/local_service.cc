#include "support/local_service.h"

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "support/run_process.h"

namespace testing_support {
namespace {

// Start-up is polled every 10 ms for up to 10 s. Stop gives the child up to 5 s to end.
constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr auto kStopLimit = std::chrono::seconds(5);
constexpr auto kPoll = std::chrono::milliseconds(10);

}  // namespace

LocalService::LocalService(const LocalServiceOptions& options) : options_(options) {
  // HTTPS is chosen only by a non-empty certificate file. The key file is passed without its own
  // check.
  const bool tls = !options.tls.certFile.empty();
  const std::string portFile = dir_.Join("port");
  const std::string logFile = dir_.Join("service.log");
  // With port 0 the service picks a free port itself and writes the number to the port file. That
  // file is how the test learns the port.
  std::vector<std::string> args = {VELKORA_BIN_DIR "/velkora-service",
                                   "--listen",
                                   "127.0.0.1",
                                   "--port",
                                   "0",
                                   "--port-file",
                                   portFile};
  if (tls)
    args.insert(args.end(), {"--tls-cert", options.tls.certFile, "--tls-key", options.tls.keyFile});
  if (!options.editionFile.empty()) args.insert(args.end(), {"--edition", options.editionFile});
  if (!options.filesDir.empty()) args.insert(args.end(), {"--files", options.filesDir});
  if (!options.dbFile.empty()) args.insert(args.end(), {"--db", options.dbFile});
  args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
  const pid_t pid = SpawnLogged(args, logFile);
  // If spawning fails, pid_ stays -1 and the object is simply not running.
  if (pid < 0) return;
  pid_ = pid;

  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    // An empty read means the service has not written the port yet, so the loop keeps polling.
    const std::string text = ReadFile(portFile);
    if (!text.empty()) {
      // atoi yields 0 for text that is not a number, which the check after the loop treats as a
      // failed start.
      port_ = std::atoi(text.c_str());
      break;
    }
    int status = 0;
    // WNOHANG makes this a non-blocking check. A child that has already exited is reaped here, so
    // Stop is not asked to signal a finished process.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {  // ended before it listened
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(kPoll);
  }
  // This is reached on timeout or on an unusable port. Stop ends the child, and since baseUrl_
  // stays empty, running() is false.
  if (port_ <= 0) {
    Stop();
    return;
  }
  baseUrl_ = std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

LocalService::~LocalService() { Stop(); }

// pid_ and port_ are cleared before waiting, so a second call or the destructor returns -1 instead
// of stopping the same pid twice.
int LocalService::Stop() {
  if (pid_ <= 0) return -1;
  const pid_t pid = pid_;
  pid_ = -1;
  port_ = 0;
  return StopProcess(pid, kStopLimit);
}

std::string LocalService::ServiceLog() const { return ReadFile(dir_.Join("service.log")); }

bool LocalService::Admin(const std::string& method, const std::string& path,
                         const std::string& body, Json::Value* answer) {
  if (!running()) return false;
  // A fresh client is made for each call. The CA file is set only for HTTPS, so plain-HTTP
  // services need no caFile.
  httplib::Client client(baseUrl_);
  client.set_connection_timeout(5, 0);
  client.set_read_timeout(10, 0);
  if (!options_.tls.certFile.empty()) client.set_ca_cert_path(options_.caFile);
  // Any method other than GET or POST is sent as DELETE.
  httplib::Result result = method == "GET"    ? client.Get(path)
                           : method == "POST" ? client.Post(path, body, "application/json")
                                              : client.Delete(path);
  // A connection failure or any status other than 200 counts as failure. When no answer is wanted,
  // the body is not parsed.
  if (!result || result->status != 200) return false;
  if (answer == nullptr) return true;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  const std::string& text = result->body;
  return reader->parse(text.data(), text.data() + text.size(), answer, nullptr);
}

bool LocalService::AddFault(const Json::Value& fault) {
  Json::StreamWriterBuilder writer;
  return Admin("POST", "/admin/faults", Json::writeString(writer, fault), nullptr);
}

bool LocalService::ClearFaults() { return Admin("DELETE", "/admin/faults", "", nullptr); }

bool LocalService::SetEdition(const Json::Value& edition) {
  Json::StreamWriterBuilder writer;
  return Admin("POST", "/admin/edition", Json::writeString(writer, edition), nullptr);
}

// On failure this returns a null Json::Value, so iterating over it yields nothing.
Json::Value LocalService::Reports() {
  Json::Value list;
  return Admin("GET", "/admin/reports", "", &list) ? list : Json::Value();
}

Json::Value LocalService::EditionRequests() {
  Json::Value list;
  return Admin("GET", "/admin/editions", "", &list) ? list : Json::Value();
}

Json::Value LocalService::Requests() {
  Json::Value list;
  return Admin("GET", "/admin/requests", "", &list) ? list : Json::Value();
}

int64_t LocalService::FileBytesSent() {
  Json::Value stats;
  return Admin("GET", "/admin/stats", "", &stats) ? stats["fileBytesSent"].asInt64() : -1;
}

// Each header is expected as a [name, value] pair. The first name matching case-insensitively
// wins, for example "user-agent" matches "User-Agent".
std::string LocalService::RequestHeader(const Json::Value& request, const std::string& name) {
  for (const Json::Value& header : request["headers"]) {
    if (strcasecmp(header[0].asString().c_str(), name.c_str()) == 0) return header[1].asString();
  }
  return "";
}

int LocalService::CountRequests(const std::string& path) {
  int count = 0;
  // The comparison adds 1 for each exact path match and 0 otherwise.
  for (const Json::Value& request : Requests()) count += request["path"].asString() == path;
  return count;
}

}  // namespace testing_support
