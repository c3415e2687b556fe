// Opening a web address with the desktop's default handler (the help page). A seam, shaped like
// the clock's, so that tests see what would be opened without starting a browser.
#pragma once

#include <string>

namespace views {

class UriLauncher {
 public:
  virtual ~UriLauncher() = default;
  // Hands `uri` to its handler without waiting for it; a failure is not reported.
  virtual void Open(const std::string& uri) = 0;
};

// The launcher in use: GIO's default handler for the address's scheme
// (g_app_info_launch_default_for_uri) unless a test installed another.
UriLauncher& CurrentUriLauncher();
// Installs `launcher` (nullptr restores GIO's). The launcher must outlive its use.
void SetUriLauncherForTesting(UriLauncher* launcher);

}  // namespace views
