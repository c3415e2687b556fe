// The window's logic on one thread: a recording view stands in for the front end and the test
// plays the worker by calling the WorkerLink operations and handing over its messages.
#include "views/installer_dialog.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "app/real_installer_dlg_hooks.h"
#include "services/services.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/recording_view.h"
#include "support/report_steps.h"
#include "views/uri_launcher.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::FakeClock;
using testing_support::LogCapture;
using testing_support::RecordingView;
using testing_support::ReportCall;
using testing_support::ReportSteps;

// Report addresses handed to the dialog through the hooks, in the order it tries them;
// FinalReportPassesAndWaits expects each round to go first, then second, matching index i % 2.
const std::vector<std::string> kReportUrls = {"https://a.example/report",
                                              "https://b.example/report"};

// Members are built in declaration order and `dlg` comes last, so the log capture, clock, view,
// steps and recording fields already exist when the dialog's constructor receives the hooks that
// point at them.
class InstallerDialogTest : public testing::Test {
 protected:
  // Every fixture dialog gets the same two test arguments, which the initServerUrls hook must see
  // unchanged, and is attached to the recording view before any test runs OnInitDialog.
  InstallerDialogTest() : dlg(std::vector<std::string>{"--test", "http://127.0.0.1:9"}, Hooks()) {
    dlg.Attach(&view, nullptr);
  }

  // Builds hooks that only record into the fixture, so nothing touches the network or starts a
  // thread. Tests that need a fresh dialog per case call this and then swap in their own
  // ReportSteps.
  InstallerDlgHooks Hooks() {
    InstallerDlgHooks hooks;
    hooks.initServerUrls = [this](const std::vector<std::string>& args) {
      serverArgs = args;
      // The servers are chosen before anything else of the start-up is visible.
      initSawCalls = view.calls.size();
    };
    hooks.reportUrls = [] { return kReportUrls; };
    hooks.steps = &steps;
    hooks.openHelpPage = [this] { ++helpOpened; };
    // Keeps the link and snapshots the view's calls so far, then returns an empty thread: no
    // worker runs, and the test plays the worker by calling the link's operations and delivering
    // messages.
    hooks.startWorker = [this](WorkerLink& link) {
      workerLink = &link;
      callsBeforeWorker = view.calls;
      return std::thread();
    };
    return hooks;
  }

  // Starts up and forgets the start-up's calls, so each test sees only its own.
  void Start() {
    // An ASSERT here only leaves Start; the calling test goes on, with the failure already
    // recorded.
    ASSERT_TRUE(dlg.OnInitDialog());
    view.calls.clear();
  }

  LogCapture log;
  FakeClock clock;
  RecordingView view;
  ReportSteps steps;
  std::vector<std::string> serverArgs;
  // Starts at 99 so that a value of 0 can only come from the initServerUrls hook having run.
  size_t initSawCalls = 99;
  std::vector<std::string> callsBeforeWorker;
  WorkerLink* workerLink = nullptr;
  int helpOpened = 0;
  CVelkoraInstallerDlg dlg;
};

TEST_F(InstallerDialogTest, StartUpChoosesServersShowsRunningBlockThenStartsWorker) {
  // Setting a failure code before start-up lets the exit below show whether OnInitDialog reset it
  // to 0.
  dlg.SetStatusCode(STATUS_DOWNLOAD_FAILED);  // a leftover that the start-up must clear
  ASSERT_TRUE(dlg.OnInitDialog());
  EXPECT_THAT(serverArgs, ElementsAre("--test", "http://127.0.0.1:9"));
  EXPECT_EQ(initSawCalls, 0u);
  // The worker is started only after the bar switched to the running block and the preparing text
  // was shown.
  EXPECT_THAT(callsBeforeWorker, ElementsAre("marquee:1", "status:下载准备中…"));
  EXPECT_EQ(workerLink, &dlg);
  EXPECT_FALSE(dlg.IsNeedExit());
  EXPECT_TRUE(view.bar.stepping());
  EXPECT_EQ(view.bar.marqueeLength(), 20);

  // The cleared code shows in the end: a plain exit is a success and is reported at once.
  dlg.HandleWindowMessage(MakeExitMessage());
  // Exactly one report, carrying the code that start-up reset to 0.
  ASSERT_EQ(steps.Reports().size(), 1u);
  EXPECT_EQ(steps.Reports()[0].statusCode, 0);
}

