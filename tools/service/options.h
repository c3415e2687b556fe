// Command line of velkora-service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ServiceOptions {
  std::string listen = "127.0.0.1";
  int port = 0;  // 0: a free port chosen by the system
  std::string portFile;
  std::string tlsCert;
  std::string tlsKey;
  std::string db;  // empty: an in-memory store
  std::string edition;
  std::string filesDir;
  std::string base;                // replaces "{base}"; empty: derived from listen and port
  std::string contentDisposition;  // for every file served, unless a request says otherwise
  bool gzipFiles = true;           // files are gzip-encoded when the client accepts gzip
  int delayMs = 0;
  uint64_t rateLimit = 0;                // bytes per second for files; 0: unlimited
  std::optional<uint64_t> cutBody;       // files: announce more than is sent, then close
  std::vector<std::string> faults;       // "PATH=STATUS:N", as given
  std::vector<std::string> faultCodes;   // "PATH=CODE:N"
  std::vector<std::string> faultBodies;  // "PATH=TEXT:N"
  bool help = false;
};

// Parses argv. On failure returns false and says why in `error`.
bool ParseOptions(int argc, char** argv, ServiceOptions& options, std::string& error);
std::string UsageText();
