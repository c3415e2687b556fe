// The installer's own hooks for the window: the composition of the window's logic with the
// workflow. Kept out of views/ so that the window knows the workflow only through its interfaces,
// and programs that give their own hooks (the tests) link without the workflow.
#pragma once

#include "views/installer_dialog.h"

// InitServerUrls, Services::ReportUrls, RealWorkflowSteps(), the help page GetHelpUrl() through
// views::CurrentUriLauncher(), and a thread running Services::DoWork.
InstallerDlgHooks RealInstallerDlgHooks();