TEST_F(InstallerDialogTest, StageTextsAndPositions) {
  struct Case {
    int32_t stage, amount, position;
    std::vector<std::string> calls;
  };
  // Each row gives stage, amount, position and the expected calls. The amount appears only in the
  // three time-left texts. A nonzero position adds "marquee:0" then "pos:N" after the text.
  // Unknown stages (0, 10, -1) make no call, even with position 37.
  const Case cases[] = {
      {STAGE_CONNECTING, 0, 0, {"status:正在联网…"}},
      {STAGE_DOWNLOADING, 0, 0, {"status:正在下载…"}},
      {STAGE_HOURS_LEFT, 2, 5, {"status:正在下载…，还需2小时", "marquee:0", "pos:5"}},
      {STAGE_MINUTES_LEFT, 17, 0, {"status:正在下载…，还需17分钟"}},
      {STAGE_SECONDS_LEFT, 42, 37, {"status:正在下载…，还需42秒", "marquee:0", "pos:37"}},
      {STAGE_DOWNLOAD_DONE, 0, 0, {"status:下载完毕。"}},
      {STAGE_INSTALL_PREPARING, 0, 0, {"status:安装准备中…"}},
      {STAGE_INSTALLING, 0, 0, {"status:正在安装…"}},
      {STAGE_INSTALL_DONE, 0, 0, {"status:安装完毕。"}},
      {0, 0, 37, {}},
      {10, 3, 37, {}},
      {-1, 0, 0, {}},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE("stage " + std::to_string(c.stage));
    view.calls.clear();
    // Each case starts from a text it will not produce, so the check that skips an unchanged
    // status text cannot suppress a case's expected call.
    view.statusText = "something else";
    dlg.HandleWindowMessage(MakeProgressStageMessage(c.stage, c.amount, c.position));
    EXPECT_EQ(view.calls, c.calls);
  }
}

TEST_F(InstallerDialogTest, PositionStopsRunningBlockAndModeRestartsItFromThere) {
  Start();
  // Position 0 leaves the running block alone.
  dlg.HandleWindowMessage(MakeProgressStageMessage(STAGE_SECONDS_LEFT, 9, 0));
  // A position of 0 counts as no position, so the start-up marquee keeps running.
  EXPECT_TRUE(view.bar.stepping());
  EXPECT_EQ(view.bar.marqueeLength(), 20);

  // Position 37 stops the marquee and shows a plain fill from 0 to 37.
  dlg.HandleWindowMessage(MakeProgressStageMessage(STAGE_SECONDS_LEFT, 8, 37));
  EXPECT_FALSE(view.bar.stepping());
  EXPECT_EQ(view.bar.Filled().begin, 0);
  EXPECT_EQ(view.bar.Filled().end, 37);

  dlg.HandleWindowMessage(MakeProgressModeMessage(true));
  EXPECT_TRUE(view.bar.stepping());
  EXPECT_EQ(view.bar.marqueeLength(), 20);
  // The restarted block ends at the last position and is 20 long: 37 - 20 = 17, so it spans 17 to
  // 37.
  EXPECT_EQ(view.bar.Filled().begin, 17);
  EXPECT_EQ(view.bar.Filled().end, 37);
  // One tick moves both ends by one, giving 18 to 38.
  view.bar.Tick();
  EXPECT_EQ(view.bar.Filled().begin, 18);
  EXPECT_EQ(view.bar.Filled().end, 38);

  dlg.HandleWindowMessage(MakeProgressModeMessage(false));
  EXPECT_FALSE(view.bar.stepping());
  // Switching the mode off stops the stepping and leaves a marquee length of 100.
  EXPECT_EQ(view.bar.marqueeLength(), 100);
  // Only these three calls, because Start cleared the start-up's "marquee:1": the position's stop,
  // the mode's restart and the mode's stop.
  EXPECT_EQ(view.CallsStartingWith("marquee:"),
            (std::vector<std::string>{"marquee:0", "marquee:1", "marquee:0"}));
}

