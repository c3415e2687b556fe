// Download of a URL into a file in a folder, streamed through a partial file.
#include "utils/http/download_target.h"
#include "utils/http/http_internal.h"
#include "utils/log/log.h"

namespace Utils {
namespace {

// A download reads with this timeout whatever the caller asks for.
constexpr int kDownloadReadTimeoutSeconds = 20;

}  // namespace

int HttpDownload(int timeoutSeconds, const std::string& url, const std::string& headers,
                 const HttpProgress& progress, const std::string& folder, std::string& fileName,
                 std::string& error, DownloadResume* resume) {
  LOG_SCOPE_ENTRY();
  LOG_INFO(std::to_string(timeoutSeconds));
  LOG_INFO(url);
  LOG_INFO(headers);

  error.clear();
  bool isHttps = false;
  std::string base, path, contentType;
  httplib::Headers libraryHeaders;
  const int prepared =
      HttpPrepareInfo(url, headers, isHttps, base, path, contentType, libraryHeaders);
  if (prepared != 0) {
    error = HttpErrorToStringA(prepared);
    return prepared;
  }

  http_internal::ClientTimeouts timeouts;
  timeouts.read = kDownloadReadTimeoutSeconds;
  if (timeoutSeconds >= 0) timeouts.connect = timeouts.write = timeoutSeconds;
  std::unique_ptr<http_internal::HttpClient> client =
      http_internal::HttpClient::Create(base, timeouts, libraryHeaders);
  const int unknown = static_cast<int>(httplib::Error::Unknown);
  if (!client) {
    LOG_ERROR("Unsupported address:", base);
    error = HttpErrorToStringA(unknown);
    return unknown;
  }

  http_internal::SigpipeGuard guard;
  // At most two requests: one that continues kept bytes and, when its answer does not fit them,
  // one for the whole file (the second never asks for a range, the kept file being gone).
  for (int request = 1;; ++request) {
    DownloadTarget target(url, folder, fileName, resume);
    httplib::Headers requestHeaders = libraryHeaders;
    target.AskForTheRest(requestHeaders);
    try {
      const httplib::Result result = client->library().Get(
          path, requestHeaders,
          [&target, &client](const httplib::Response& response) {
            return client->limits().AcceptAnswer(response) && target.Begin(response);
          },
          [&target](const char* data, size_t size) { return target.Write(data, size); },
          [&target, &progress](uint64_t current, uint64_t total) {
            target.CountReceived(current);
            // Bytes kept from an earlier attempt count as received.
            const uint64_t before = target.offset();
            return !progress || progress(before + current, total == 0 ? 0 : before + total);
          });
      if (target.restartRequested() && request == 1) continue;
      return HttpHandleDownloadResult(*client, result, target, fileName, error, nullptr);
    } catch (const std::exception& e) {
      LOG_ERROR("HTTP library failure:", e.what());
      target.Discard();
      error = HttpErrorToStringA(unknown);
      return unknown;
    }
  }
}

int HttpHandleDownloadResult(http_internal::HttpClient& client, const httplib::Result& result,
                             DownloadTarget& target, std::string& fileName, std::string& error,
                             const HttpResponseCheck& check) {
  LOG_SCOPE_ENTRY();
  if (target.fileFailed()) {
    target.Discard();
    fileName = target.name();
    error = HttpErrorToStringA(HTTP_ERROR_FILE_WRITE);
    return HTTP_ERROR_FILE_WRITE;
  }
  if (!result && target.answerBegan()) {
    // The status line had arrived, so the transfer was stopped (7) or broke off (4) midway:
    // that is the library's error, not a certificate problem, also on plain http. What arrived
    // may be kept for the next attempt.
    target.Abandon();
    const int code = client.OwnFailure().value_or(static_cast<int>(result.error()));
    error = HttpErrorToStringA(code);
    return code;
  }
  std::string scratch;  // the body went to the file
  int code = HttpHandleResult(client, result, scratch, error, check);
  if (code == 206 && target.offset() != 0) {
    // The rest of a file kept from an earlier attempt, as asked for: complete like a 200.
    code = 0;
    error.clear();
  }
  if (code != 0) {
    target.Discard();
    return code;
  }
  const int committed = target.Commit();
  if (committed == 0 || committed == HTTP_ERROR_FILE_WRITE) fileName = target.name();
  if (committed != 0) error = HttpErrorToStringA(committed);
  return committed;
}

}  // namespace Utils
