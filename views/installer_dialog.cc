/*
 * Mediates between the installer's worker thread, started through the hooks, and the view. The
 * worker posts WindowMessages through the poster given to Attach, and HandleWindowMessage turns
 * them, on the window thread, into status text, progress, marquee or the error view. The threads
 * share the atomic stop flag, status code and worker-finished flag. The process ends only through
 * OnExitMessage, reached from the worker's WM_EXIT_MESSAGE or from CloseWindow once the worker has
 * finished, and m_bProcessEnding lets that happen once. Attach goes before OnInitDialog; until
 * then view calls are skipped and posts are dropped.
 */
#include "views/installer_dialog.h"

#include <cstdio>
#include <utility>

#include "services/device_info.h"
#include "services/workflow_steps.h"
#include "utils/log/log.h"
#include "utils/retry/retry.h"
#include "utils/retry/retry_schedule.h"
#include "views/installer_texts.h"

CVelkoraInstallerDlg::CVelkoraInstallerDlg(std::vector<std::string> args, InstallerDlgHooks hooks)
    : m_args(std::move(args)), m_hooks(std::move(hooks)) {}

CVelkoraInstallerDlg::~CVelkoraInstallerDlg() {
  // Normally the worker was joined before the process ended. If the front end stops earlier,
  // the worker still reaches this object, so it is told to stop and waited for.
  m_bNeedExit.store(true);
  // JoinWorker skips the join when the destructor runs on the worker thread itself.
  JoinWorker();
}

void CVelkoraInstallerDlg::Attach(InstallerView* view, WindowMessagePoster poster) {
  m_pView = view;
  m_poster = std::move(poster);
}

bool CVelkoraInstallerDlg::OnInitDialog() {
  m_bNeedExit.store(false);
  if (m_hooks.initServerUrls) m_hooks.initServerUrls(m_args);
  m_iStatusCode.store(0);
  m_bNeedExit.store(false);
  m_bHasExited.store(false);
  SetMarquee(true);
  SetStatusText(installer_texts::kPreparingDownload);
  if (m_hooks.startWorker) {
    // The thread object comes from the startWorker hook, which receives this dialog to report
    // through.
    m_pWorkThread = std::make_unique<std::thread>(m_hooks.startWorker(*this));
  }
  return true;
}

void CVelkoraInstallerDlg::HandleWindowMessage(WindowMessage message) {
  switch (message.message) {
    case WM_EXIT_MESSAGE:
      OnExitMessage();
      break;
    case WM_STATUS_TEXT:
      OnStatusTextMessage(std::move(message.text));
      break;
    case WM_ERROR_TEXT:
      OnErrorTextMessage(std::move(message.text));
      break;
    case WM_PROGRESS_STAGE:
      OnProgressStageMessage(std::move(message.notice));
      break;
    case WM_PROGRESS_MODE:
      OnProgressModeMessage(std::move(message.mode));
      break;
    default:
      break;  // not one of ours; the payload goes with `message`
  }
}

bool CVelkoraInstallerDlg::PreTranslateMessage(WindowInput input) {
  switch (input) {
    case INPUT_KEY_ESCAPE:
    case INPUT_KEY_ENTER:
      // Returning true marks the input as handled; false lets INPUT_OTHER take its normal course.
      return true;  // the keyboard neither cancels nor confirms the window
    case INPUT_SYS_CLOSE:
      LOG_INFO("user trigger SC_CLOSE event");
      OnBnClickedButtonExit();
      return true;
    case INPUT_CANCEL_COMMAND:
      LOG_INFO("user trigger WM_DESTROY event");
      OnBnClickedButtonExit();
      return true;
    case INPUT_OTHER:
      break;
  }
  return false;
}

void CVelkoraInstallerDlg::OnSysCommand(uint32_t command) {
  // The low four bits are masked off, as with Windows system commands, before comparing with
  // IDM_ABOUTBOX.
  if ((command & 0xFFF0) == IDM_ABOUTBOX && m_pView != nullptr) m_pView->ShowAbout();
}

