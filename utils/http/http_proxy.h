// The user's proxy for one transfer: the environment's variables with curl's rules, else the
// desktop's setting through GIO. Part of the HTTP client; other modules use utils/http/http.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace http_internal {

// An HTTP proxy (the only kind the client can use): https travels through it with CONNECT.
struct ProxyServer {
  std::string host;  // IPv6 addresses without brackets
  int port = 0;
  std::string user;      // percent-decoded; empty: no proxy authorisation
  std::string password;  // percent-decoded
};

// What a proxy URL says, read the way curl reads one: [scheme "://"] [user [":" password] "@"]
// host [":" port] [path]. No scheme means http, no port 1080.
struct ProxyUrl {
  bool usable = false;
  ProxyServer server;   // when usable
  std::string shown;    // scheme "://" host [":" port] as written: safe for the log
  std::string problem;  // when not usable: why, for the log
};
ProxyUrl ParseProxyUrl(const std::string& text);

// Whether a no_proxy value names `host` (a name, an IPv4 address or an IPv6 address without
// brackets): "*" alone names every host; otherwise entries separated by commas or blanks, each a
// host name that also covers its sub-domains (a leading "." changes nothing), an IP address or
// an IP range in CIDR notation. Names compare without case; ports do not matter.
bool NoProxyNames(const std::string& noProxy, const std::string& host);

// Where the settings come from: the installer reads the process environment and GIO's default
// proxy resolver; tests give their own.
class ProxySettingsSource {
 public:
  virtual ~ProxySettingsSource() = default;
  // The environment variable's value; empty when it is not set.
  virtual std::string Variable(const char* name) const = 0;
  // The desktop's proxies for `url` in order of preference ("direct://" for none); empty when
  // the lookup failed.
  virtual std::vector<std::string> DesktopProxies(const std::string& url) const = 0;
};
const ProxySettingsSource& SystemProxySettings();

// The proxy for a request to `host`:`port` over http or https (`tls`), or nullopt to connect
// directly. The environment decides when it has a proxy variable for the scheme (https_proxy,
// HTTPS_PROXY, for http only the lower-case http_proxy, then all_proxy, ALL_PROXY), no_proxy /
// NO_PROXY exempting hosts; otherwise the desktop's list. A proxy that cannot be used is logged
// and the request goes direct. Every proxy choice is logged with the proxy's scheme, host and
// port, never its credentials; a request without any proxy setting logs nothing.
std::optional<ProxyServer> ChooseProxy(const ProxySettingsSource& source, bool tls,
                                       const std::string& host, int port);

}  // namespace http_internal
