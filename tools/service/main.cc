// velkora-service: the local statistics and edition service for development and tests.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include "options.h"
#include "service_state.h"

namespace {

std::string DefaultBase(const ServiceOptions& options, int port) {
  std::string host = options.listen;
  if (host == "0.0.0.0") host = "127.0.0.1";
  if (host == "::") host = "::1";
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return std::string(options.tlsCert.empty() ? "http" : "https") + "://" + host + ":" +
         std::to_string(port);
}

// Written next to the target and renamed, so a reader never sees a half-written port.
bool WritePortFile(const std::string& path, int port) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << port << "\n";
    if (!out.flush()) return false;
  }
  return rename(temporary.c_str(), path.c_str()) == 0;
}

void ReuseAddress(socket_t sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

void LogRequest(const httplib::Request& request, const httplib::Response& response) {
  std::fprintf(stderr, "%s %s %s %s -> %d\n", NowUtcText().c_str(), request.remote_addr.c_str(),
               request.method.c_str(), request.target.c_str(), response.status);
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "velkora-service: %s\n", message.c_str());
  return 2;
}

// A peer that closes early must not end the service; SIGTERM/SIGINT (and SIGUSR1 from the
// server thread when it ends by itself) are taken by sigwait in ServeUntilStopped, so every
// thread blocks them from here on. Returns the set to wait for.
sigset_t BlockStopSignals() {
  signal(SIGPIPE, SIG_IGN);
  sigset_t waited;
  sigemptyset(&waited);
  sigaddset(&waited, SIGTERM);
  sigaddset(&waited, SIGINT);
  sigaddset(&waited, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &waited, nullptr);
  return waited;
}

// The report store, the edition, the files folder and the faults of the command line; false
// with `error` set when one of them cannot be loaded.
bool LoadState(ServiceState& state, std::string& error) {
  const ServiceOptions& options = state.options;
  if (!state.store.Open(options.db, error)) {
    error = "report store: " + error;
    return false;
  }
  if (!options.edition.empty()) {
    Edition edition;
    if (!LoadEditionFile(options.edition, edition, error)) {
      error = "edition: " + error;
      return false;
    }
    state.SetEdition(edition);
  }
  if (!options.filesDir.empty()) {
    state.filesDir.reset(open(options.filesDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (state.filesDir.get() < 0) {
      error = "cannot open the files folder " + options.filesDir;
      return false;
    }
  }
  const std::pair<const std::vector<std::string>*, const char*> specs[] = {
      {&options.faults, "status"}, {&options.faultCodes, "code"}, {&options.faultBodies, "body"}};
  for (const auto& [list, kind] : specs) {
    for (const std::string& spec : *list) {
      Fault fault;
      if (!FaultFromSpec(spec, kind, fault, error)) return false;
      state.faults.Add(std::move(fault));
    }
  }
  return true;
}

// A plain or TLS server with every route; null when the certificate or key cannot be loaded.
std::unique_ptr<httplib::Server> MakeServer(ServiceState& state) {
  const ServiceOptions& options = state.options;
  std::unique_ptr<httplib::Server> server;
  if (options.tlsCert.empty()) {
    server = std::make_unique<httplib::Server>();
  } else {
    server = std::make_unique<httplib::SSLServer>(options.tlsCert.c_str(), options.tlsKey.c_str());
  }
  if (!server->is_valid()) return nullptr;
  server->set_socket_options(ReuseAddress);
  server->set_payload_max_length(16u << 20);
  server->set_logger(LogRequest);
  RegisterAdminHandlers(*server, state);
  RegisterApiHandlers(*server, state);
  RegisterFileHandlers(*server, state);
  return server;
}

// Binds to the configured port (or any free one for port 0), fixes the base address and writes
// the port file; false with `error` set when one of them fails.
bool Bind(httplib::Server& server, ServiceState& state, std::string& error) {
  const ServiceOptions& options = state.options;
  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port(options.listen);
    if (port < 0) {
      error = "cannot listen on " + options.listen;
      return false;
    }
  } else if (!server.bind_to_port(options.listen, port)) {
    error = "cannot listen on " + options.listen + ":" + std::to_string(port);
    return false;
  }
  state.base = options.base.empty() ? DefaultBase(options, port) : options.base;
  if (!options.portFile.empty() && !WritePortFile(options.portFile, port)) {
    error = "cannot write " + options.portFile;
    return false;
  }
  return true;
}

// Serves on a second thread until a stop signal arrives or the server ends by itself.
void ServeUntilStopped(httplib::Server& server, ServiceState& state, const sigset_t& waited) {
  std::atomic<bool> ended{false};
  std::thread serving([&server, &ended] {
    server.listen_after_bind();
    ended = true;
    kill(getpid(), SIGUSR1);
  });
  int signalNumber = 0;
  sigwait(&waited, &signalNumber);
  state.stopping = true;
  // stop() has no effect before the serving thread has started listening; repeat until it ends.
  while (!ended) {
    server.stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  serving.join();
}

}  // namespace

int main(int argc, char** argv) {
  ServiceState state;
  std::string error;
  if (!ParseOptions(argc, argv, state.options, error)) {
    std::fprintf(stderr, "velkora-service: %s\n\n%s", error.c_str(), UsageText().c_str());
    return 2;
  }
  if (state.options.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  const sigset_t waited = BlockStopSignals();
  if (!LoadState(state, error)) return Fail(error);
  std::unique_ptr<httplib::Server> server = MakeServer(state);
  if (!server) return Fail("cannot load the TLS certificate or key");
  if (!Bind(*server, state, error)) return Fail(error);
  std::fprintf(stderr, "velkora-service: listening on %s\n", state.base.c_str());
  ServeUntilStopped(*server, state, waited);
  std::fprintf(stderr, "velkora-service: stopped\n");
  return 0;
}