void CVelkoraInstallerDlg::OnBnClickedButtonExit() {
  LOG_SCOPE_ENTRY();
  if (m_bProcessEnding) return;
  // Only while the status is still STATUS_SUCCESS, that is while no failure is shown, does closing
  // need confirmation; with a failure on screen the window closes at once.
  if (m_iStatusCode.load() == STATUS_SUCCESS) {
    // Without a view the answer is IDCANCEL, so nothing closes.
    const int answer = m_pView != nullptr ? m_pView->RunExitConfirm() : IDCANCEL;
    // The confirmation runs a nested loop: the final report may have run meanwhile.
    if (answer != IDYES || m_bProcessEnding) return;
    // Only a code that is still 0 becomes the cancellation; a code that the worker wrote while
    // the question was open stays.
    int32_t expected = STATUS_SUCCESS;
    m_iStatusCode.compare_exchange_strong(expected, STATUS_USER_CANCEL);
  }
  CloseWindow();
}

void CVelkoraInstallerDlg::OnBnClickedButtonMini() {
  LOG_SCOPE_ENTRY();
  if (m_pView != nullptr) m_pView->MinimizeWindow();
}

void CVelkoraInstallerDlg::OnBnClickedButtonClose() {
  LOG_SCOPE_ENTRY();
  if (m_bProcessEnding) return;
  CloseWindow();
}

void CVelkoraInstallerDlg::OnBnClickedButtonHelp() {
  LOG_SCOPE_ENTRY();
  if (m_hooks.openHelpPage) m_hooks.openHelpPage();
}

bool CVelkoraInstallerDlg::IsNeedExit() { return m_bNeedExit.load(std::memory_order_relaxed); }

void CVelkoraInstallerDlg::SetStatusCode(int32_t code) {
  m_iStatusCode.store(code, std::memory_order_relaxed);
}

void CVelkoraInstallerDlg::SetUUID(const std::string& uuid) { m_strUUID = uuid; }

void CVelkoraInstallerDlg::SetBrowserVersion(const std::string& version) { m_strVersion = version; }

void CVelkoraInstallerDlg::PostWindowMessage(WindowMessage message) {
  if (m_poster) m_poster(std::move(message));
  // Without a poster the message and its payload are freed here.
}

bool CVelkoraInstallerDlg::StageText(const ProgressNotice& notice, std::string& text) {
  text.clear();
  const char* format = nullptr;
  switch (notice.stage) {
    case STAGE_CONNECTING:
      format = installer_texts::kStageConnecting;
      break;
    case STAGE_DOWNLOADING:
      format = installer_texts::kStageDownloading;
      break;
    case STAGE_HOURS_LEFT:
      format = installer_texts::kStageHoursLeft;
      break;
    case STAGE_MINUTES_LEFT:
      format = installer_texts::kStageMinutesLeft;
      break;
    case STAGE_SECONDS_LEFT:
      format = installer_texts::kStageSecondsLeft;
      break;
    case STAGE_DOWNLOAD_DONE:
      format = installer_texts::kStageDownloadDone;
      break;
    case STAGE_INSTALL_PREPARING:
      format = installer_texts::kStageInstallPreparing;
      break;
    case STAGE_INSTALLING:
      format = installer_texts::kStageInstalling;
      break;
    case STAGE_INSTALL_DONE:
      format = installer_texts::kStageInstallDone;
      break;
    default:
      // An unknown stage leaves text empty and returns false, so the caller shows nothing for it.
      return false;
  }
  // Only the three time-left stages take a number, e.g. an amount of 5 with STAGE_MINUTES_LEFT
  // goes into kStageMinutesLeft's format as the int 5; snprintf cuts a text longer than 127 bytes.
  if (notice.stage >= STAGE_HOURS_LEFT && notice.stage <= STAGE_SECONDS_LEFT) {
    char buffer[128];
    snprintf(buffer, sizeof buffer, format, static_cast<int>(notice.amount));
    text = buffer;
  } else {
    text = format;
  }
  return true;
}

void CVelkoraInstallerDlg::OnExitMessage() {
  LOG_SCOPE_ENTRY();
  // A second arrival, such as a posted exit after CloseWindow already ran this, returns here.
  if (m_bProcessEnding) return;
  m_bHasExited.store(true);
  // Example: the worker fails, stores a nonzero code and posts the exit; this returns and the
  // error view stays. When the user closes, CloseWindow sets m_bNeedExit, sees m_bHasExited and
  // calls here again, and now it proceeds.
  const bool needExit = m_bNeedExit.load();
  const int32_t statusCode = m_iStatusCode.load();
  LOG_INFO("m_bHasExited:", std::to_string(m_bHasExited.load() ? 1 : 0),
           ",m_bNeedExit:", std::to_string(needExit ? 1 : 0),
           ",m_iStatusCode:", std::to_string(statusCode));
  // A failure that the user has not acknowledged yet: the error view stays until a close.
  if (!needExit && statusCode != STATUS_SUCCESS) return;

  // Set before the report and the join, so button handlers and later exit messages return early
  // meanwhile.
  m_bProcessEnding = true;
  if (m_pView != nullptr) m_pView->HideWindow();
  LOG_INFO("status code:", std::to_string(statusCode));
  SendFinalReport(statusCode);
  // The worker's last act was the post that led here, so this wait is short.
  JoinWorker();
  // The process exit code is 0 on every path here; the status goes out only in the report.
  if (m_pView != nullptr) m_pView->ExitProcess(0);
}

