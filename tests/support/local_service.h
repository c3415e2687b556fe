// Runs build/bin/velkora-service on 127.0.0.1 for a test: a free port, bounded start-up, admin
// calls to read what it stored and to inject faults, and a bounded stop in the destructor.
#pragma once

#include <json/json.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_ca.h"

namespace testing_support {

struct LocalServiceOptions {
  CertFiles tls;                       // certificate and key: HTTPS; empty: plain HTTP
  std::string caFile;                  // the CA the admin calls trust over HTTPS (TestCa::caFile())
  std::string editionFile;             // --edition
  std::string filesDir;                // --files
  std::string dbFile;                  // --db; empty: in memory
  std::vector<std::string> extraArgs;  // further options, e.g. {"--rate-limit", "100000"}
};

class LocalService {
 public:
  // Starts the service and waits (at most 10 s) until it listens; see running().
  explicit LocalService(const LocalServiceOptions& options = {});
  // Stop().
  ~LocalService();
  LocalService(const LocalService&) = delete;
  LocalService& operator=(const LocalService&) = delete;

  // True once the service listens and until Stop().
  bool running() const { return pid_ > 0 && port_ > 0; }
  int port() const { return port_; }
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT", no trailing "/".
  const std::string& baseUrl() const { return baseUrl_; }
  std::string Url(const std::string& path) const { return baseUrl_ + path; }

  // Admin calls (see docs/service.md). False / a null value when the call failed.
  bool AddFault(const Json::Value& fault);  // an object or an array of objects
  bool ClearFaults();
  bool SetEdition(const Json::Value& edition);
  Json::Value Reports();          // stored reports, oldest first
  Json::Value EditionRequests();  // stored edition requests, oldest first
  Json::Value Requests();         // every non-admin request received, oldest first
  // How many requests of `path` (exact, without query) the service received.
  int CountRequests(const std::string& path);
  // Body bytes of /files/ answers the service has written so far; -1 when the call failed.
  int64_t FileBytesSent();
  // The value of header `name` (any case) in one entry of Requests(); "" when absent.
  static std::string RequestHeader(const Json::Value& request, const std::string& name);

  // The service's stderr so far: one line per request, start-up errors.
  std::string ServiceLog() const;
  // SIGTERM, up to 5 s for the service to end, then SIGKILL. Returns its exit status, 128 +
  // the signal when a signal ended it, -1 when it was not running. Safe to call again.
  int Stop();

 private:
  bool Admin(const std::string& method, const std::string& path, const std::string& body,
             Json::Value* answer);

  LocalServiceOptions options_;
  ScopedTempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string baseUrl_;
};

}  // namespace testing_support
