// How a transfer finds its proxy: proxy URLs, the no_proxy list, the environment's precedence
// over the desktop, and what the log says.
#include <gtest/gtest.h>

#include <map>

#include "support/log_capture.h"
#include "utils/http/http_proxy.h"
#include "utils/http/http_tunnel.h"

namespace {

using http_internal::ChooseProxy;
using http_internal::NoProxyNames;
using http_internal::ParseProxyUrl;
using http_internal::ProxyServer;
using http_internal::ProxyUrl;

struct UrlCase {
  const char* text;
  const char* host;  // nullptr: not usable
  int port;
  const char* user;
  const char* password;
  const char* shown;
};

TEST(ProxyUrl, ReadsWhatCurlReads) {
  const UrlCase cases[] = {
      {"http://proxy.corp:3128", "proxy.corp", 3128, "", "", "http://proxy.corp:3128"},
      {"proxy.corp:8080", "proxy.corp", 8080, "", "", "http://proxy.corp:8080"},
      {"HTTP://proxy.corp/", "proxy.corp", 1080, "", "", "HTTP://proxy.corp"},
      {"http://[::1]:3128/path?q", "::1", 3128, "", "", "http://[::1]:3128"},
      {"http://10.0.0.1:65535", "10.0.0.1", 65535, "", "", "http://10.0.0.1:65535"},
      // Credentials are percent-decoded; an "@" in the password may stay unencoded.
      {"http://us%65r:p%40ss%3Aw%zz@proxy:1", "proxy", 1, "user", "p@ss:w%zz", "http://proxy:1"},
      {"http://me:a@b/c@proxy:2/", "proxy", 2, "me", "a@b/c", "http://proxy:2"},
      {"http://me@proxy:3", "proxy", 3, "me", "", "http://proxy:3"},
      // Not usable: another kind of proxy, no host, a port that is not 1..65535.
      {"socks5://me:secret@proxy:1080", nullptr, 0, "", "", "socks5://proxy:1080"},
      {"https://proxy:443", nullptr, 0, "", "", "https://proxy:443"},
      {"http://:3128", nullptr, 0, "", "", "http://:3128"},
      {"http://me:secret@", nullptr, 0, "", "", "http://"},
      {"", nullptr, 0, "", "", "http://"},
      {"http://proxy:0", nullptr, 0, "", "", "http://proxy:0"},
      {"http://proxy:65536", nullptr, 0, "", "", "http://proxy:65536"},
      {"http://proxy:", nullptr, 0, "", "", "http://proxy:"},
      {"http://proxy:31x8", nullptr, 0, "", "", "http://proxy:31x8"},
      {"http://[::1", nullptr, 0, "", "", "http://[::1"},
      {"http://[::1]x", nullptr, 0, "", "", "http://[::1]x"},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.text);
    const ProxyUrl url = ParseProxyUrl(c.text);
    EXPECT_EQ(url.usable, c.host != nullptr);
    EXPECT_EQ(url.shown, c.shown);
    EXPECT_EQ(url.server.host, c.host != nullptr ? c.host : "");
    EXPECT_EQ(url.server.port, c.port);
    EXPECT_EQ(url.server.user, c.user);
    EXPECT_EQ(url.server.password, c.password);
    EXPECT_EQ(url.problem.empty(), c.host != nullptr) << url.problem;
  }
}

