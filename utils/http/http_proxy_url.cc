// Reading a proxy URL from the environment or the desktop setting.
#include <strings.h>

#include "utils/http/http_proxy.h"
#include "utils/string/string_utils.h"

namespace http_internal {
namespace {

// curl's port for a proxy URL that names none.
constexpr int kDefaultProxyPort = 1080;

// Port digits 1..65535; -1 for anything else.
int ParsePort(const std::string& digits) {
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return -1;
  }
  const int port = std::stoi(digits);
  return port >= 1 && port <= 65535 ? port : -1;
}

// host [":" port] or "[" IPv6 "]" [":" port]. Returns what is wrong with the layout, or "".
std::string SplitHostPort(const std::string& hostPort, std::string& host, bool& hasPort,
                          std::string& portText) {
  size_t colon = hostPort.find(':');
  if (!hostPort.empty() && hostPort[0] == '[') {
    const size_t close = hostPort.find(']');
    if (close == std::string::npos) return "unclosed IPv6 address";
    host = hostPort.substr(1, close - 1);
    colon = close + 1;
    if (colon == hostPort.size()) return "";
    if (hostPort[colon] != ':') return "text after the IPv6 address";
  } else {
    host = hostPort.substr(0, colon);
  }
  hasPort = colon != std::string::npos;
  if (hasPort) portText = hostPort.substr(colon + 1);
  return "";
}

}  // namespace

ProxyUrl ParseProxyUrl(const std::string& text) {
  ProxyUrl url;
  std::string scheme = "http";
  std::string rest = text;
  const size_t separator = text.find("://");
  if (separator != std::string::npos) {
    scheme = text.substr(0, separator);
    rest = text.substr(separator + 3);
  }
  // The credentials end at the last "@", so that a password with an unencoded "@" or "/" is
  // neither cut nor mistaken for the host (which the log shows).
  const size_t at = rest.rfind('@');
  if (at != std::string::npos) {
    const std::string userInfo = rest.substr(0, at);
    rest = rest.substr(at + 1);
    const size_t colon = userInfo.find(':');
    url.server.user = Utils::PercentDecode(userInfo.substr(0, colon));
    if (colon != std::string::npos)
      url.server.password = Utils::PercentDecode(userInfo.substr(colon + 1));
  }
  // A path, query or fragment after the host means nothing for a proxy.
  const std::string hostPort = rest.substr(0, rest.find_first_of("/?#"));
  url.shown = scheme + "://" + hostPort;

  std::string portText;
  bool hasPort = false;
  const std::string layout = SplitHostPort(hostPort, url.server.host, hasPort, portText);
  if (!layout.empty()) {
    url.problem = layout;
  } else if (strcasecmp(scheme.c_str(), "http") != 0) {
    url.problem = "unsupported scheme";
  } else if (url.server.host.empty()) {
    url.problem = "no host";
  } else if (hasPort && (url.server.port = ParsePort(portText)) < 0) {
    url.problem = "bad port";
  } else {
    if (!hasPort) url.server.port = kDefaultProxyPort;
    url.usable = true;
  }
  if (!url.usable) url.server = ProxyServer();  // nothing of an unusable URL is used
  return url;
}

}  // namespace http_internal
