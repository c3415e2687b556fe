// Without proxy variables the client asks GIO's default proxy resolver, which on a desktop
// follows the GNOME or KDE proxy setting. Here that resolver is one the test configures.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "support/http_fixture.h"
#include "support/log_capture.h"
#include "support/proxy_variables.h"
#include "support/tiny_proxy.h"
#include "utils/http/http.h"

namespace {

using testing_support::ScopedProxyVariables;

gboolean AlwaysSupported(GProxyResolver*) { return TRUE; }

// The child's interface starts as a copy of GSimpleProxyResolver's; GIO also wants to hear that
// the resolver is supported before it makes it the default.
void InitResolverInterface(gpointer iface, gpointer) {
  static_cast<GProxyResolverInterface*>(iface)->is_supported = AlwaysSupported;
}

GType TestResolverType() {
  static const GType type = [] {
    const GType registered = g_type_register_static_simple(
        G_TYPE_SIMPLE_PROXY_RESOLVER, "VelkoraTestProxyResolver", sizeof(GSimpleProxyResolverClass),
        nullptr, sizeof(GSimpleProxyResolver), nullptr, static_cast<GTypeFlags>(0));
    const GInterfaceInfo info = {InitResolverInterface, nullptr, nullptr};
    g_type_add_interface_static(registered, G_TYPE_PROXY_RESOLVER, &info);
    return registered;
  }();
  return type;
}

// Makes the test's resolver GIO's default for the rest of the process, before anything else
// asks GIO for it, and returns it.
GSimpleProxyResolver* DesktopResolver() {
  static GSimpleProxyResolver* const resolver = [] {
    g_vfs_get_default();  // registers GIO's extension points
    g_io_extension_point_implement(G_PROXY_RESOLVER_EXTENSION_POINT_NAME, TestResolverType(),
                                   "velkora-test", 0);
    setenv("GIO_USE_PROXY_RESOLVER", "velkora-test", 1);
    return G_SIMPLE_PROXY_RESOLVER(g_proxy_resolver_get_default());
  }();
  return resolver;
}

TEST(DesktopProxy, UsedOnlyWhenTheEnvironmentHasNoProxyVariable) {
  GSimpleProxyResolver* desktop = DesktopResolver();
  ASSERT_EQ(G_OBJECT_TYPE(desktop), TestResolverType());
  testing_support::TinyProxy proxy;
  ASSERT_TRUE(proxy.running()) << proxy.Log();
  testing_support::HttpServices services;
  g_simple_proxy_resolver_set_default_proxy(desktop, proxy.Url().c_str());

  struct Case {
    std::vector<const char*> ignoredHosts;
    std::map<std::string, std::string> variables;
    bool proxied;
  };
  const Case cases[] = {
      {{}, {}, true},
      // The desktop's own exceptions.
      {{"127.0.0.1"}, {}, false},
      // A variable decides even when it cannot be used; no_proxy alone leaves the desktop in
      // charge.
      {{},
       {{"http_proxy", "socks5://127.0.0.1:1"}, {"https_proxy", "socks5://127.0.0.1:1"}},
       false},
      {{}, {{"no_proxy", "127.0.0.1"}}, true},
  };
  size_t proxied = 0;
  for (const Case& c : cases) {
    for (const bool tls : {false, true}) {
      SCOPED_TRACE(testing::PrintToString(c.variables) + (tls ? " https" : " http"));
      std::vector<const char*> ignored = c.ignoredHosts;
      ignored.push_back(nullptr);
      g_simple_proxy_resolver_set_ignore_hosts(desktop, const_cast<gchar**>(ignored.data()));
      ScopedProxyVariables variables(c.variables);
      testing_support::LogCapture log;
      std::string response, error;
      EXPECT_EQ(Utils::HttpPost(10, services.Get(tls).Url("/browser/c/boostrap/report"),
                                testing_support::InstallerHeaders(),
                                R"({"type":"1","uuid":"0123456789ABCDEF0123456789ABCDEF"})",
                                response, error),
                0)
          << error;
      if (c.proxied) ++proxied;
      EXPECT_EQ(proxy.Requests().size(), proxied);
      EXPECT_EQ(log.Contains("OUT:INFO:Proxy " + proxy.Url() + " from the desktop setting\n"),
                c.proxied)
          << log.Content();
    }
  }
}

}  // namespace
