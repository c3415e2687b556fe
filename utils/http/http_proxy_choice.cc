// Which proxy, if any, a transfer goes through.
#include <initializer_list>

#include "utils/http/http_proxy.h"
#include "utils/log/log.h"

namespace http_internal {
namespace {

std::string Bracketed(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// The proxy as the log names it: scheme, host and port, never the credentials.
std::string Shown(const ProxyServer& server) {
  return "http://" + Bracketed(server.host) + ":" + std::to_string(server.port);
}

// The first of `names` that is set: its name and value; false when none is.
bool FirstSet(const ProxySettingsSource& source, std::initializer_list<const char*> names,
              std::string& name, std::string& value) {
  for (const char* candidate : names) {
    value = source.Variable(candidate);
    if (!value.empty()) {
      name = candidate;
      return true;
    }
  }
  return false;
}

// `url` when it can be used, logged with where it came from; else nullopt, logged as an error.
std::optional<ProxyServer> Usable(const ProxyUrl& url, const std::string& from) {
  if (!url.usable) {
    LOG_ERROR("Proxy setting not usable (" + url.problem + "), going direct: " + url.shown +
              " from " + from);
    return std::nullopt;
  }
  const std::string authorisation = url.server.user.empty() ? "" : " with authorisation";
  LOG_INFO("Proxy " + Shown(url.server) + " from " + from + authorisation);
  return url.server;
}

}  // namespace

std::optional<ProxyServer> ChooseProxy(const ProxySettingsSource& source, bool tls,
                                       const std::string& host, int port) {
  // curl's variables: http_proxy only in lower case, because a CGI program receives a request's
  // "Proxy:" header as HTTP_PROXY.
  std::string name, value;
  const bool fromEnvironment =
      tls ? FirstSet(source, {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}, name, value)
          : FirstSet(source, {"http_proxy", "all_proxy", "ALL_PROXY"}, name, value);
  if (fromEnvironment) {
    std::string noProxyName, noProxy;
    if (FirstSet(source, {"no_proxy", "NO_PROXY"}, noProxyName, noProxy) &&
        NoProxyNames(noProxy, host)) {
      LOG_INFO("No proxy for " + host + ": named in " + noProxyName);
      return std::nullopt;
    }
    return Usable(ParseProxyUrl(value), name);
  }

  // The desktop's answer is a list in order of preference; "direct://" ends it.
  const std::string url =
      std::string(tls ? "https" : "http") + "://" + Bracketed(host) + ":" + std::to_string(port);
  for (const std::string& entry : source.DesktopProxies(url)) {
    if (entry == "direct://") return std::nullopt;
    std::optional<ProxyServer> server = Usable(ParseProxyUrl(entry), "the desktop setting");
    if (server) return server;
  }
  return std::nullopt;
}

}  // namespace http_internal