TEST(NoProxy, NamesHostsDomainsAddressesAndEverything) {
  struct Case {
    const char* noProxy;
    const char* host;
    bool named;
  };
  const Case cases[] = {
      {"*", "anything.example", true},
      {" * ", "10.1.2.3", true},
      {"", "example.com", false},
      {"example.com", "example.com", true},
      {"example.com", "EXAMPLE.com.", true},
      {"example.com", "www.example.com", true},
      {".example.com", "www.example.com", true},
      {".example.com", "example.com", true},
      {"example.com", "badexample.com", false},
      {"www.example.com", "example.com", false},
      {"Example.COM.", "a.b.example.com", true},
      // Ports do not matter, neither on the entry nor on the request.
      {"example.com:8080", "example.com", true},
      {"127.0.0.1:3128", "127.0.0.1", true},
      // Lists: commas and blanks; a "*" inside a list is no wildcard.
      {"intranet, example.com", "example.com", true},
      {"intranet\texample.com", "example.com", true},
      {"intranet,,*", "example.com", false},
      // Addresses and ranges; names are never resolved.
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"127.0.0.1", "localhost", false},
      {"localhost", "127.0.0.1", false},
      {"10.0.0.0/8", "10.200.3.4", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"192.168.1.0/25", "192.168.1.127", true},
      {"192.168.1.0/25", "192.168.1.128", false},
      {"0.0.0.0/0", "8.8.8.8", true},
      {"10.0.0.0/33", "10.0.0.1", false},
      {"::1", "::1", true},
      {"[::1]", "[::1]", true},
      {"[::1]:8080", "::1", true},
      {"fd00::/8", "fd12:3456::1", true},
      {"fd00::/8", "fe80::1", false},
      {"127.0.0.1", "::1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.noProxy) + " / " + c.host);
    EXPECT_EQ(NoProxyNames(c.noProxy, c.host), c.named);
  }
}

// The environment and the desktop as a test describes them; records the desktop lookups.
class FakeSettings : public http_internal::ProxySettingsSource {
 public:
  std::map<std::string, std::string> variables;
  std::vector<std::string> desktop = {"direct://"};
  mutable std::vector<std::string> desktopLookups;

  std::string Variable(const char* name) const override {
    const auto found = variables.find(name);
    return found != variables.end() ? found->second : "";
  }
  std::vector<std::string> DesktopProxies(const std::string& url) const override {
    desktopLookups.push_back(url);
    return desktop;
  }
};

std::string Describe(const std::optional<ProxyServer>& server) {
  if (!server) return "direct";
  return server->host + ":" + std::to_string(server->port) + " " + server->user + ":" +
         server->password;
}

TEST(ChooseProxy, EnvironmentFollowsCurlsVariablesBeforeTheDesktop) {
  struct Case {
    std::map<std::string, std::string> variables;
    bool tls;
    const char* chosen;
  };
  const char* const desktop = "desktop:9 :";
  const Case cases[] = {
      {{}, true, desktop},
      {{}, false, desktop},
      {{{"https_proxy", "http://a:1"}, {"HTTPS_PROXY", "http://b:2"}}, true, "a:1 :"},
      {{{"HTTPS_PROXY", "http://b:2"}, {"all_proxy", "http://c:3"}}, true, "b:2 :"},
      {{{"https_proxy", ""}, {"all_proxy", "http://c:3"}}, true, "c:3 :"},
      {{{"ALL_PROXY", "http://d:4"}}, true, "d:4 :"},
      {{{"all_proxy", "http://c:3"}, {"ALL_PROXY", "http://d:4"}}, false, "c:3 :"},
      // https never uses http_proxy, and http never the upper-case HTTP_PROXY.
      {{{"http_proxy", "http://e:5"}}, true, desktop},
      {{{"HTTP_PROXY", "http://f:6"}}, false, desktop},
      {{{"http_proxy", "http://u:p@e:5"}, {"https_proxy", "http://a:1"}}, false, "e:5 u:p"},
      // no_proxy exempts named hosts only; NO_PROXY counts when no_proxy is not set.
      {{{"https_proxy", "http://a:1"}, {"no_proxy", "other.example"}}, true, "a:1 :"},
      {{{"https_proxy", "http://a:1"}, {"no_proxy", "service.example"}}, true, "direct"},
      {{{"https_proxy", "http://a:1"}, {"NO_PROXY", "*"}}, true, "direct"},
      {{{"https_proxy", "http://a:1"}, {"no_proxy", "x"}, {"NO_PROXY", "*"}}, true, "a:1 :"},
      {{{"no_proxy", "*"}}, true, desktop},
      // A proxy that cannot be used means a direct connection, not the next variable.
      {{{"https_proxy", "socks5://a:1"}, {"all_proxy", "http://c:3"}}, true, "direct"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.variables) + (c.tls ? " https" : " http"));
    FakeSettings settings;
    settings.variables = c.variables;
    settings.desktop = {"http://desktop:9"};
    const std::optional<ProxyServer> chosen =
        ChooseProxy(settings, c.tls, "service.example", c.tls ? 443 : 80);
    EXPECT_EQ(Describe(chosen), c.chosen);
    // The desktop is asked only when no variable applies to the scheme.
    EXPECT_EQ(settings.desktopLookups.size(), Describe(chosen) == desktop ? 1u : 0u);
  }
}