// Each duplicate sets nothing. The connecting stage's text differs from the retry text, so it is
// set once; its repeat is skipped.
TEST_F(InstallerDialogTest, RepeatedTextIsSetOnce) {
  Start();
  dlg.HandleWindowMessage(MakeStatusTextMessage("糟糕！联网失败。正在重试…[1/10]"));
  dlg.HandleWindowMessage(MakeStatusTextMessage("糟糕！联网失败。正在重试…[1/10]"));
  dlg.HandleWindowMessage(MakeProgressStageMessage(STAGE_CONNECTING, 0, 0));
  dlg.HandleWindowMessage(MakeProgressStageMessage(STAGE_CONNECTING, 0, 0));
  EXPECT_THAT(view.calls,
              ElementsAre("status:糟糕！联网失败。正在重试…[1/10]", "status:正在联网…"));
}

TEST_F(InstallerDialogTest, MissingPayloadsAndUnknownMessagesAreIgnored) {
  Start();
  // The four known messages carry no payload here, and WM_USER + 99 and + 105 are not handled;
  // none of the six may reach the view.
  for (uint32_t message : {WM_STATUS_TEXT, WM_ERROR_TEXT, WM_PROGRESS_STAGE, WM_PROGRESS_MODE,
                           WM_USER + 99, WM_USER + 105}) {
    WindowMessage m;
    m.message = message;
    dlg.HandleWindowMessage(std::move(m));
  }
  // A payload of the wrong kind is freed with the message and ignored too.
  WindowMessage wrong;
  wrong.message = WM_PROGRESS_MODE;
  // A text payload on a mode message, which expects a flag.
  wrong.text = std::make_unique<std::string>("1");
  dlg.HandleWindowMessage(std::move(wrong));
  EXPECT_THAT(view.calls, IsEmpty());
}

TEST_F(InstallerDialogTest, ErrorTextSwitchesToErrorView) {
  Start();
  dlg.HandleWindowMessage(MakeErrorTextMessage("安装程序下载失败"));
  EXPECT_THAT(view.calls, ElementsAre("error:安装程序下载失败"));
}

// Escape and Enter return true, so they never reach normal handling and cannot close the dialog.
// Other input returns false and passes on. None of them logs anything.
TEST_F(InstallerDialogTest, EscapeAndEnterAreSwallowedOtherInputPassesOn) {
  Start();
  EXPECT_TRUE(dlg.PreTranslateMessage(INPUT_KEY_ESCAPE));
  EXPECT_TRUE(dlg.PreTranslateMessage(INPUT_KEY_ENTER));
  EXPECT_FALSE(dlg.PreTranslateMessage(INPUT_OTHER));
  EXPECT_THAT(view.calls, IsEmpty());
  EXPECT_FALSE(dlg.IsNeedExit());
  EXPECT_THAT(log.Messages(), IsEmpty());
}

