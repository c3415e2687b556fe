/*
 * Builds injected faults from command-line specs or JSON, writes them back as JSON, turns a fault
 * into an HTTP answer, and keeps them in FaultTable behind one mutex. A handler calls Take for a
 * request path, which returns the first matching fault and counts it down. AnswerWithFault then
 * decides whether that fault replaces the answer's status and body. FaultToJson writes the
 * optional members only when they are set, using the member names FaultFromJson reads.
 */
#include "faults.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "json_text.h"

namespace {

// The digit-only check excludes the signs and spaces that strtoull would otherwise accept. A value
// above 2^64-1 sets ERANGE and fails.
bool ParseCount(const std::string& text, uint64_t& count) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  count = std::strtoull(text.c_str(), nullptr, 10);
  return errno == 0;
}

// The character check lets '-' through anywhere, but strtol then stops at a misplaced one and the
// *end test rejects "1-2" and "-". The range check matters where long is wider than int.
bool ParseInt(const std::string& text, int& value) {
  if (text.empty() || text.find_first_not_of("-0123456789") != std::string::npos) return false;
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || parsed < INT_MIN || parsed > INT_MAX) return false;
  value = static_cast<int>(parsed);
  return true;
}

bool ValidStatus(int status) { return status >= 100 && status <= 599; }

// Statuses whose answers carry no body.
bool BodylessStatus(int status) { return status < 200 || status == 204 || status == 304; }

}  // namespace

// Splits at the first "=" and the last ":". For example, "/a=b:c=5:3" gives path "/a", value
// "b:c=5" and count "3", and "/x=503:2" with kind "status" gives status 503 twice. The path must
// be non-empty, but the value may be empty. Any kind other than "status" or "code" is treated as a
// body.
bool FaultFromSpec(const std::string& spec, const std::string& kind, Fault& fault,
                   std::string& error) {
  const size_t equals = spec.find('=');
  const size_t colon = spec.rfind(':');
  if (equals == std::string::npos || colon == std::string::npos || colon < equals || equals == 0) {
    error = "expected PATH=VALUE:N, got " + spec;
    return false;
  }
  // Resetting first leaves every member other than path, count and the one chosen by `kind` at its
  // default.
  fault = Fault();
  fault.path = spec.substr(0, equals);
  const std::string value = spec.substr(equals + 1, colon - equals - 1);
  if (!ParseCount(spec.substr(colon + 1), fault.count)) {
    error = "bad count in " + spec;
    return false;
  }
  int number = 0;
  if (kind == "status") {
    if (!ParseInt(value, number) || !ValidStatus(number)) {
      error = "bad status in " + spec;
      return false;
    }
    fault.status = number;
  } else if (kind == "code") {
    if (!ParseInt(value, number)) {
      error = "bad code in " + spec;
      return false;
    }
    fault.code = number;
  } else {
    fault.body = value;
  }
  return true;
}

bool FaultFromJson(const Json::Value& value, Fault& fault, std::string& error) {
  fault = Fault();
  // Resetting first means absent members keep their defaults, including a count of 1.
  if (!value.isObject() || !value["path"].isString() || value["path"].asString().empty()) {
    error = "a fault is an object with a \"path\"";
    return false;
  }
  fault.path = value["path"].asString();
  // An absent member succeeds and leaves `out` unchanged. A negative or non-integer value fails
  // with a message naming the member.
  auto unsignedMember = [&](const char* name, uint64_t& out) -> bool {
    if (!value.isMember(name)) return true;
    if (!value[name].isUInt64()) {
      error = std::string("\"") + name + "\" must be a number of 0 or more";
      return false;
    }
    out = value[name].asUInt64();
    return true;
  };
  if (!unsignedMember("count", fault.count)) return false;
  if (value.isMember("status")) {
    if (!value["status"].isInt() || !ValidStatus(value["status"].asInt())) {
      error = "\"status\" must be an HTTP status";
      return false;
    }
    fault.status = value["status"].asInt();
  }
  if (value.isMember("code")) {
    if (!value["code"].isInt()) {
      error = "\"code\" must be an integer";
      return false;
    }
    fault.code = value["code"].asInt();
  }
  if (value.isMember("body")) {
    if (!value["body"].isString()) {
      error = "\"body\" must be a string";
      return false;
    }
    fault.body = value["body"].asString();
  }
  // Capping the delay at one hour keeps the value within int for the cast below.
  uint64_t number = 0;
  if (value.isMember("delayMs")) {
    if (!unsignedMember("delayMs", number) || number > 3600 * 1000) {
      error = "\"delayMs\" must be 0 to 3600000";
      return false;
    }
    fault.delayMs = static_cast<int>(number);
  }
  if (value.isMember("cutBody")) {
    if (!unsignedMember("cutBody", number)) return false;
    fault.cutBody = number;
  }
  if (value.isMember("rateLimit")) {
    if (!unsignedMember("rateLimit", number)) return false;
    fault.rateLimit = number;
  }
  // Each flag that is present must be a boolean, and false is accepted and stored as given.
  const std::pair<const char*, bool*> flags[] = {{"gzip", &fault.gzip},
                                                 {"ignoreRange", &fault.ignoreRange},
                                                 {"noEtag", &fault.noEtag},
                                                 {"noLastModified", &fault.noLastModified}};
  for (const auto& [name, flag] : flags) {
    if (!value.isMember(name)) continue;
    if (!value[name].isBool()) {
      error = std::string("\"") + name + "\" must be true or false";
      return false;
    }
    *flag = value[name].asBool();
  }
  if (value.isMember("headers")) {
    const Json::Value& headers = value["headers"];
    if (!headers.isObject()) {
      error = "\"headers\" must be an object of strings";
      return false;
    }
    for (const std::string& name : headers.getMemberNames()) {
      if (!headers[name].isString()) {
        error = "\"headers\" must be an object of strings";
        return false;
      }
      fault.headers.emplace_back(name, headers[name].asString());
    }
  }
  return true;
}

