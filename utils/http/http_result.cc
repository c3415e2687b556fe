// Turns the library's result of one transfer into the HTTP result code.
#include <openssl/x509.h>

#include "utils/http/http_internal.h"
#include "utils/log/log.h"

namespace Utils {

int HttpHandleResult(http_internal::HttpClient& client, const httplib::Result& result,
                     std::string& responseBody, std::string& error,
                     const HttpResponseCheck& check) {
  LOG_SCOPE_ENTRY();
  if (result) {
    const httplib::Response& response = result.value();
    if (check) {
      const int verdict = check(response.status, response.body);
      if (verdict == HTTP_ERROR_NEED_RETRY) {
        error = "Token has updated,retry the requset";
        LOG_INFO(error);
        return HTTP_ERROR_NEED_RETRY;
      }
      if (verdict == HTTP_ERROR_TOKEN_UPDATE) {
        error = "Token update failed";
        LOG_INFO(error);
        return HTTP_ERROR_TOKEN_UPDATE;
      }
    }
    if (response.status == 200) {
      responseBody = response.body;
      return 0;
    }
    error = HttpErrorToStringA(response.status);
    return response.status;
  }

  // Stopped, or refused for passing a limit: that is the result whatever the scheme.
  if (const std::optional<int> own = client.OwnFailure()) {
    error = HttpErrorToStringA(*own);
    return *own;
  }
  // The proxy answered in place of the server: as on plain http, its status is the result.
  if (const int refused = client.TunnelRefusal(); refused != 0) {
    error = HttpErrorToStringA(refused);
    return refused;
  }
  // No answer. A plain-http client reports -1 here, so every failed plain-http request ends as
  // a verification failure; callers' logs rely on that.
  const long verify = client.VerifyResult();
  if (verify != 0) {
    error = std::to_string(verify) + "," + X509_verify_cert_error_string(verify);
    return HTTP_ERROR_OPENSSL_VERIFY;
  }
  const int code = static_cast<int>(result.error());
  error = HttpErrorToStringA(code);
  return code;
}

}  // namespace Utils