// A close command during a download (code 0) asks first; each answer of the confirmation.
TEST_F(InstallerDialogTest, CloseDuringDownloadFollowsTheAnswer) {
  struct Case {
    WindowInput input;
    int answer;
    bool closes;
    const char* logLine;
  };
  const Case cases[] = {
      {INPUT_SYS_CLOSE, IDYES, true, "INFO:user trigger SC_CLOSE event"},
      {INPUT_CANCEL_COMMAND, IDYES, true, "INFO:user trigger WM_DESTROY event"},
      {INPUT_SYS_CLOSE, IDNO, false, "INFO:user trigger SC_CLOSE event"},
      {INPUT_SYS_CLOSE, IDCANCEL, false, "INFO:user trigger SC_CLOSE event"},
      {INPUT_CANCEL_COMMAND, IDNO, false, "INFO:user trigger WM_DESTROY event"},
  };
  // Each case builds its own log capture, clock, view, steps and dialog, so no log entry,
  // confirmation answer or report carries into the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE("answer " + std::to_string(c.answer) + " input " + std::to_string(c.input));
    LogCapture caseLog;
    FakeClock caseClock;
    RecordingView caseView;
    ReportSteps caseSteps;
    InstallerDlgHooks hooks = Hooks();
    hooks.steps = &caseSteps;
    CVelkoraInstallerDlg d({}, hooks);
    d.Attach(&caseView, nullptr);
    d.OnInitDialog();
    // A time-left stage with a position puts the dialog in the middle of a download, with status
    // code still 0. That is the state in which a close asks first.
    d.HandleWindowMessage(MakeProgressStageMessage(STAGE_SECONDS_LEFT, 30, 12));
    caseView.calls.clear();
    // The answer the next confirmation returns.
    caseView.confirmAnswers = {c.answer};

    // Both close inputs are swallowed whatever the answer; the dialog handles them itself through
    // OnBnClickedButtonExit.
    EXPECT_TRUE(d.PreTranslateMessage(c.input));

    std::vector<std::string> expectedLog = {c.logLine,
                                            "INFO:CVelkoraInstallerDlg::OnBnClickedButtonExit"};
    if (c.closes) {
      // A yes hides the window and sets the exit flag but does not end the process. A no or cancel
      // leaves the window and the flag untouched.
      EXPECT_THAT(caseView.calls, ElementsAre("confirm", "hide"));
      EXPECT_TRUE(d.IsNeedExit());
      expectedLog.push_back("INFO:CVelkoraInstallerDlg::CloseWindow");
      expectedLog.push_back("INFO:m_bNeedExit:1");
    } else {
      EXPECT_THAT(caseView.calls, ElementsAre("confirm"));
      EXPECT_FALSE(d.IsNeedExit());
    }
    EXPECT_EQ(caseLog.Messages(), expectedLog);
    // Nothing is reported before the worker has finished.
    EXPECT_THAT(caseSteps.Reports(), IsEmpty());
    EXPECT_EQ(caseView.exitCalls, 0);

    // The worker stops (or finishes) and posts its last message.
    d.HandleWindowMessage(MakeExitMessage());
    const std::vector<ReportCall> reports = caseSteps.Reports();
    ASSERT_EQ(reports.size(), 1u);
    // A confirmed close is reported as the user's cancellation, a declined one as success. Either
    // way the process exits with 0, and only after the worker's exit message.
    EXPECT_EQ(reports[0].statusCode, c.closes ? STATUS_USER_CANCEL : STATUS_SUCCESS);
    EXPECT_EQ(caseView.exitCode, 0);
  }
}

TEST_F(InstallerDialogTest, CodeWrittenByWorkerAfterCancelReplacesCancellation) {
  Start();
  view.confirmAnswers = {IDYES};
  dlg.PreTranslateMessage(INPUT_SYS_CLOSE);
  EXPECT_TRUE(dlg.IsNeedExit());
  // Written after the cancellation but before the exit message.
  dlg.SetStatusCode(STATUS_DOWNLOAD_FAILED);  // the worker's attempt failed as it stopped
  dlg.HandleWindowMessage(MakeExitMessage());
  ASSERT_EQ(steps.Reports().size(), 1u);
  EXPECT_EQ(steps.Reports()[0].statusCode, STATUS_DOWNLOAD_FAILED);
  // 1014 is the value that STATUS_DOWNLOAD_FAILED prints as in this log line, which the raw log
  // holds with its "OUT:" prefix and newline.
  EXPECT_TRUE(log.Contains("OUT:INFO:m_bHasExited:1,m_bNeedExit:1,m_iStatusCode:1014\n"));
}

