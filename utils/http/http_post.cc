// POST of a body, returning the answer's body.
#include "utils/http/http_internal.h"
#include "utils/log/log.h"

namespace Utils {
namespace {

// Bodies above this size are not copied into the log.
constexpr size_t kMaxLoggedBody = 1024;

// One POST as the library's Post(path, headers, body, content type) sends it, reading the answer
// through the client's limits: the header phase ends in the response handler, and the body is
// gathered by a content receiver that stops at the limit instead of growing without bound.
httplib::Result SendPost(http_internal::HttpClient& client, const std::string& path,
                         const httplib::Headers& headers, const std::string& body,
                         const std::string& contentType) {
  httplib::Request request;
  request.method = "POST";
  request.path = path;
  request.headers = headers;
  if (!contentType.empty()) request.headers.emplace("Content-Type", contentType);
  request.body = body;
  http_internal::AnswerLimits& limits = client.limits();
  std::string answer;
  request.response_handler = [&limits](const httplib::Response& response) {
    return limits.AcceptAnswer(response);
  };
  request.content_receiver = [&limits, &answer](const char* data, size_t size, uint64_t, uint64_t) {
    return limits.AppendPostBody(answer, data, size);
  };
  auto response = std::make_unique<httplib::Response>();
  httplib::Error error = httplib::Error::Success;
  if (!client.library().send(request, *response, error)) response.reset();
  if (response) response->body = std::move(answer);
  return httplib::Result(std::move(response), error, std::move(request.headers));
}

}  // namespace

int HttpPost(int timeoutSeconds, const std::string& url, const std::string& headers,
             const std::string& body, std::string& response, std::string& error,
             const HttpResponseCheck& check) {
  LOG_SCOPE_ENTRY();
  LOG_INFO(std::to_string(timeoutSeconds));
  LOG_INFO(url);
  LOG_INFO(headers);
  if (body.size() <= kMaxLoggedBody) {
    LOG_INFO(body);
  } else {
    LOG_INFO("The request was too big:", std::to_string(body.size()));
  }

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
  if (timeoutSeconds >= 0) timeouts.connect = timeouts.read = timeouts.write = timeoutSeconds;
  timeouts.overall = http_internal::CurrentTransferDeadlines().post;
  std::unique_ptr<http_internal::HttpClient> client =
      http_internal::HttpClient::Create(base, timeouts, libraryHeaders);
  int code = static_cast<int>(httplib::Error::Unknown);
  if (!client) {
    LOG_ERROR("Unsupported address:", base);
    error = HttpErrorToStringA(code);
    return code;
  }
  {
    http_internal::SigpipeGuard guard;
    try {
      const httplib::Result result = SendPost(*client, path, libraryHeaders, body, contentType);
      code = HttpHandleResult(*client, result, response, error, check);
    } catch (const std::exception& e) {
      LOG_ERROR("HTTP library failure:", e.what());
      error = HttpErrorToStringA(code);
    }
  }
  if (code == HTTP_ERROR_NEED_RETRY) {
    client.reset();  // one connection per request
    return HttpPost(timeoutSeconds, url, headers, body, response, error, nullptr);
  }
  return code;
}

}  // namespace Utils
