// The two requests to the statistics and edition service and the check of its answers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/fd_io.h"
#include "platform/owned_file.h"
#include "platform/scoped_fd.h"
#include "services/services.h"
#include "utils/http/http.h"
#include "utils/json/jsonutils.h"
#include "utils/log/log.h"
#include "utils/log/log_errno.h"
#include "utils/log/log_excerpt.h"
#include "utils/string/stringconversion.h"
#include "utils/system/files.h"
#include "utils/system/module.h"
#include "utils/system/version_info.h"

namespace {

constexpr int kRequestTimeoutSeconds = 10;
constexpr off_t kLogTailBytes = 51200;

// The envelope's "msg" as text, whatever JSON type the service used for it; for the log, so
// only an excerpt of a long one.
std::string MessageText(const Json::Value& envelope) {
  if (!envelope.isObject() || !envelope.isMember("msg")) return "";
  const Json::Value& msg = envelope["msg"];
  if (msg.isString()) return LogExcerpt(msg.asString());
  std::string text;
  Utils::JsonStringify(msg, text);
  return LogExcerpt(text);
}

// A member read as text, as Json::Value::asString reads any scalar: a string as it is, null as
// "", true and false as words, numbers as the library writes them. An array or an object has no
// text (asString would throw), so it counts as absent, as does a missing member.
bool TextMember(const Json::Value& object, const char* name, std::string& out) {
  if (!object.isObject() || !object.isMember(name)) return false;
  const Json::Value& member = object[name];
  if (member.isArray() || member.isObject()) return false;
  out = member.asString();
  return true;
}

// The last 51,200 bytes of `path` (the whole file when it is shorter). The log folder may be
// shared with other users: only a private file of ours is read, never a link, FIFO or another
// user's file planted under the log's name (its tail would go to the service).
bool ReadLogTail(const std::string& path, std::string& tail) {
  platform::ScopedFd fd(platform::OpenOwnedFile(path, O_RDONLY));
  struct stat info {};
  if (fd.get() < 0 || fstat(fd.get(), &info) != 0) return false;
  const off_t start = info.st_size > kLogTailBytes ? info.st_size - kLogTailBytes : 0;
  std::string content;
  if (lseek(fd.get(), start, SEEK_SET) < 0 || !platform::ReadAll(fd.get(), content)) return false;
  tail = std::move(content);
  return true;
}

std::string RequestHeaders(bool userAgentFirst) {
  const char* const userAgent = "User-Agent: Velkora";
  const char* const contentType = "Content-Type: application/json";
  std::string headers;
  headers = Utils::HttpAddHeader(headers, userAgentFirst ? userAgent : contentType);
  headers = Utils::HttpAddHeader(headers, userAgentFirst ? contentType : userAgent);
  return headers;
}

}  // namespace

int32_t Services::UploadCountInfo(const std::string& url, const DeviceInfo& info,
                                  const std::string& uuid, int reportType, int32_t statusCode,
                                  const std::string& browserVersion) {
  LOG_SCOPE_ENTRY();
  const bool final = reportType == REPORT_FINAL;
  Json::Value report(Json::objectValue);
  report["biosId"] = info.biosId;
  report["browserVersion"] = browserVersion;
  report["channel"] = ReleaseMode ? "release" : "beta";
  report["coreVer"] = info.coreVer;
  report["cpuId"] = info.cpuId;
  report["diskId"] = info.diskId;
  if (final) {
    report["doWorkTotalTime"] = doWorkTotalTime;
    report["downloadVersionTime"] = downloadVersionTime;
    report["excuteVersionTime"] = excuteVersionTime;
  }
  report["exeName"] = Utils::AnsiToUtf8(Utils::GetModuleName(true));
  report["ins"] = info.ins ? "1" : "0";
  report["installPath"] = Utils::AnsiToUtf8(GetInstallDir());
  report["macAddr"] = info.macAddr;
  report["mainboardId"] = info.mainboardId;
  report["memoryId"] = info.memoryId;
  report["os"] = info.os;
  report["statusCode"] = final ? statusCode : 0;
  report["type"] = std::to_string(reportType);
  report["uuid"] = uuid;
  report["version"] = Utils::GetSelfVersion();

  // The report carries the tail of the previous run's log (start report) or of this run's log
  // (final report); once the service has it, that log is deleted.
  const std::string logFile = final ? LogCurrentFilePath() : LogOldFilePath();
  bool logRead = false;
  if (Utils::CheckFileA(logFile, 0) == 0) {
    std::string tail;
    if (ReadLogTail(logFile, tail)) {
      report["errLog"] = tail;
      logRead = true;
    } else {
      PLOG_ERROR("旧日志文件打开失败");
    }
  }

  std::string body, response, error;
  Utils::JsonStringify(report, body);
  const int code =
      Utils::HttpPost(kRequestTimeoutSeconds, url, RequestHeaders(true), body, response, error);
  if (code != 0) {
    PLOG_ERROR(error);
    return STATUS_REPORT_POST_FAILED;
  }
  Json::Value envelope;
  const int32_t result = HandleResult(response, envelope);
  if (result == 0) {
    // Only the log that went to the service goes; a name we refused to read is left alone.
    if (logRead) unlink(logFile.c_str());
    return 0;
  }
  PLOG_ERROR(MessageText(envelope));
  return result;
}