TEST_F(InstallerDialogTest, CodeWrittenWhileConfirmationIsOpenIsKept) {
  Start();
  view.confirmAnswers = {IDYES};
  // Runs while the confirmation is still open, as a worker thread could.
  view.duringConfirm = [this] { dlg.SetStatusCode(STATUS_EDITION_POST_FAILED); };
  dlg.OnBnClickedButtonExit();
  EXPECT_TRUE(dlg.IsNeedExit());
  dlg.HandleWindowMessage(MakeExitMessage());
  ASSERT_EQ(steps.Reports().size(), 1u);
  // The report carries the worker's code, not the user's cancellation that the yes would otherwise
  // have recorded.
  EXPECT_EQ(steps.Reports()[0].statusCode, STATUS_EDITION_POST_FAILED);
}

TEST_F(InstallerDialogTest, CloseWhileRetryingAsksNothing) {
  Start();
  // A nonzero code means no download is in progress, so a close neither asks nor waits for an
  // answer.
  dlg.SetStatusCode(STATUS_NO_DATA);  // a failed attempt that the worker is retrying
  dlg.PreTranslateMessage(INPUT_SYS_CLOSE);
  EXPECT_THAT(view.calls, ElementsAre("hide"));
  EXPECT_TRUE(dlg.IsNeedExit());
  dlg.HandleWindowMessage(MakeExitMessage());
  ASSERT_EQ(steps.Reports().size(), 1u);
  EXPECT_EQ(steps.Reports()[0].statusCode, STATUS_NO_DATA);
  // Even a failure code leaves the process exit code at 0.
  EXPECT_EQ(view.exitCode, 0);
}

TEST_F(InstallerDialogTest, SuccessfulEndHidesReportsAndExits) {
  Start();
  // The dialog already has an identifier, so the report must not create one.
  dlg.SetUUID("AAAABBBBCCCCDDDDEEEEFFFF00001111");
  dlg.SetBrowserVersion("23.2.0.13");
  dlg.HandleWindowMessage(MakeProgressStageMessage(STAGE_INSTALL_DONE, 0, 0));
  view.calls.clear();
  dlg.HandleWindowMessage(MakeExitMessage());

  // On success the exit message alone hides the window and exits with 0, without any close by the
  // user.
  EXPECT_THAT(view.calls, ElementsAre("hide", "exit:0"));
  const std::vector<ReportCall> reports = steps.Reports();
  // One call is enough here: ReportSteps accepts by default, so no retry or wait follows.
  ASSERT_EQ(reports.size(), 1u);  // the first address accepted it
  EXPECT_EQ(reports[0].url, kReportUrls[0]);
  EXPECT_EQ(reports[0].uuid, "AAAABBBBCCCCDDDDEEEEFFFF00001111");
  EXPECT_EQ(reports[0].reportType, REPORT_FINAL);
  EXPECT_EQ(reports[0].statusCode, 0);
  EXPECT_EQ(reports[0].version, "23.2.0.13");
  // The processor identifier comes from the steps object, not from the dialog.
  EXPECT_EQ(reports[0].cpuId, steps.cpuId);
  EXPECT_EQ(steps.CreateUUIDCalls(), 0);
  EXPECT_THAT(clock.Sleeps(), IsEmpty());
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                "INFO:CVelkoraInstallerDlg::OnExitMessage",
                                "INFO:m_bHasExited:1,m_bNeedExit:0,m_iStatusCode:0",
                                "INFO:status code:0",
                            }));
}

