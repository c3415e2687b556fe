// The installer's entry: one installer per user session, then the window when a display can be
// opened, else the terminal front end. All logic lives in the library.
#include <string>
#include <utility>
#include <vector>

#include "app/real_installer_dlg_hooks.h"
#include "platform/instance_lock.h"
#include "utils/system/module.h"
#include "views/gtk_front_end.h"
#include "views/installer_dialog.h"
#include "views/installer_texts.h"
#include "views/terminal_front_end.h"

namespace {

// The exit status of the second instance: -1 as the low byte.
constexpr int kExitAnotherInstance = 255;

// Tells the user that the installer already runs, in the window's or the terminal's way.
void ShowAlreadyRunning(bool display) {
  const std::string title = Utils::GetModuleName(false);
  if (display) {
    ShowAlreadyRunningMessageGtk(title, installer_texts::kAlreadyRunning);
  } else {
    ShowAlreadyRunningMessageTerminal(title, installer_texts::kAlreadyRunning);
  }
}

// The window's logic over the real workflow, drawn by the chosen front end; its exit status.
int RunInstaller(std::vector<std::string> args, bool display) {
  CVelkoraInstallerDlg dialog(std::move(args), RealInstallerDlgHooks());
  return display ? RunGtkFrontEnd(dialog) : RunTerminalFrontEnd(dialog);
}

}  // namespace

int main(int argc, char** argv) {
  // Held until the process ends; the kernel releases it on any exit or crash.
  const platform::InstanceLock instanceLock(platform::kInstallerInstanceName);
  // The server choice reads the arguments as the process received them; the toolkit's options
  // are no arguments of the installer's and do not move "--test" into first place.
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool display = GtkFrontEndAvailable(argc, argv);
  if (instanceLock.AnotherInstanceRunning()) {
    ShowAlreadyRunning(display);
    return kExitAnotherInstance;
  }
  return RunInstaller(std::move(args), display);
}
