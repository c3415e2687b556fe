/*
 * Turns the service's command line into ServiceOptions through one table of rows, each holding a
 * flag's name, whether it takes a value, the function that stores it and its usage lines.
 * ParseOptions looks each argument up in that table, takes the value from an inline "=VALUE" or
 * from the next argument, and calls the row's function; only numeric flags can refuse a value
 * there. UsageText builds the help from the same rows, so adding a row both accepts a flag and
 * documents it. A final check requires the TLS certificate and key together.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <optional>

namespace {

bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& value) {
  // Accepting digits only refuses a sign, spaces or an empty text before strtoull, which would
  // otherwise take a leading minus and wrap around.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
  // errno catches values beyond unsigned long long; max then bounds each flag, so --port 65536 is
  // refused while 65535 passes.
  if (errno != 0 || parsed > max) return false;
  value = parsed;
  return true;
}

// Stores a flag's value (empty for a flag without one) in the options. False refuses the value
// as "not a number in range": only the numeric flags can refuse.
using ApplyOption = bool (*)(const std::string& value, ServiceOptions& options);

// A member pointer as template argument gives one capture-free function per field, which is what
// fits the plain function pointer ApplyOption.
template <std::string ServiceOptions::*Field>
bool SetText(const std::string& value, ServiceOptions& options) {
  options.*Field = value;
  return true;
}

// The fault flags may be given any number of times; each value is kept as given.
template <std::vector<std::string> ServiceOptions::*Field>
bool AppendText(const std::string& value, ServiceOptions& options) {
  (options.*Field).push_back(value);
  return true;
}

// T is int, uint64_t or std::optional<uint64_t>; the range check comes before the cast, so
// --delay-ms stops at 3600000, well inside int. --cut-body is capped at UINT64_MAX - 1, so the
// files handler's *cut + 1 cannot wrap, and storing it makes cutBody engaged.
template <typename T, T ServiceOptions::*Field, uint64_t Max>
bool SetNumber(const std::string& value, ServiceOptions& options) {
  uint64_t number = 0;
  if (!ParseUnsigned(value, Max, number)) return false;
  options.*Field = static_cast<T>(number);
  return true;
}

bool AskForHelp(const std::string&, ServiceOptions& options) {
  options.help = true;
  return true;
}

// This only stops gzip chosen from Accept-Encoding; a fault with gzip set still compresses.
bool NeverGzip(const std::string&, ServiceOptions& options) {
  options.gzipFiles = false;
  return true;
}

struct OptionRow {
  const char* name;
  bool takesValue;  // from "--name=VALUE" or the next argument; a flag without one ignores "=..."
  ApplyOption apply;
  const char* help;  // its lines of the usage text; "" for an alias
};

// Every flag the service takes, in the order the usage text lists them.
const OptionRow kOptions[] = {
    {"--listen", true, SetText<&ServiceOptions::listen>,
     "  --listen ADDR          address to listen on (default 127.0.0.1)\n"},
    {"--port", true, SetNumber<int, &ServiceOptions::port, 65535>,
     "  --port N               port; 0 picks a free one (default 0)\n"},
    {"--port-file", true, SetText<&ServiceOptions::portFile>,
     "  --port-file F          write the port there once listening\n"},
    {"--tls-cert", true, SetText<&ServiceOptions::tlsCert>,
     "  --tls-cert PEM         serve HTTPS with this certificate (needs --tls-key)\n"},
    {"--tls-key", true, SetText<&ServiceOptions::tlsKey>,
     "  --tls-key PEM          private key of --tls-cert\n"},
    {"--db", true, SetText<&ServiceOptions::db>,
     "  --db PATH              SQLite file of the report store (default: in memory)\n"},
    {"--edition", true, SetText<&ServiceOptions::edition>,
     R"(  --edition PATH         edition JSON: {"installDownpath":URL,"config":URL,"Everything.exe":URL};
                         "config" and "Everything.exe" are optional; "{base}" in a value becomes
                         the service's own address (http[s]://HOST:PORT)
)"},
    {"--base", true, SetText<&ServiceOptions::base>,
     "  --base URL             the address \"{base}\" stands for (default from --listen and the "
     "port)\n"},
    {"--files", true, SetText<&ServiceOptions::filesDir>,
     "  --files DIR            folder served under /files/ (no sub-folders, no symbolic links)\n"},
    {"--content-disposition", true, SetText<&ServiceOptions::contentDisposition>,
     "  --content-disposition VALUE\n"
     "                         Content-Disposition of every file served\n"},
    {"--no-gzip", false, NeverGzip,
     "  --no-gzip              never gzip files (default: gzip when the client accepts it)\n"},
    {"--rate-limit", true, SetNumber<uint64_t, &ServiceOptions::rateLimit, UINT64_MAX>,
     "  --rate-limit BYTES     files are sent at most this many bytes per second\n"},
    {"--cut-body", true,
     SetNumber<std::optional<uint64_t>, &ServiceOptions::cutBody, UINT64_MAX - 1>,
     "  --cut-body BYTES       files: send at most BYTES body bytes under a larger "
     "Content-Length,\n"
     "                         then close the connection\n"},
    {"--delay-ms", true, SetNumber<int, &ServiceOptions::delayMs, 3600 * 1000>,
     "  --delay-ms MS          wait this long before answering any request\n"},
    {"--fault", true, AppendText<&ServiceOptions::faults>,
     "  --fault PATH=STATUS:N  answer HTTP STATUS to the next N requests of PATH (N=0: all of "
     "them)\n"},
    {"--fault-code", true, AppendText<&ServiceOptions::faultCodes>,
     "  --fault-code PATH=CODE:N\n"
     "                         answer {\"code\":CODE,\"msg\":\"injected fault\"} to the next N "
     "requests\n"},
    {"--fault-body", true, AppendText<&ServiceOptions::faultBodies>,
     "  --fault-body PATH=TEXT:N\n"
     "                         answer TEXT as the raw body (may be empty) to the next N "
     "requests\n"},
    {"--help", false, AskForHelp, "  --help                 this text\n"},
    {"-h", false, AskForHelp, ""},
};

// The search is a linear, exact match, so "-h" is the one short form, and prefixes such as "--po"
// are unknown options.
const OptionRow* FindOption(const std::string& name) {
  for (const OptionRow& row : kOptions) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

// "--name=VALUE" becomes "--name" and VALUE (possibly empty); anything else has no inline value.
std::optional<std::string> TakeInlineValue(std::string& argument) {
  const size_t equals = argument.find('=');
  // Only arguments starting with "--" are split, so "-h=x" stays whole and is reported unknown.
  // The split is at the first '=', so "--fault-body=/x=a:1" gives the value "/x=a:1".
  if (argument.rfind("--", 0) != 0 || equals == std::string::npos) return std::nullopt;
  std::string value = argument.substr(equals + 1);
  argument.erase(equals);
  return value;
}

}  // namespace

std::string UsageText() {
  std::string text = R"(Usage: velkora-service [OPTIONS]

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
)";
  // The "-h" row has empty help, so the alias adds no line.
  for (const OptionRow& row : kOptions) text += row.help;
  text += R"(
One line per request goes to stderr. SIGTERM or SIGINT stops the service.
)";
  return text;
}

bool ParseOptions(int argc, char** argv, ServiceOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    std::optional<std::string> value = TakeInlineValue(name);
    const OptionRow* option = FindOption(name);
    if (option == nullptr) {
      error = "unknown option: " + name;
      return false;
    }
    // An inline value wins over the next argument. Otherwise the next argument is consumed even
    // when it looks like a flag, so "--listen --port" sets listen to "--port".
    if (option->takesValue && !value) {
      if (i + 1 >= argc) {
        error = name + " needs a value";
        return false;
      }
      value = argv[++i];
    }
    // Flags without a value get an empty string, so any inline "=..." on them is dropped.
    // Dereferencing value in the error is sound because only the numeric, value-taking rows can
    // return false.
    if (!option->apply(option->takesValue ? *value : std::string(), options)) {
      error = name + ": not a number in range: " + *value;
      return false;
    }
  }
  // Either one given without the other is refused; both empty means plain HTTP.
  if (options.tlsCert.empty() != options.tlsKey.empty()) {
    error = "--tls-cert and --tls-key go together";
    return false;
  }
  return true;
}