int32_t Services::RequestDownloadUrl(const std::string& url, const DeviceInfo& info,
                                     std::string& installerUrl, std::string& configUrl,
                                     std::string& everythingUrl) {
  LOG_SCOPE_ENTRY();
  Json::Value request(Json::objectValue);
  request["config"] = "config.ini";
  request["coreVer"] = info.coreVer;
  request["exeName"] = Utils::AnsiToUtf8(Utils::GetModuleName(true));
  request["fileList"] = Json::Value(Json::arrayValue);
  request["fileList"].append("Everything.exe");
  request["ins"] = info.ins ? 1 : 0;
  request["system"] = info.os;
  request["type"] = ReleaseMode ? 1 : 0;
  request["version"] = Utils::GetSelfVersion();

  std::string body, response, error;
  Utils::JsonStringify(request, body);
  const int code =
      Utils::HttpPost(kRequestTimeoutSeconds, url, RequestHeaders(false), body, response, error);
  if (code != 0) {
    PLOG_ERROR("HttpPost ret:", std::to_string(code), " ", error);
    return STATUS_EDITION_POST_FAILED;
  }
  Json::Value envelope;
  const int32_t result = HandleResult(response, envelope);
  if (result != 0) {
    PLOG_ERROR(MessageText(envelope));
    return result;
  }
  if (!envelope.isMember("data")) {
    PLOG_ERROR("No <data> param");
    return STATUS_NO_DATA;
  }
  std::string installer;
  if (!TextMember(envelope["data"], "installDownpath", installer)) {
    PLOG_ERROR("No <data/installDownpath> param");
    return STATUS_PARAM_MISSING;
  }
  installerUrl = Utils::AnsiToUtf8(installer);
  std::string text;
  if (TextMember(envelope, "config", text)) configUrl = Utils::AnsiToUtf8(text);
  if (TextMember(envelope, "Everything.exe", text)) everythingUrl = Utils::AnsiToUtf8(text);
  return 0;
}

int32_t Services::HandleResult(const std::string& body, Json::Value& envelope) {
  LOG_SCOPE_ENTRY();
  LOG_INFO(LogExcerpt(body));
  const std::string text = Utils::Utf8ToAnsi(body);
  envelope = Json::Value(Json::objectValue);
  if (text.empty()) {
    envelope["msg"] = "Empty data";
    return STATUS_NO_DATA;
  }
  const int parsed = Utils::JsonParse(text, envelope);
  // Anything but an object cannot be an envelope; it is refused like text that is not JSON.
  if (parsed != JSON_OK || !envelope.isObject()) {
    PLOG_ERROR(Utils::JsonErrorToStringA(parsed != JSON_OK ? parsed : JSON_ERROR_PARSE));
    envelope = Json::Value(Json::objectValue);
    envelope["msg"] = "Server response message error";
    return STATUS_RESPONSE_NOT_JSON;
  }
  // A "code" that is not a number is no usable code: refused as if it were missing.
  if (!envelope.isMember("code") || !envelope["code"].isNumeric()) {
    envelope["msg"] = "The server response message is missing the <code> parameter";
    return STATUS_PARAM_MISSING;
  }
  const Json::Value code = envelope["code"];
  const bool isZero = code.isConvertibleTo(Json::intValue) && code.asInt() == 0;
  if (isZero) return 0;
  if (!envelope.isMember("msg")) {
    std::string number =
        code.isConvertibleTo(Json::intValue) ? std::to_string(code.asInt()) : code.asString();
    envelope["msg"] =
        "The server response message is missing the <msg> parameter,and the error code is " +
        number;
  }
  PLOG_ERROR(MessageText(envelope));
  return STATUS_SERVER_ERROR;
}
