#include "app/real_installer_dlg_hooks.h"

#include "services/services.h"
#include "services/workflow_steps.h"
#include "views/uri_launcher.h"

InstallerDlgHooks RealInstallerDlgHooks() {
  InstallerDlgHooks hooks;
  hooks.initServerUrls = [](const std::vector<std::string>& args) { InitServerUrls(args); };
  hooks.reportUrls = [] { return Services::ReportUrls; };
  hooks.steps = &RealWorkflowSteps();
  // The page opens directly: the program starter would add its own log entry and its restart
  // notice on standard output, which the terminal front end shows to the user.
  hooks.openHelpPage = [] { views::CurrentUriLauncher().Open(GetHelpUrl()); };
  hooks.startWorker = [](WorkerLink& link) {
    return std::thread([&link] {
      Services::AttachWindow(&link);
      Services::DoWork();
    });
  };
  return hooks;
}