TEST_F(InstallerDialogTest, FailureKeepsErrorViewUntilClosed) {
  // The log tail shared by both ways of closing: the close itself, then the report the exit
  // message had held back.
  const std::vector<std::string> closeAndReport = {
      "INFO:CVelkoraInstallerDlg::CloseWindow",
      "INFO:m_bNeedExit:1",
      "INFO:CVelkoraInstallerDlg::OnExitMessage",
      "INFO:m_bHasExited:1,m_bNeedExit:1,m_iStatusCode:1014",
      "INFO:status code:1014",
  };
  struct Case {
    const char* name;
    std::function<void(CVelkoraInstallerDlg&)> close;
    // A close button logs only its own name. A system close logs the event and goes through
    // OnBnClickedButtonExit, which asks nothing because the code is nonzero; no "confirm" appears
    // below.
    std::vector<std::string> logBefore;  // the entries before CloseWindow's
  };
  const Case cases[] = {
      {"close button",
       [](CVelkoraInstallerDlg& d) { d.OnBnClickedButtonClose(); },
       {"INFO:CVelkoraInstallerDlg::OnBnClickedButtonClose"}},
      {"system close",
       [](CVelkoraInstallerDlg& d) { d.PreTranslateMessage(INPUT_SYS_CLOSE); },
       {"INFO:user trigger SC_CLOSE event", "INFO:CVelkoraInstallerDlg::OnBnClickedButtonExit"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture caseLog;
    RecordingView caseView;
    ReportSteps caseSteps;
    InstallerDlgHooks hooks = Hooks();
    hooks.steps = &caseSteps;
    CVelkoraInstallerDlg d({}, hooks);
    d.Attach(&caseView, nullptr);
    d.OnInitDialog();
    caseView.calls.clear();

    d.SetStatusCode(STATUS_DOWNLOAD_FAILED);
    d.HandleWindowMessage(MakeErrorTextMessage("安装程序下载失败"));
    d.HandleWindowMessage(MakeExitMessage());
    // With a failure code the exit message neither hides, reports nor exits: the error view stays
    // up for the user to read.
    EXPECT_THAT(caseView.calls, ElementsAre("error:安装程序下载失败"));
    EXPECT_THAT(caseSteps.Reports(), IsEmpty());
    EXPECT_EQ(caseView.exitCalls, 0);
    // The flags at the exit message show the worker done but no close yet, so the report waits.
    EXPECT_TRUE(caseLog.Contains("OUT:INFO:m_bHasExited:1,m_bNeedExit:0,m_iStatusCode:1014\n"));

    // Messages that come late still reach the status line behind the error view.
    d.HandleWindowMessage(MakeStatusTextMessage("late"));

    // Marks where the close's own log entries begin.
    const size_t logBefore = caseLog.Messages().size();
    c.close(d);
    EXPECT_THAT(caseView.calls,
                ElementsAre("error:安装程序下载失败", "status:late", "hide", "hide", "exit:0"));
    ASSERT_EQ(caseSteps.Reports().size(), 1u);
    EXPECT_EQ(caseSteps.Reports()[0].statusCode, STATUS_DOWNLOAD_FAILED);
    const std::vector<std::string> messages = caseLog.Messages();
    std::vector<std::string> expected = c.logBefore;
    expected.insert(expected.end(), closeAndReport.begin(), closeAndReport.end());
    EXPECT_EQ(std::vector<std::string>(messages.begin() + logBefore, messages.end()), expected);
  }
}

TEST_F(InstallerDialogTest, FinalReportPassesAndWaits) {
  struct Case {
    const char* name;
    // Upload result per address; a missing entry means that address accepts.
    std::map<std::string, int32_t> results;
    size_t calls;
    std::vector<uint32_t> sleeps;
  };
  // One accepting address stops the loop. With both failing, the report makes three rounds over
  // both addresses, six calls in all, with waits of 500, 1000 and 1500. The process still exits
  // with 0, once.
  const Case cases[] = {
      {"first address", {}, 1, {}},
      {"second address", {{kReportUrls[0], 1008}}, 2, {}},
      {"all failing", {{kReportUrls[0], 1008}, {kReportUrls[1], 1003}}, 6, {500, 1000, 1500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock caseClock;
    RecordingView caseView;
    ReportSteps caseSteps;
    // The fail codes for each address; a URL not in this map means that upload succeeds.
    caseSteps.uploadResults = c.results;
    InstallerDlgHooks hooks = Hooks();
    hooks.steps = &caseSteps;
    CVelkoraInstallerDlg d({}, hooks);
    d.Attach(&caseView, nullptr);
    d.OnInitDialog();
    d.SetUUID("AAAABBBBCCCCDDDDEEEEFFFF00001111");
    d.HandleWindowMessage(MakeExitMessage());

    const std::vector<ReportCall> reports = caseSteps.Reports();
    ASSERT_EQ(reports.size(), c.calls);
    for (size_t i = 0; i < reports.size(); ++i) EXPECT_EQ(reports[i].url, kReportUrls[i % 2]);
    EXPECT_EQ(caseClock.Sleeps(), c.sleeps);
    EXPECT_EQ(caseView.exitCode, 0);
    EXPECT_EQ(caseView.exitCalls, 1);
  }
}

TEST_F(InstallerDialogTest, FinalReportMakesMissingIdentifierOrSendsNothing) {
  // The run ended before it had an identifier: the report makes one.
  Start();
  // No SetUUID before the exit, so the report asks the steps to create one and sends that one.
  dlg.HandleWindowMessage(MakeExitMessage());
  ASSERT_EQ(steps.Reports().size(), 1u);
  EXPECT_EQ(steps.CreateUUIDCalls(), 1);
  EXPECT_EQ(steps.Reports()[0].uuid, steps.createdUUID);

  // And when that fails too, nothing is sent and the process still ends with 0.
  RecordingView failView;
  ReportSteps failSteps;
  // Identifier creation fails as well.
  failSteps.createUUIDResult = STATUS_CREATE_UUID_FAILED;
  InstallerDlgHooks hooks = Hooks();
  hooks.steps = &failSteps;
  CVelkoraInstallerDlg d({}, hooks);
  d.Attach(&failView, nullptr);
  d.OnInitDialog();
  d.SetStatusCode(STATUS_CREATE_UUID_FAILED);
  // Needed because a nonzero code keeps the error view up and holds back the report until a close.
  d.OnBnClickedButtonClose();  // the close button of the error view
  d.HandleWindowMessage(MakeExitMessage());
  EXPECT_EQ(failSteps.CreateUUIDCalls(), 1);
  EXPECT_THAT(failSteps.Reports(), IsEmpty());
  // The fixture's clock, the only one alive here, saw no wait: no identifier means no attempt and
  // no retry.
  EXPECT_THAT(clock.Sleeps(), IsEmpty());
  EXPECT_EQ(failView.exitCode, 0);
}

// After the first exit, no later input or message reports again, exits again or opens a
// confirmation.
TEST_F(InstallerDialogTest, NothingRunsTheFinalReportTwice) {
  Start();
  dlg.HandleWindowMessage(MakeExitMessage());
  ASSERT_EQ(view.exitCalls, 1);
  // A front end whose exit returns may still deliver input or a stray message.
  dlg.PreTranslateMessage(INPUT_SYS_CLOSE);
  dlg.OnBnClickedButtonClose();
  dlg.HandleWindowMessage(MakeExitMessage());
  EXPECT_EQ(steps.Reports().size(), 1u);
  EXPECT_EQ(view.exitCalls, 1);
  EXPECT_THAT(view.CallsStartingWith("confirm"), IsEmpty());
}

TEST_F(InstallerDialogTest, ReportInsideConfirmationIsNotFollowedByAnotherClose) {
  Start();
  // The worker finishes while the question is open; the exit runs inside the nested loop.
  view.duringConfirm = [this] { dlg.HandleWindowMessage(MakeExitMessage()); };
  view.confirmAnswers = {IDYES};
  dlg.OnBnClickedButtonExit();
  EXPECT_EQ(steps.Reports().size(), 1u);
  // The report ran with code 0 before the answer, so the later yes neither reports a cancellation
  // nor exits again.
  EXPECT_EQ(steps.Reports()[0].statusCode, 0);
  EXPECT_EQ(view.exitCalls, 1);
}

TEST_F(InstallerDialogTest, MinimiseHelpAndAbout) {
  Start();
  dlg.OnBnClickedButtonMini();
  dlg.OnBnClickedButtonHelp();
  dlg.OnSysCommand(IDM_ABOUTBOX);
  // IDM_ABOUTBOX with its low bits set still opens About.
  dlg.OnSysCommand(IDM_ABOUTBOX | 0x3);  // low bits are masked off
  dlg.OnSysCommand(0xF060);              // the system close command is not the About entry
  EXPECT_THAT(view.calls, ElementsAre("minimize", "about", "about"));
  EXPECT_EQ(helpOpened, 1);
  EXPECT_FALSE(dlg.IsNeedExit());
  // Help and minimise log their names; About logs nothing.
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                "INFO:CVelkoraInstallerDlg::OnBnClickedButtonMini",
                                "INFO:CVelkoraInstallerDlg::OnBnClickedButtonHelp",
                            }));
}

// Records what would be opened, installed for its lifetime.
class RecordingLauncher : public views::UriLauncher {
 public:
  // Installs itself on construction and uninstalls on destruction, so opening a page reaches this
  // object only while it exists.
  RecordingLauncher() { views::SetUriLauncherForTesting(this); }
  ~RecordingLauncher() override { views::SetUriLauncherForTesting(nullptr); }
  void Open(const std::string& uri) override { opened.push_back(uri); }
  std::vector<std::string> opened;
};

// Everything written to standard output while `action` runs.
template <typename Action>
std::string StandardOutputOf(Action action) {
  // Flushes stdio first, so output buffered earlier is not captured as this action's.
  fflush(stdout);
  int pipeFds[2];
  // Both ends are non-blocking, so the read loop below stops at an empty pipe instead of waiting.
  // A failure returns a marker that can never equal an empty result.
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return "<no pipe>";
  // A copy of the real standard output, restored after the action.
  const int saved = dup(STDOUT_FILENO);
  dup2(pipeFds[1], STDOUT_FILENO);
  action();
  fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  // Closing the write end after restoring stdout lets the reads end at the end of the pipe.
  close(pipeFds[1]);
  std::string text;
  char buffer[512];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
  close(pipeFds[0]);
  return text;
}

// The installer's own help hook opens the page itself: no program starter, so no line on
// standard output (the terminal front end's screen) and no log entry besides the button's.
TEST(RealInstallerDlgHooks, HelpOpensThePageDirectly) {
  LogCapture log;
  RecordingLauncher launcher;
  // Sets the test server first, so the help address the dialog builds uses it.
  InitServerUrls({"--test", "http://127.0.0.1:9"});
  CVelkoraInstallerDlg dialog({}, RealInstallerDlgHooks());
  const std::string printed = StandardOutputOf([&] { dialog.OnBnClickedButtonHelp(); });
  const std::vector<std::string> clickEntries = log.Messages();
  // The address built again, with the entries that building it writes.
  const std::string expected = GetHelpUrl();
  std::vector<std::string> expectedEntries = log.Messages();
  // Keeps only the entries the rebuild wrote, with the button's entry in front. The click must
  // have logged exactly these.
  expectedEntries.erase(expectedEntries.begin(), expectedEntries.begin() + clickEntries.size());
  expectedEntries.insert(expectedEntries.begin(),
                         "INFO:CVelkoraInstallerDlg::OnBnClickedButtonHelp");
  // Resets the server choice so later tests do not inherit it.
  InitServerUrls({});
  EXPECT_EQ(printed, "");
  EXPECT_THAT(launcher.opened, ElementsAre(expected));
  EXPECT_THAT(expected, testing::StartsWith("http://")) << "the test help page";
  EXPECT_EQ(clickEntries, expectedEntries);
}

TEST(InstallerDialogStageText, FormatsAmountOnlyForTimeLeft) {
  std::string text = "stale";
  // Any amount is formatted as given, here 123, with no conversion to a larger unit.
  EXPECT_TRUE(CVelkoraInstallerDlg::StageText({STAGE_HOURS_LEFT, 123, 0}, text));
  EXPECT_EQ(text, "正在下载…，还需123小时");
  EXPECT_TRUE(CVelkoraInstallerDlg::StageText({STAGE_DOWNLOAD_DONE, 7, 0}, text));
  EXPECT_EQ(text, "下载完毕。");
  // An unknown stage returns false and clears the text.
  EXPECT_FALSE(CVelkoraInstallerDlg::StageText({11, 0, 0}, text));
  EXPECT_EQ(text, "");
}

}  // namespace
