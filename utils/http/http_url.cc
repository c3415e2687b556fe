// URL splitting. The steps are those the service addresses and download links have always been
// split by; note that the port is split off only when the URL also has a "?" after the ":".
#include <strings.h>

#include "utils/http/http_internal.h"
#include "utils/log/log.h"

namespace Utils {

int HttpParseUrl(const std::string& url, HttpUrl& parts) {
  LOG_SCOPE_ENTRY();
  if (url.empty()) return HTTP_ERROR_URL_NULL;

  parts = HttpUrl();
  parts.isHttps = url.size() >= 5 && strncasecmp(url.c_str(), "https", 5) == 0;
  parts.scheme = parts.isHttps ? "https" : "http";

  std::string rest = url;
  const size_t separator = url.find("://");
  if (separator != std::string::npos) {
    parts.scheme = url.substr(0, separator);
    rest = url.substr(separator + 3);
  }

  const size_t question = rest.find('?');
  const size_t colon = rest.find(':');
  if (question != std::string::npos && colon != std::string::npos && colon < question) {
    parts.host = rest.substr(0, colon);
    rest.erase(0, colon + 1);
    const size_t slash = rest.find('/');
    if (slash != std::string::npos) {
      parts.port = rest.substr(0, slash);
      rest.erase(0, slash);
    } else {
      rest.clear();
    }
  } else {
    const size_t slash = rest.find('/');
    if (slash != std::string::npos) {
      parts.host = rest.substr(0, slash);
      rest.erase(0, slash);
    } else {
      parts.host = rest;
      rest.clear();
    }
  }

  parts.path = rest.empty() ? "/" : rest;
  return 0;
}

}  // namespace Utils
