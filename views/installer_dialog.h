// The installer window's logic, free of any toolkit: start-up, the five worker notifications,
// closing with confirmation, the exit handshake with the worker and the final report. A front
// end (GTK window, terminal, or a test double) draws it through InstallerView and feeds it the
// user's input and the worker's messages on the window thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "services/window_link.h"
#include "services/workflow_steps.h"
#include "views/installer_view.h"

// System-menu command of the About entry (masked with 0xFFF0 before the comparison).
constexpr uint32_t IDM_ABOUTBOX = 0x0010;

// Input that the window filters before the front end handles it.
enum WindowInput : int {
  INPUT_KEY_ESCAPE,      // Escape pressed in the window
  INPUT_KEY_ENTER,       // Enter pressed in the window
  INPUT_SYS_CLOSE,       // the system close command: window manager's close, Alt+F4, Ctrl-C
  INPUT_CANCEL_COMMAND,  // the dialog's cancel command
  INPUT_OTHER,
};

// What the window needs from the rest of the installer. Tests replace any part; the installer
// uses RealInstallerDlgHooks() (app/real_installer_dlg_hooks.h).
struct InstallerDlgHooks {
  // Chooses the servers from the command-line arguments (without the program name).
  std::function<void(const std::vector<std::string>&)> initServerUrls;
  // The report servers' addresses, read by the final report.
  std::function<std::vector<std::string>()> reportUrls;
  // Service calls of the final report (GetDeviceInfo, CreateUUID, UploadCountInfo).
  WorkflowSteps* steps = nullptr;
  // Opens the help page with the desktop's default handler; the result is ignored.
  std::function<void()> openHelpPage;
  // Starts the worker on a new thread that reports to `link`; a thread that is not joinable
  // means no worker was started.
  std::function<std::thread(WorkerLink& link)> startWorker;
};

class CVelkoraInstallerDlg : public WorkerLink {
 public:
  CVelkoraInstallerDlg(std::vector<std::string> args, InstallerDlgHooks hooks);
  // Stops and joins a worker that is still running (the normal end joins it in OnExitMessage).
  ~CVelkoraInstallerDlg() override;
  CVelkoraInstallerDlg(const CVelkoraInstallerDlg&) = delete;
  CVelkoraInstallerDlg& operator=(const CVelkoraInstallerDlg&) = delete;

  // ---- Front end side (window thread) ----
  // Binds the view and the poster that carries the worker's messages to the window thread.
  // Called once, before OnInitDialog; both must stay valid while the worker runs.
  void Attach(InstallerView* view, WindowMessagePoster poster);
  // Start-up, once the view's controls exist: server addresses, state reset, running block,
  // first status text, then the worker. Returns true.
  bool OnInitDialog();
  // Runs the handler of one posted message; its payload is freed on return in every case.
  void HandleWindowMessage(WindowMessage message);
  // The hook on the window's input before the front end handles it. True: the input is
  // handled (Escape and Enter are swallowed; close commands go to OnBnClickedButtonExit) and
  // must not be dispatched.
  bool PreTranslateMessage(WindowInput input);
  // System-menu commands; IDM_ABOUTBOX opens the About box, everything else is ignored.
  void OnSysCommand(uint32_t command);
  // Cancel with confirmation; every close command ends here.
  void OnBnClickedButtonExit();
  void OnBnClickedButtonMini();
  // The error view's close button: closes without confirmation.
  void OnBnClickedButtonClose();
  void OnBnClickedButtonHelp();

  // ---- WorkerLink (worker thread) ----
  bool IsNeedExit() override;
  void SetStatusCode(int32_t code) override;
  void SetUUID(const std::string& uuid) override;
  void SetBrowserVersion(const std::string& version) override;
  void PostWindowMessage(WindowMessage message) override;

  // The text shown for a progress stage, or false for a stage outside 1 to 9.
  static bool StageText(const ProgressNotice& notice, std::string& text);

 private:
  void OnExitMessage();
  void OnStatusTextMessage(std::unique_ptr<std::string> text);
  void OnErrorTextMessage(std::unique_ptr<std::string> text);
  void OnProgressStageMessage(std::unique_ptr<ProgressNotice> notice);
  void OnProgressModeMessage(std::unique_ptr<uint8_t> mode);

  void SetStatusText(const std::string& text);
  void ShowErrorView(const std::string& text);
  void SetMarquee(bool on);
  void SetProgressPos(int position);
  void CloseWindow();
  void SendFinalReport(int32_t statusCode);
  void JoinWorker();

  std::vector<std::string> m_args;
  InstallerDlgHooks m_hooks;
  InstallerView* m_pView = nullptr;
  WindowMessagePoster m_poster;

  std::unique_ptr<std::thread> m_pWorkThread;
  // Shared with the worker; single flags and a last-written value, so relaxed order suffices.
  std::atomic<int32_t> m_iStatusCode{0};
  std::atomic<bool> m_bNeedExit{false};
  std::atomic<bool> m_bHasExited{false};
  // Written by the worker before it posts WM_EXIT_MESSAGE, read here only after that message.
  std::string m_strUUID;
  std::string m_strVersion;
  // Window thread only: the final report has run, so nothing may run it a second time (a
  // front end's ExitProcess may return, for example when a test records it).
  bool m_bProcessEnding = false;
};