// "count" is always written, even at its default of 1. The other members are written only when set
// or true, so a fault built from defaults lists just path and count.
Json::Value FaultToJson(const Fault& fault) {
  Json::Value value(Json::objectValue);
  value["path"] = fault.path;
  value["count"] = Json::UInt64(fault.count);
  if (fault.status) value["status"] = *fault.status;
  if (fault.code) value["code"] = *fault.code;
  if (fault.body) value["body"] = *fault.body;
  if (fault.delayMs != 0) value["delayMs"] = fault.delayMs;
  if (fault.cutBody) value["cutBody"] = Json::UInt64(*fault.cutBody);
  if (fault.rateLimit) value["rateLimit"] = Json::UInt64(*fault.rateLimit);
  if (fault.gzip) value["gzip"] = true;
  if (fault.ignoreRange) value["ignoreRange"] = true;
  if (fault.noEtag) value["noEtag"] = true;
  if (fault.noLastModified) value["noLastModified"] = true;
  if (!fault.headers.empty()) {
    Json::Value headers(Json::objectValue);
    for (const auto& [name, text] : fault.headers) headers[name] = text;
    value["headers"] = headers;
  }
  return value;
}

// Returns false only when the fault has no status, code or body, leaving delays, cuts and headers
// to the caller. The precedence is: a bodyless status empties the body, then a raw body, then a
// code envelope, and otherwise a status envelope. For example, status 503 alone gives
// {"code":-1,"msg":"injected status 503"}, while status 204 with a body sends no body.
bool AnswerWithFault(const Fault& fault, httplib::Response& response) {
  if (!fault.status && !fault.code && !fault.body) return false;
  response.status = fault.status.value_or(200);
  if (BodylessStatus(response.status)) {
    response.body.clear();
  } else if (fault.body) {
    response.set_content(*fault.body, "application/json");
  } else if (fault.code) {
    Json::Value envelope(Json::objectValue);
    envelope["code"] = *fault.code;
    envelope["msg"] = "injected fault";
    response.set_content(CompactJson(envelope), "application/json");
  } else {
    Json::Value envelope(Json::objectValue);
    envelope["code"] = -1;
    envelope["msg"] = "injected status " + std::to_string(response.status);
    response.set_content(CompactJson(envelope), "application/json");
  }
  return true;
}

void FaultTable::Add(Fault fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.push_back(std::move(fault));
}

// Only the first match in insertion order is used; later faults for the same path wait until it is
// used up. A count of 1 removes it, a higher count is decremented, and 0 keeps it until Clear. The
// returned copy carries the count from before the decrement.
std::optional<Fault> FaultTable::Take(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->path != path) continue;
    Fault taken = *it;
    if (it->count == 1) {
      faults_.erase(it);
    } else if (it->count > 1) {
      --it->count;
    }
    return taken;
  }
  return std::nullopt;
}

void FaultTable::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

// The list is built under the lock, so it is one consistent snapshot even while requests take
// faults.
Json::Value FaultTable::List() const {
  std::lock_guard<std::mutex> lock(mutex_);
  Json::Value list(Json::arrayValue);
  for (const Fault& fault : faults_) list.append(FaultToJson(fault));
  return list;
}
