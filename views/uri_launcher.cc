/*
 * Chooses between GIO's default-handler launcher and a test-installed one through a single atomic
 * pointer.
 */
#include "views/uri_launcher.h"

#include <gio/gio.h>

#include <atomic>

namespace views {
namespace {

class DefaultHandlerLauncher : public UriLauncher {
 public:
  void Open(const std::string& uri) override {
    GError* error = nullptr;
    // The error is freed only when GIO set one.
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error) && error != nullptr) {
      g_error_free(error);  // like a failed shell "open": no reaction
    }
  }
};

DefaultHandlerLauncher g_defaultLauncher;
std::atomic<UriLauncher*> g_launcher{nullptr};

}  // namespace

UriLauncher& CurrentUriLauncher() {
  UriLauncher* launcher = g_launcher.load();
  // The pointer is read once, so a concurrent reset cannot make the null test and the use
  // disagree.
  return launcher != nullptr ? *launcher : g_defaultLauncher;
}

void SetUriLauncherForTesting(UriLauncher* launcher) { g_launcher.store(launcher); }

}  // namespace views