void CVelkoraInstallerDlg::SendFinalReport(int32_t statusCode) {
  if (m_hooks.steps == nullptr) return;
  WorkflowSteps& steps = *m_hooks.steps;
  if (m_strUUID.empty()) {
    std::string uuid;
    // A UUID already set through SetUUID is reused; one made here is kept in m_strUUID.
    if (steps.CreateUUID(uuid) != 0 || uuid.empty()) return;  // no identifier, no report
    m_strUUID = uuid;
  }
  DeviceInfo info;
  steps.GetDeviceInfo(info);
  const std::vector<std::string> urls =
      m_hooks.reportUrls ? m_hooks.reportUrls() : std::vector<std::string>();
  // No stop check: this report is the window's last act and is sent after a stop request too.
  Utils::retry::RunPasses(
      Utils::retry::kReportWaitsMs, nullptr,
      [&](int) {
        // Each pass tries the URLs in order and stops at the first upload that returns 0; with no
        // URLs every pass fails, and the kReportWaitsMs schedule decides the further passes.
        for (const std::string& url : urls) {
          if (steps.UploadCountInfo(url, info, m_strUUID, REPORT_FINAL, statusCode, m_strVersion) ==
              0) {
            return Utils::retry::PassResult::kDone;
          }
        }
        return Utils::retry::PassResult::kFailed;
      },
      nullptr);
}

void CVelkoraInstallerDlg::OnStatusTextMessage(std::unique_ptr<std::string> text) {
  if (text) SetStatusText(*text);
}

void CVelkoraInstallerDlg::OnErrorTextMessage(std::unique_ptr<std::string> text) {
  if (text) ShowErrorView(*text);
}

void CVelkoraInstallerDlg::OnProgressStageMessage(std::unique_ptr<ProgressNotice> notice) {
  if (!notice) return;
  std::string text;
  if (!StageText(*notice, text)) return;
  SetStatusText(text);
  // A position of 0 updates only the text and leaves the bar as it was.
  if (notice->position != 0) SetProgressPos(notice->position);
}

void CVelkoraInstallerDlg::OnProgressModeMessage(std::unique_ptr<uint8_t> mode) {
  if (mode) SetMarquee(*mode != 0);
}

void CVelkoraInstallerDlg::SetStatusText(const std::string& text) {
  if (m_pView == nullptr) return;
  // Repeated notices with the same text leave the view untouched.
  if (m_pView->GetStatusText() != text) m_pView->SetStatusText(text);
}

void CVelkoraInstallerDlg::ShowErrorView(const std::string& text) {
  if (m_pView != nullptr) m_pView->ShowErrorView(text);
}

void CVelkoraInstallerDlg::SetMarquee(bool on) {
  if (m_pView != nullptr) m_pView->SetMarquee(on);
}

void CVelkoraInstallerDlg::SetProgressPos(int position) {
  // A position means definite progress, so the marquee is turned off first.
  SetMarquee(false);
  if (m_pView != nullptr) m_pView->SetProgressPos(position);
}

void CVelkoraInstallerDlg::CloseWindow() {
  LOG_SCOPE_ENTRY();
  if (m_pView != nullptr) m_pView->HideWindow();
  m_bNeedExit.store(true);
  LOG_INFO("m_bNeedExit:", std::to_string(m_bNeedExit.load() ? 1 : 0));
  // The worker has finished already: nothing will post WM_EXIT_MESSAGE again.
  if (m_bHasExited.load()) OnExitMessage();
}

void CVelkoraInstallerDlg::JoinWorker() {
  if (m_pWorkThread && m_pWorkThread->joinable() &&
      m_pWorkThread->get_id() != std::this_thread::get_id()) {
    m_pWorkThread->join();
  }
}
