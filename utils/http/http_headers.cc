// The header text that callers pass ("Name: value" lines joined by CR LF) and its conversion to
// the library's headers.
#include "utils/http/http_internal.h"
#include "utils/log/log.h"

namespace Utils {

std::string HttpAddHeader(const std::string& headers, const std::string& line) {
  LOG_SCOPE_ENTRY();
  // An empty `headers` yields a leading CR LF: ("", "A: 1") gives "\r\nA: 1". HttpParaseHeader
  // then skips the empty first part, since it has no colon.
  return headers + "\r\n" + line;
}

int HttpParaseHeader(const std::string& headerText, HttpHeaderMap& headers) {
  LOG_SCOPE_ENTRY();
  headers.clear();
  std::string rest = headerText;
  while (!rest.empty()) {
    std::string part;
    const size_t end = rest.find("\r\n");
    if (end == std::string::npos) {
      part.swap(rest);
    } else {
      part = rest.substr(0, end);
      rest.erase(0, end + 2);
    }
    const size_t colon = part.find(':');
    if (colon == std::string::npos) continue;
    // Neither the name nor the value is trimmed: "A: 1\r\nB:2" gives "A" -> " 1" and "B" -> "2". A
    // later line with the same name overwrites the earlier value.
    headers[part.substr(0, colon)] = part.substr(colon + 1);  // a blank after ":" stays
  }
  return 0;
}

httplib::Headers SetHeader(HttpHeaderMap headers) {
  LOG_SCOPE_ENTRY();
  httplib::Headers result;
  for (const auto& [name, value] : headers) result.emplace(name, value);
  return result;
}

int HttpPrepareInfo(const std::string& url, const std::string& headerText, bool& isHttps,
                    std::string& base, std::string& path, std::string& contentType,
                    httplib::Headers& libraryHeaders) {
  LOG_SCOPE_ENTRY();
  HttpUrl parts;
  const int code = HttpParseUrl(url, parts);
  if (code != 0) return code;

  HttpHeaderMap headers;
  HttpParaseHeader(headerText, headers);

  isHttps = parts.isHttps;
  base = parts.scheme + "://" + parts.host;
  if (!parts.port.empty()) base += ":" + parts.port;
  path = parts.path;

  // std::map looks the name up byte by byte, so "content-type" leaves contentType unset, though
  // that header still reaches libraryHeaders.
  const auto type = headers.find("Content-Type");
  if (type != headers.end()) contentType = type->second;

  libraryHeaders = SetHeader(headers);
  return 0;
}

}  // namespace Utils
