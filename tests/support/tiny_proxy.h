// Runs Debian's tinyproxy on 127.0.0.1 for a test: a generated configuration, a free port,
// bounded start-up, its log read back, and a bounded stop in the destructor.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace testing_support {

struct TinyProxyOptions {
  std::string allow = "127.0.0.1";  // the only client address it serves
  std::string user;                 // BasicAuth user and password; empty user: none asked
  std::string password;             // (tinyproxy takes letters and digits only)
};

class TinyProxy {
 public:
  // Starts tinyproxy in the foreground and waits (at most 10 s) until it accepts connections.
  explicit TinyProxy(const TinyProxyOptions& options = {});
  // Stop().
  ~TinyProxy();
  TinyProxy(const TinyProxy&) = delete;
  TinyProxy& operator=(const TinyProxy&) = delete;

  bool running() const { return pid_ > 0; }
  int port() const { return port_; }
  // "http://127.0.0.1:PORT".
  std::string Url() const;
  // What clients asked it, oldest first, as "METHOD TARGET" (e.g. "CONNECT 127.0.0.1:8443",
  // "GET http://127.0.0.1:8080/files/a"), read from its log.
  std::vector<std::string> Requests() const;
  std::string Log() const;
  // SIGTERM, up to 5 s to end, then SIGKILL. Safe to call again.
  void Stop();

 private:
  ScopedTempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace testing_support
