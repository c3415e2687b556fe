#include "options.h"

#include <cerrno>
#include <cstdlib>

namespace {

bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
  if (errno != 0 || parsed > max) return false;
  value = parsed;
  return true;
}

}  // namespace

std::string UsageText() {
  return R"(Usage: velkora-service [OPTIONS]

The local statistics and edition service for development and tests.

  POST /browser/c/boostrap/report      store a report (a JSON object); answers {"code":0,"msg":"ok"}
  POST /browser/c/boostrap/getEdition  answers {"code":0,"msg":"ok","data":{"installDownpath":URL},
                                       "config":URL,"Everything.exe":URL} from the edition file
  GET  /files/NAME                     a file of the --files folder
                                       (query "disposition=VALUE" sets Content-Disposition)
  GET  /admin/reports                  stored reports (JSON array)
  GET  /admin/editions                 stored edition requests (JSON array)
  GET  /admin/requests                 every request received except /admin ones (JSON array)
  GET|POST|DELETE /admin/faults        list, add (JSON object or array), clear faults
  POST /admin/edition                  replace the edition (same JSON as the edition file)

Options:
  --listen ADDR          address to listen on (default 127.0.0.1)
  --port N               port; 0 picks a free one (default 0)
  --port-file F          write the port there once listening
  --tls-cert PEM         serve HTTPS with this certificate (needs --tls-key)
  --tls-key PEM          private key of --tls-cert
  --db PATH              SQLite file of the report store (default: in memory)
  --edition PATH         edition JSON: {"installDownpath":URL,"config":URL,"Everything.exe":URL};
                         "config" and "Everything.exe" are optional; "{base}" in a value becomes
                         the service's own address (http[s]://HOST:PORT)
  --base URL             the address "{base}" stands for (default from --listen and the port)
  --files DIR            folder served under /files/ (no sub-folders, no symbolic links)
  --content-disposition VALUE
                         Content-Disposition of every file served
  --no-gzip              never gzip files (default: gzip when the client accepts it)
  --rate-limit BYTES     files are sent at most this many bytes per second
  --cut-body BYTES       files: send at most BYTES body bytes under a larger Content-Length,
                         then close the connection
  --delay-ms MS          wait this long before answering any request
  --fault PATH=STATUS:N  answer HTTP STATUS to the next N requests of PATH (N=0: all of them)
  --fault-code PATH=CODE:N
                         answer {"code":CODE,"msg":"injected fault"} to the next N requests
  --fault-body PATH=TEXT:N
                         answer TEXT as the raw body (may be empty) to the next N requests
  --help                 this text

One line per request goes to stderr. SIGTERM or SIGINT stops the service.
)";
}

bool ParseOptions(int argc, char** argv, ServiceOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    std::string value;
    bool hasValue = false;
    const size_t equals = name.find('=');
    if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.erase(equals);
      hasValue = true;
    }
    auto take = [&]() -> bool {
      if (hasValue) return true;
      if (i + 1 >= argc) {
        error = name + " needs a value";
        return false;
      }
      value = argv[++i];
      return true;
    };
    auto number = [&](uint64_t max, uint64_t& out) -> bool {
      if (!take()) return false;
      if (!ParseUnsigned(value, max, out)) {
        error = name + ": not a number in range: " + value;
        return false;
      }
      return true;
    };
    uint64_t n = 0;
    if (name == "--help" || name == "-h") {
      options.help = true;
    } else if (name == "--no-gzip") {
      options.gzipFiles = false;
    } else if (name == "--listen") {
      if (!take()) return false;
      options.listen = value;
    } else if (name == "--port") {
      if (!number(65535, n)) return false;
      options.port = static_cast<int>(n);
    } else if (name == "--port-file") {
      if (!take()) return false;
      options.portFile = value;
    } else if (name == "--tls-cert") {
      if (!take()) return false;
      options.tlsCert = value;
    } else if (name == "--tls-key") {
      if (!take()) return false;
      options.tlsKey = value;
    } else if (name == "--db") {
      if (!take()) return false;
      options.db = value;
    } else if (name == "--edition") {
      if (!take()) return false;
      options.edition = value;
    } else if (name == "--base") {
      if (!take()) return false;
      options.base = value;
    } else if (name == "--files") {
      if (!take()) return false;
      options.filesDir = value;
    } else if (name == "--content-disposition") {
      if (!take()) return false;
      options.contentDisposition = value;
    } else if (name == "--rate-limit") {
      if (!number(UINT64_MAX, options.rateLimit)) return false;
    } else if (name == "--cut-body") {
      if (!number(UINT64_MAX - 1, n)) return false;
      options.cutBody = n;
    } else if (name == "--delay-ms") {
      if (!number(3600 * 1000, n)) return false;
      options.delayMs = static_cast<int>(n);
    } else if (name == "--fault") {
      if (!take()) return false;
      options.faults.push_back(value);
    } else if (name == "--fault-code") {
      if (!take()) return false;
      options.faultCodes.push_back(value);
    } else if (name == "--fault-body") {
      if (!take()) return false;
      options.faultBodies.push_back(value);
    } else {
      error = "unknown option: " + name;
      return false;
    }
  }
  if (options.tlsCert.empty() != options.tlsKey.empty()) {
    error = "--tls-cert and --tls-key go together";
    return false;
  }
  return true;
}
