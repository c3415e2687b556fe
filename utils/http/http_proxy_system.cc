// The system's proxy settings: the process environment and GIO's default proxy resolver, which
// follows the GNOME or KDE setting where glib-networking is installed.
#include <gio/gio.h>

#include <cstdlib>
#include <memory>

#include "utils/http/http_proxy.h"
#include "utils/log/log.h"

namespace http_internal {
namespace {

class SystemSettings final : public ProxySettingsSource {
 public:
  std::string Variable(const char* name) const override {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
  }

  // Synchronous: it runs on the thread of the transfer, which waits for its answer anyway.
  std::vector<std::string> DesktopProxies(const std::string& url) const override {
    GProxyResolver* resolver = g_proxy_resolver_get_default();  // owned by GIO
    GError* error = nullptr;
    std::unique_ptr<gchar*, decltype(&g_strfreev)> uris(
        g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, &error), &g_strfreev);
    if (!uris) {
      LOG_ERROR("Desktop proxy lookup failed, going direct: " +
                std::string(error != nullptr ? error->message : "no answer"));
      g_clear_error(&error);
      return {};
    }
    std::vector<std::string> list;
    for (gchar** uri = uris.get(); *uri != nullptr; ++uri) list.emplace_back(*uri);
    return list;
  }
};

}  // namespace

const ProxySettingsSource& SystemProxySettings() {
  static const SystemSettings settings;
  return settings;
}

}  // namespace http_internal
