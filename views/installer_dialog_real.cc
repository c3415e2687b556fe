// The installer's own hooks for the window. Kept apart from the window's logic so that programs
// which give their own hooks (the tests) link without the workflow.
#include "services/services.h"
#include "services/workflow_steps.h"
#include "utils/system/process.h"
#include "views/installer_dialog.h"

InstallerDlgHooks RealInstallerDlgHooks() {
  InstallerDlgHooks hooks;
  hooks.initServerUrls = [](const std::vector<std::string>& args) { InitServerUrls(args); };
  hooks.reportUrls = [] { return Services::ReportUrls; };
  hooks.steps = &RealWorkflowSteps();
  hooks.openHelpPage = [] { Utils::StartPrcess(GetHelpUrl()); };
  hooks.startWorker = [](WorkerLink& link) {
    return std::thread([&link] {
      Services::AttachWindow(&link);
      Services::DoWork();
    });
  };
  return hooks;
}