TEST(ChooseProxy, DesktopListGivesTheFirstUsableProxyOrDirect) {
  struct Case {
    std::vector<std::string> desktop;
    const char* chosen;
  };
  const Case cases[] = {
      {{"direct://"}, "direct"},
      {{}, "direct"},
      {{"http://u:p@desk:8080", "direct://"}, "desk:8080 u:p"},
      {{"socks5://s:1080", "http://desk:8080"}, "desk:8080 :"},
      {{"socks5://s:1080", "direct://", "http://desk:8080"}, "direct"},
      {{"socks5://s:1080"}, "direct"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.desktop));
    FakeSettings settings;
    settings.desktop = c.desktop;
    EXPECT_EQ(Describe(ChooseProxy(settings, true, "::1", 8443)), c.chosen);
    // GIO is asked about the request's scheme, host and port.
    EXPECT_EQ(settings.desktopLookups, std::vector<std::string>{"https://[::1]:8443"});
  }
}

TEST(ChooseProxy, LogNamesTheProxyButNeverItsCredentials) {
  struct Case {
    std::map<std::string, std::string> variables;
    std::vector<std::string> desktop;
    const char* entry;  // the one entry expected
  };
  const Case cases[] = {
      {{{"https_proxy", "http://agent:s3cret@proxy.corp:3128/"}},
       {},
       "OUT:INFO:Proxy http://proxy.corp:3128 from https_proxy with authorisation\n"},
      {{{"all_proxy", "proxy.corp"}}, {}, "OUT:INFO:Proxy http://proxy.corp:1080 from all_proxy\n"},
      {{},
       {"http://agent:s3cret@[fd00::1]:3128"},
       "OUT:INFO:Proxy http://[fd00::1]:3128 from the desktop setting with authorisation\n"},
      {{{"https_proxy", "socks5h://agent:s3cret@proxy.corp:1080"}},
       {},
       "OUT:ERROR:Proxy setting not usable (unsupported scheme), going direct: "
       "socks5h://proxy.corp:1080 from https_proxy\n"},
      {{{"HTTPS_PROXY", "http://agent:s3cret@proxy.corp:99999"}},
       {},
       "OUT:ERROR:Proxy setting not usable (bad port), going direct: "
       "http://proxy.corp:99999 from HTTPS_PROXY\n"},
      {{{"https_proxy", "http://agent:s3cret@proxy.corp:1"}, {"no_proxy", ".example"}},
       {},
       "OUT:INFO:No proxy for service.example: named in no_proxy\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    testing_support::LogCapture log;
    FakeSettings settings;
    settings.variables = c.variables;
    settings.desktop = c.desktop;
    ChooseProxy(settings, true, "service.example", 443);
    EXPECT_EQ(log.Messages().size(), 1u);
    EXPECT_TRUE(log.Contains(c.entry)) << log.Content();
    EXPECT_FALSE(log.Contains("s3cret")) << log.Content();
    EXPECT_FALSE(log.Contains("agent")) << log.Content();
  }
}

TEST(ChooseProxy, NoSettingLogsNothing) {
  testing_support::LogCapture log;
  FakeSettings settings;  // the desktop says direct://
  EXPECT_FALSE(ChooseProxy(settings, false, "127.0.0.1", 80).has_value());
  EXPECT_TRUE(log.Messages().empty()) << log.Content();
}

TEST(ProxyAuthorization, BasicOfUserColonPassword) {
  struct Case {
    const char* user;
    const char* password;
    const char* value;
  };
  const Case cases[] = {
      {"agent", "s3cret", "Basic YWdlbnQ6czNjcmV0"},
      // An empty password is still sent, with its colon.
      {"me", "", "Basic bWU6"},
      {"a", "p@ss:w", "Basic YTpwQHNzOnc="},
  };
  for (const Case& c : cases) {
    ProxyServer proxy;
    proxy.user = c.user;
    proxy.password = c.password;
    EXPECT_EQ(http_internal::ProxyAuthorization(proxy), c.value) << c.user << ":" << c.password;
  }
}

}  // namespace
