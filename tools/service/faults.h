// Injected faults: per request path, how the next requests are answered instead of (or on top
// of) the ordinary answer. Set from the command line and at run time through /admin/faults.
#pragma once

#include <httplib.h>
#include <json/json.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct Fault {
  std::string path;                 // the request path it applies to, exactly
  uint64_t count = 1;               // requests left; 0: every request until the faults are cleared
  std::optional<int> status;        // answer this HTTP status
  std::optional<int> code;          // answer {"code":CODE,"msg":"injected fault"}
  std::optional<std::string> body;  // answer this raw body (with status, or 200)
  int delayMs = 0;                  // wait before answering
  std::optional<uint64_t> cutBody;  // files: send at most this many body bytes, then close
  std::optional<uint64_t> rateLimit;  // files: bytes per second
  bool gzip = false;                  // files: gzip even when the client did not ask for it
  bool ignoreRange = false;           // files: answer 200 with the whole file, as without ranges
  bool noEtag = false;                // files: no ETag header
  bool noLastModified = false;        // files: no Last-Modified header
  std::vector<std::pair<std::string, std::string>> headers;  // added to the answer
};

// "PATH=STATUS:N", "PATH=CODE:N" or "PATH=TEXT:N" of the command line, split at the first "="
// and the last ":". `kind` is "status", "code" or "body".
bool FaultFromSpec(const std::string& spec, const std::string& kind, Fault& fault,
                   std::string& error);
// {"path":..., "count":N, "status":S, "code":C, "body":T, "delayMs":D, "cutBody":B,
//  "rateLimit":R, "gzip":true, "ignoreRange":true, "noEtag":true, "noLastModified":true,
//  "headers":{"Name":"value"}}; only "path" is required.
bool FaultFromJson(const Json::Value& value, Fault& fault, std::string& error);
Json::Value FaultToJson(const Fault& fault);

// Answers with the fault's status, code or body when it has one; true when it did.
bool AnswerWithFault(const Fault& fault, httplib::Response& response);

class FaultTable {
 public:
  void Add(Fault fault);
  // The first fault of `path`, counted as used.
  std::optional<Fault> Take(const std::string& path);
  void Clear();
  Json::Value List() const;

 private:
  mutable std::mutex mutex_;
  std::deque<Fault> faults_;  // in the order added
};
