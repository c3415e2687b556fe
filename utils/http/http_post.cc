// POST of a body, returning the answer's body.
#include "utils/http/http_internal.h"
#include "utils/log/log.h"

namespace Utils {
namespace {

// Bodies above this size are not copied into the log.
constexpr size_t kMaxLoggedBody = 1024;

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
  if (timeoutSeconds >= 0) timeouts = {timeoutSeconds, timeoutSeconds, timeoutSeconds};
  std::unique_ptr<http_internal::HttpClient> client =
      http_internal::HttpClient::Create(base, timeouts);
  int code = static_cast<int>(httplib::Error::Unknown);
  if (!client) {
    LOG_ERROR("Unsupported address:", base);
    error = HttpErrorToStringA(code);
    return code;
  }
  {
    http_internal::SigpipeGuard guard;
    try {
      const httplib::Result result =
          client->library().Post(path, libraryHeaders, body, contentType);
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
