// The launch step with real processes: the stand-in full installer (signed with a test PKI) runs
// from a private download folder, writes the real registry store and the installation folder,
// and logs the argv it received.
#include "services/installer_launch.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "services/services.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/private_homes.h"
#include "support/recording_window.h"
#include "support/temp_dir.h"
#include "support/test_signing.h"
#include "utils/encrypt/appended_signature.h"
#include "utils/system/command_line.h"
#include "utils/system/identification.h"
#include "utils/system/registry_store.h"
#include "utils/system/version_info.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

// The full installer built next to the tests; SetUp copies it into a fresh download folder and
// signs that copy, so each test starts from the same signed file.
const std::string kFullInstaller = std::string(VELKORA_BIN_DIR) + "/velkora-full-installer";
// InstallBrowser copies this program into the installation folder to stand for an installed
// program; a successful run must leave an identical copy there.
const std::string kBrowser = std::string(VELKORA_BIN_DIR) + "/velkora";
// The version that the full installer records under "pv" and that the window receives after a run
// that reaches an installed program.
const char kStandInVersion[] = "120.0.6099.5";
// The error texts are compared byte for byte with what is posted as WM_ERROR_TEXT, so they must
// match the code under test exactly.
const char kTextCannotStart[] = "安装程序无法启动";
const char kTextInstallerError[] = "安装程序遇到错误";
// Posted when a higher installed version cannot be resolved, whether by three rejected repairs or
// because the registry key cannot be written.
const char kTextAdvice[] = "请删除注册表项 计算机\\HKEY_CURRENT_USER\\Software\\Velkora 后再安装！";

// ASSERT_EQ in a void helper returns only from the helper; the test is marked failed but the
// caller keeps running.
void SetRegistryString(const std::string& name, const std::string& value) {
  Utils::RegistryKey key;
  ASSERT_EQ(key.Create(kVelkoraRegistryKey), 0);
  ASSERT_EQ(key.SetString(name, value), 0);
}

// Used to preset "InstallerResult", which decides whether the installer's own text is shown.
void SetRegistryDword(const std::string& name, uint32_t value) {
  Utils::RegistryKey key;
  ASSERT_EQ(key.Create(kVelkoraRegistryKey), 0);
  ASSERT_EQ(key.SetDword(name, value), 0);
}

// The "<absent>" default lets a comparison tell an unopenable key from an empty value; once the
// key opens, the result is whatever QueryString leaves in value.
std::string RegistryString(const std::string& name) {
  Utils::RegistryKey key;
  std::string value = "<absent>";
  if (key.Open(kVelkoraRegistryKey, Utils::RegistryAccess::kRead) == 0) {
    key.QueryString(name, value);
  }
  return value;
}

// The mode is set after writing so that the copy can be executed; the chmod result is asserted
// inside the helper only.
void CopyFile(const std::string& from, const std::string& to, mode_t mode) {
  WriteFile(to, ReadFile(from));
  ASSERT_EQ(chmod(to.c_str(), mode), 0);
}

// Matches substrings, not whole entries: for messages {"INFO:a b", "ERROR:b"} and part "b" the
// count is 2. Tests expect 1 for "logged exactly once" and 0 for "never logged".
int CountOf(const std::vector<std::string>& messages, const std::string& part) {
  int count = 0;
  for (const std::string& m : messages) count += m.find(part) != std::string::npos ? 1 : 0;
  return count;
}

// The log entries written after the first `mark` ones.
std::vector<std::string> Since(const std::vector<std::string>& messages, size_t mark) {
  // mark must not exceed messages.size(); every mark is an earlier size of the same growing
  // capture, so it stays in range.
  return std::vector<std::string>(messages.begin() + static_cast<std::ptrdiff_t>(mark),
                                  messages.end());
}

// Each test gets its own registry store and installation folder, a fake clock, a log capture, a
// window that records posts, a download folder and a folder for the argv log.
class InstallerLaunchTest : public ::testing::Test {
 protected:
  // Built once for the whole suite. trust_ reads pki_->root.cert while each fixture is
  // constructed, which works because gtest runs SetUpTestSuite before it creates the first fixture
  // object.
  static void SetUpTestSuite() {
    pki_ = new testing_support::TestPki(testing_support::MakeTestPki());
  }
  static void TearDownTestSuite() { delete pki_; }

  // -7 is a sentinel: a successful launch overwrites excuteVersionTime, so a failure test can
  // check that it still reads -7.
  void SetUp() override {
    Services::AttachWindow(&window_);
    Services::ReleaseMode = true;
    Services::excuteVersionTime = -7;  // "unchanged" shows as -7
    argvLog_ = logDir_.Join("argv.log");
    // The full installer appends its argv to this file on every run; its absence afterwards shows
    // that no run happened.
    setenv("VELKORA_FULL_INSTALLER_ARGV_LOG", argvLog_.c_str(), 1);
    // Without a forced result the full installer uses its default behaviour; a test sets this
    // variable to force an exit code.
    unsetenv("VELKORA_FULL_INSTALLER_RESULT");
    // The download folder holds the signed full installer and nothing else.
    installer_ = download_.Join("velkora-full-installer");
    // The file is signed after it is copied because CopyFile rewrites the whole file and would
    // drop an earlier signature.
    CopyFile(kFullInstaller, installer_, 0755);
    testing_support::SignFileForTest(installer_, pki_->signer);
  }
  // Detaching leaves Services without a pointer to this fixture's window. Clearing both variables
  // keeps a forced result from carrying over to the next test.
  void TearDown() override {
    Services::AttachWindow(nullptr);
    unsetenv("VELKORA_FULL_INSTALLER_ARGV_LOG");
    unsetenv("VELKORA_FULL_INSTALLER_RESULT");
  }

  // Each line of the argv log: the arguments one run of the full installer received.
  std::vector<std::vector<std::string>> Runs() const {
    // Each line is a JSON array with argv[0] first. For example,
    // ["/dl/velkora-full-installer","--uuid=ABC"] becomes {"/dl/velkora-full-installer",
    // "--uuid=ABC"}. A line that fails to parse records a failure and still adds an argv.
    std::vector<std::vector<std::string>> runs;
    // No log file means the full installer never started, so there are no runs.
    if (!testing_support::Exists(argvLog_)) return runs;
    std::istringstream lines(ReadFile(argvLog_));
    std::string line;
    while (std::getline(lines, line)) {
      Json::Value array;
      Json::CharReaderBuilder builder;
      std::string errors;
      std::istringstream in(line);
      EXPECT_TRUE(Json::parseFromStream(builder, in, &array, &errors)) << line;
      std::vector<std::string> argv;
      for (const Json::Value& arg : array) argv.push_back(arg.asString());
      runs.push_back(argv);
    }
    return runs;
  }

  // Keeps the stage of every WM_PROGRESS_STAGE post, in posting order; other messages are skipped.
  std::vector<int32_t> Stages() const {
    std::vector<int32_t> stages;
    for (const auto& p : window_.posted) {
      if (p.message == WM_PROGRESS_STAGE) stages.push_back(p.notice.stage);
    }
    return stages;
  }

  // Makes the installed program exist, which switches a "higher version" outcome from repairing
  // the registry to starting that program.
  void InstallBrowser() {
    std::filesystem::create_directories(GetInstallDir());
    CopyFile(kBrowser, GetInstallDir() + "/velkora", 0755);
  }

  static testing_support::TestPki* pki_;
  testing_support::ScopedPrivateHomes homes_;  // a store and an installation folder of its own
  testing_support::FakeClock clock_;
  testing_support::LogCapture log_;
  testing_support::RecordingWindow window_;
  testing_support::ScopedTempDir download_;
  testing_support::ScopedTempDir logDir_;
  // Trusts the suite's root only while this fixture lives; the root of a separately made PKI stays
  // untrusted.
  testing_support::ScopedTrustedRoot trust_{pki_->root.cert};
  std::string installer_;
  std::string argvLog_;
};

// Stays null until SetUpTestSuite runs.
testing_support::TestPki* InstallerLaunchTest::pki_ = nullptr;

// The three fixed switches always come first. An empty code, config path or URL is left out,
// --test appears only when release is false and sits before the URL, and a value containing a
// space or quote is wrapped in quotes.
TEST(InstallerCommandLineTest, SwitchesAppearInOrderWithQuotedValues) {
  struct Case {
    const char* label;
    std::string uuid, code, config;
    bool release;
    std::string url;
    std::string expected;
  };
  // Tracing the last case: the uuid A" --evil becomes --uuid="A\" --evil" with the inner quote
  // escaped, and x --test is quoted, so neither value turns into a switch.
  const std::vector<Case> cases = {
      {"switches 1-3 only", "ABC", "", "", true, "",
       " --verbose-logging --from-velkora-setup --uuid=ABC"},
      {"everything", "0123456789ABCDEF0123456789ABCDEF", "100.0.1.20", "/tmp/dl/config.ini", false,
       "https://cdn.example/Everything.exe",
       " --verbose-logging --from-velkora-setup --uuid=0123456789ABCDEF0123456789ABCDEF"
       " --distributor-code=100.0.1.20 --config-path=/tmp/dl/config.ini --test"
       " --everything-exe-url=https://cdn.example/Everything.exe"},
      {"config path with a space", "ABC", "", "/tmp/my dl/config.ini", true, "",
       " --verbose-logging --from-velkora-setup --uuid=ABC --config-path=\"/tmp/my "
       "dl/config.ini\""},
      {"values that try to add switches", "A\" --evil", "", "", true, "x --test",
       " --verbose-logging --from-velkora-setup --uuid=\"A\\\" --evil\""
       " --everything-exe-url=\"x --test\""},
  };
  // The label names the case that failed.
  for (const Case& c : cases) {
    EXPECT_EQ(BuildInstallerCommandLine(c.uuid, c.code, c.config, c.release, c.url), c.expected)
        << c.label;
  }
  // Split back as the process start does: every value stays inside its own switch.
  EXPECT_EQ(Utils::SplitCommandLine(BuildInstallerCommandLine("", "", "", true, "")),
            (std::vector<std::string>{"--verbose-logging", "--from-velkora-setup", "--uuid="}));
  // Splitting the quoted line returns the raw values, each inside its own switch, so no injected
  // "--test" or "--evil" argument appears.
  EXPECT_EQ(Utils::SplitCommandLine(cases.back().expected),
            (std::vector<std::string>{"--verbose-logging", "--from-velkora-setup",
                                      "--uuid=A\" --evil", "--everything-exe-url=x --test"}));
}

TEST(DistributorCodeTest, TheLeftmostGroupOfFourNumbers) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"VelkoraSetup", ""},
      {"", ""},
      {"VelkoraSetup_1.2.3.4", "1.2.3.4"},
      {"VelkoraSetup_100.0.1.20(1)", "100.0.1.20"},
      {"VelkoraSetup_1.2.3", ""},
      {"a12.34.56.78.9b", "12.34.56.78"},
      {"v1.2.3.4_5.6.7.8", "1.2.3.4"},
      {"x1.2.3.x4.5.6.7", "4.5.6.7"},
  };
  // Each pair is a name and the code expected from it; an empty code means none was found.
  for (const auto& [name, code] : cases) EXPECT_EQ(DistributorCodeFromName(name), code) << name;
  // This test program's own name carries no code.
  EXPECT_EQ(GetDistributorCode(), "");
}

TEST(HelpUrlTest, BaseByModeThenSystemVersionAndBitness) {
  // In release mode the URL is https on the help host; otherwise it is http on the test host at
  // port 81. comBit is 1 for 64-bit and 0 otherwise, and the values go in unencoded, with spaces
  // and parentheses kept.
  EXPECT_EQ(HelpUrlFor(true, "Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64", true),
            "https://" VELKORA_HELP_HOST
            "/help/?sourceType=2&comSystem=Debian GNU/Linux 12 (bookworm)"
            "&coreVer=6.1.0-18-amd64&comBit=1");
  EXPECT_EQ(HelpUrlFor(false, "Linux", "6.1", false),
            "http://" VELKORA_TEST_HELP_HOST
            ":81/help/?sourceType=2&comSystem=Linux&coreVer=6.1"
            "&comBit=0");

  // Test mode on this machine: the test help page with this system's name and version, and
  // "1" on a 64-bit machine.
  Services::ReleaseMode = false;
  // ReleaseMode is restored right after the call, before any assertion can return early from the
  // test.
  const std::string url = GetHelpUrl();
  Services::ReleaseMode = true;
  struct utsname machine {};
  ASSERT_EQ(uname(&machine), 0);
  // Only the "x86_64" machine name counts as 64-bit in this expectation.
  const std::string bits = std::string(machine.machine) == "x86_64" ? "1" : "0";
  std::string name, version;
  // The expected URL is built from the same Utils getters; a non-empty version guards against two
  // empty strings matching.
  Utils::GetOSFullName(name);
  Utils::GetOSVersion(version);
  EXPECT_FALSE(version.empty());
  EXPECT_EQ(url, "http://" VELKORA_TEST_HELP_HOST ":81/help/?sourceType=2&comSystem=" + name +
                     "&coreVer=" + version + "&comBit=" + bits);
}

TEST_F(InstallerLaunchTest, ExitCodeZeroInstallsAndRecordsTheVersion) {
  // A default run: the full installer exits 0, installs, and writes "pv".
  ExcuteVersion(installer_, "ABC", "", "");

  EXPECT_EQ(Runs(), (std::vector<std::vector<std::string>>{
                        {installer_, "--verbose-logging", "--from-velkora-setup", "--uuid=ABC"}}));
  // One status, 0, and two stages, installing then done; no error text is posted.
  EXPECT_EQ(window_.statusHistory, (std::vector<int32_t>{0}));
  EXPECT_EQ(Stages(), (std::vector<int32_t>{STAGE_INSTALLING, STAGE_INSTALL_DONE}));
  EXPECT_TRUE(window_.Texts(WM_ERROR_TEXT).empty());
  EXPECT_EQ(window_.version, kStandInVersion);
  // The fake clock moves only when slept on, so begin and end tick counts are equal and the
  // elapsed time is 0.
  EXPECT_EQ(Services::excuteVersionTime, 0);  // no time passes on the fake clock
  EXPECT_TRUE(clock_.Sleeps().empty());

  // What the full installer did.
  EXPECT_EQ(RegistryString("pv"), kStandInVersion);
  // The full installer's work: the program is copied into the installation folder and config.ini
  // holds JSON whose "guid" is the uuid that was passed.
  EXPECT_EQ(ReadFile(GetInstallDir() + "/velkora"), ReadFile(kBrowser));
  Json::Value config;
  std::istringstream in(ReadFile(GetInstallDir() + "/config.ini"));
  Json::CharReaderBuilder builder;
  std::string errors;
  ASSERT_TRUE(Json::parseFromStream(builder, in, &config, &errors)) << errors;
  EXPECT_EQ(config["guid"].asString(), "ABC");

  const auto messages = log_.Messages();
  // 1000000 is the fake clock's tick count at start; each timestamp line appears exactly once, on
  // the first attempt.
  EXPECT_EQ(CountOf(messages, "INFO:Timestamp ExcuteVersion begin 1000000"), 1);
  EXPECT_EQ(CountOf(messages, "INFO:ExcuteVersion for begin 1000000 at 1 times."), 1);
  EXPECT_EQ(CountOf(messages, "INFO:ExcuteVersion for end 1000000 consume:0"), 1);
  EXPECT_EQ(CountOf(messages, "INFO:Timestamp ExcuteVersion end 1000000 consume:0"), 1);
  // On success the clean-up path is never logged.
  EXPECT_EQ(CountOf(messages, "goto CLEAN_UP"), 0);
}

TEST_F(InstallerLaunchTest, OptionalSwitchesArriveAsSingleArguments) {
  // With ReleaseMode off, "--test" is added; the spaces in the config path and URL must survive a
  // real process start.
  Services::ReleaseMode = false;
  const std::string config = download_.path() + "/config dir with space/config.ini";
  ExcuteVersion(installer_, "0123456789ABCDEF0123456789ABCDEF", config,
                "https://cdn.example/a b/Everything.exe");
  // Each value reaches the installer as a single argv entry, with no quotes left in it.
  EXPECT_EQ(Runs(),
            (std::vector<std::vector<std::string>>{
                {installer_, "--verbose-logging", "--from-velkora-setup",
                 "--uuid=0123456789ABCDEF0123456789ABCDEF", "--config-path=" + config, "--test",
                 "--everything-exe-url=https://cdn.example/a b/Everything.exe"}}));
  EXPECT_EQ(window_.statusCode, 0);
}

TEST_F(InstallerLaunchTest, HigherVersionWithItsProgramPresentStartsThatProgram) {
  // A "pv" above the installer's version makes the full installer exit with 4.
  SetRegistryString("pv", "999.0.0.0");
  InstallBrowser();
  // Because the installed program exists, the launcher starts that program instead of rewriting
  // the registry, so there is only one run.
  ExcuteVersion(installer_, "ABC", "", "");

  EXPECT_EQ(Runs().size(), 1u);
  EXPECT_EQ(RegistryString("pv"), "999.0.0.0");  // no registry write
  EXPECT_EQ(window_.statusHistory, (std::vector<int32_t>{0}));
  EXPECT_EQ(window_.version, kStandInVersion);  // the installed program's version
  EXPECT_TRUE(window_.Texts(WM_ERROR_TEXT).empty());
  EXPECT_TRUE(window_.Texts(WM_STATUS_TEXT).empty());
  EXPECT_EQ(Stages(), (std::vector<int32_t>{STAGE_INSTALLING}));
  EXPECT_EQ(Services::excuteVersionTime, 0);
  EXPECT_TRUE(clock_.Sleeps().empty());
  const auto messages = log_.Messages();
  // The exact entry, including its newline, shows that the exit code 4 was logged.
  EXPECT_EQ(CountOf(messages, "ERROR:Failed to run exe:" + installer_ + ",error code:4\n"), 1);
  EXPECT_EQ(CountOf(messages, "INFO:succeed to open higher version exe."), 1);
  EXPECT_EQ(CountOf(messages, "set higher version's reg ret:"), 0);
  ASSERT_FALSE(messages.empty());
  // rfind(..., 0) == 0 means the last entry starts with this text: the clean-up path is logged
  // last, with iRet 0.
  EXPECT_EQ(messages.back().rfind("ERROR:goto CLEAN_UP iRet:0\n", 0), 0u) << messages.back();
}

TEST_F(InstallerLaunchTest, HigherVersionWithoutItsProgramIsRepairedAndInstalledAtOnce) {
  SetRegistryString("pv", "999.0.0.0");
  // The installed program is missing, so after the exit code 4 "pv" is rewritten and the installer
  // is run again at once, without a sleep, and installs.
  ExcuteVersion(installer_, "ABC", "", "");

  // Two runs: the first is refused with 4, the second installs after the repair.
  EXPECT_EQ(Runs().size(), 2u);  // refused with 4, then installed after the repair
  EXPECT_TRUE(clock_.Sleeps().empty());
  EXPECT_EQ(CountOf(log_.Messages(), "INFO:set higher version's reg ret:0"), 1);
  EXPECT_EQ(RegistryString("pv"), kStandInVersion);
  EXPECT_EQ(window_.statusHistory, (std::vector<int32_t>{0}));
  EXPECT_EQ(window_.version, kStandInVersion);
  EXPECT_TRUE(testing_support::Exists(GetInstallDir() + "/velkora"));
}

TEST_F(InstallerLaunchTest, HigherVersionReportedThreeTimesEndsWithTheRegistryAdvice) {
  SetRegistryString("pv", "999.0.0.0");
  // Every run exits with 4, so each repair is followed by another refusal.
  setenv("VELKORA_FULL_INSTALLER_RESULT", "4", 1);  // refuses whatever "pv" says
  ExcuteVersion(installer_, "ABC", "", "");

  // Three runs with a repair after each, which leaves "pv" at the value the repair writes.
  EXPECT_EQ(Runs().size(), 3u);
  EXPECT_TRUE(clock_.Sleeps().empty());
  EXPECT_EQ(RegistryString("pv"), "0.0.0.0");
  const auto messages = log_.Messages();
  EXPECT_EQ(CountOf(messages, "INFO:set higher version's reg ret:0"), 3);
  EXPECT_EQ(CountOf(messages, "ERROR:detect higher version, but exe path not exist. " +
                                  GetInstallDir() + "/velkora\n"),
            1);
  // The status is the last exit code, the advice text is posted once, no version is sent, and the
  // timing sentinel is left untouched.
  EXPECT_EQ(window_.statusCode, 4);
  EXPECT_EQ(window_.Texts(WM_ERROR_TEXT), (std::vector<std::string>{kTextAdvice}));
  EXPECT_EQ(window_.version, "");
  EXPECT_EQ(Services::excuteVersionTime, -7);
  EXPECT_EQ(CountOf(messages, "ERROR:goto CLEAN_UP iRet:4\n"), 1);
}

TEST_F(InstallerLaunchTest, HigherVersionWithoutAWritableKeyStopsAfterOneRun) {
  setenv("VELKORA_FULL_INSTALLER_RESULT", "4", 1);
  // With no key, and with a store whose "pv" value lacks its closing quote, the repair cannot
  // write "pv", so the launcher stops after the first refusal.
  const std::vector<std::pair<const char*, std::string>> stores = {
      {"no key", ""},
      {"damaged store", "[HKEY_CURRENT_USER\\Software\\Velkora]\n\"pv\"=\"999.0.0.0\n"},
  };
  for (const auto& [label, content] : stores) {
    SCOPED_TRACE(label);
    // The argv log is removed so that Runs() counts only this iteration.
    std::remove(argvLog_.c_str());
    if (!content.empty()) {
      std::filesystem::create_directories(
          std::filesystem::path(Utils::RegistryStorePath()).parent_path());
      WriteFile(Utils::RegistryStorePath(), content);
    }
    window_.posted.clear();
    ExcuteVersion(installer_, "ABC", "", "");
    EXPECT_EQ(Runs().size(), 1u);
    EXPECT_EQ(window_.statusCode, 4);
    EXPECT_EQ(window_.Texts(WM_ERROR_TEXT), (std::vector<std::string>{kTextAdvice}));
    // A store that cannot be read must be left byte for byte as it was.
    if (!content.empty()) {
      EXPECT_EQ(ReadFile(Utils::RegistryStorePath()), content);
    }
  }
  // No repair was attempted in either store, so its result line is never logged.
  EXPECT_EQ(CountOf(log_.Messages(), "set higher version's reg ret:"), 0);
}

// The status is always the exit code. The installer's text is shown only when "InstallerResult" is
// nonzero and "InstallerResultUIString" is non-empty; otherwise the generic error text is posted.
TEST_F(InstallerLaunchTest, FailingExitCodesShowTheInstallersTextOnlyWhenItSetOne) {
  struct Case {
    const char* label;
    const char* forced;  // VELKORA_FULL_INSTALLER_RESULT
    int presetResult;    // -1: no preset registry values
    const char* presetText;
    int32_t status;
    std::string text;
  };
  // A forced "code:text" makes the full installer exit with that code and leave that text; a bare
  // code leaves whatever values were preset.
  const std::vector<Case> cases = {
      {"text from the installer", "7:磁盘空间不足，请清理后重试", -1, "", 7,
       "磁盘空间不足，请清理后重试"},
      {"no result values", "9", -1, "", 9, kTextInstallerError},
      {"InstallerResult 0 with a text", "9", 0, "stale text", 9, kTextInstallerError},
      {"InstallerResult 1 with a text", "200", 1, "left by the installer", 200,
       "left by the installer"},
      {"InstallerResult 1 with an empty text", "3", 1, "", 3, kTextInstallerError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Removing the store gives every case an empty registry before it sets its own values.
    std::remove(Utils::RegistryStorePath().c_str());
    std::remove(argvLog_.c_str());
    window_.posted.clear();
    if (c.presetResult >= 0) {
      SetRegistryDword("InstallerResult", static_cast<uint32_t>(c.presetResult));
      SetRegistryString("InstallerResultUIString", c.presetText);
    }
    setenv("VELKORA_FULL_INSTALLER_RESULT", c.forced, 1);
    ExcuteVersion(installer_, "ABC", "", "");
    EXPECT_EQ(Runs().size(), 1u);
    EXPECT_EQ(window_.statusCode, c.status);
    EXPECT_EQ(window_.Texts(WM_ERROR_TEXT), (std::vector<std::string>{c.text}));
    EXPECT_EQ(Stages(), (std::vector<int32_t>{STAGE_INSTALLING}));
  }
  EXPECT_TRUE(clock_.Sleeps().empty());
  EXPECT_EQ(window_.version, "");
  EXPECT_EQ(Services::excuteVersionTime, -7);
}

// A start failure returns -1. Each retry waits 1000 ms longer than the one before, and a wait also
// follows the third failure, so the total elapsed time is 1000+2000+3000 = 6000 ms.
TEST_F(InstallerLaunchTest, AnInstallerThatCannotStartIsTriedThreeTimesWithGrowingWaits) {
  // Signed, but no program the kernel can start (it even gets the execute bit).
  testing_support::WriteFile(installer_, std::string(4096, '\x01'));
  testing_support::SignFileForTest(installer_, pki_->signer);
  struct Case {
    const char* label;
    bool presetText;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{{"no registry text", false, kTextInstallerError},
                                         {"registry text", true, "上次安装失败"}}) {
    SCOPED_TRACE(c.label);
    // The clock and the log keep growing across iterations, so each iteration compares only what
    // came after its marks.
    const size_t sleepMark = clock_.Sleeps().size();
    const size_t logMark = log_.Messages().size();
    const uint32_t start = clock_.TickCount();
    window_.posted.clear();
    // The second iteration presets a nonzero result with text, which is then posted in place of
    // the generic error text.
    if (c.presetText) {
      SetRegistryDword("InstallerResult", 1);
      SetRegistryString("InstallerResultUIString", c.text);
    }
    ExcuteVersion(installer_, "ABC", "", "");
    const std::vector<uint32_t> sleeps = clock_.Sleeps();
    EXPECT_EQ(std::vector<uint32_t>(sleeps.begin() + static_cast<std::ptrdiff_t>(sleepMark),
                                    sleeps.end()),
              (std::vector<uint32_t>{1000, 2000, 3000}));
    EXPECT_EQ(window_.statusCode, -1);
    EXPECT_EQ(window_.Texts(WM_ERROR_TEXT), (std::vector<std::string>{c.text}));
    const auto messages = Since(log_.Messages(), logMark);
    for (const char* wait : {"1000", "2000", "3000"}) {
      EXPECT_EQ(CountOf(messages, std::string("INFO:iRet == -1, try to ExecutExeAtNewProcess "
                                              "again. Sleep ") +
                                      wait),
                1);
    }
    // The third attempt starts after 1000+2000 ms, at start+3000.
    EXPECT_EQ(CountOf(messages, "INFO:ExcuteVersion for begin " + std::to_string(start + 3000) +
                                    " at 3 times."),
              1);
    EXPECT_EQ(CountOf(messages, "INFO:Timestamp ExcuteVersion end " + std::to_string(start + 6000) +
                                    " consume:6000"),
              1);
    EXPECT_EQ(CountOf(messages, "ERROR:goto CLEAN_UP iRet:-1\n"), 1);
  }
  // The process never started, so nothing was logged to argv.
  EXPECT_TRUE(Runs().empty());
  EXPECT_EQ(Services::excuteVersionTime, -7);
}

// Each check fails before any timestamp or stage is logged: an empty path or a failed signature
// check gives 1009, a missing file gives 1010, and a stop request leaves the status alone and
// posts no text.
TEST_F(InstallerLaunchTest, InstallerChecksStopTheRunBeforeAnythingStarts) {
  const std::string unsignedCopy = download_.Join("unsigned");
  CopyFile(kFullInstaller, unsignedCopy, 0755);
  std::string tampered = ReadFile(installer_);
  // XOR with 0x20 flips one bit a third of the way into the signed file, so the content no longer
  // matches its signature.
  tampered[tampered.size() / 3] = static_cast<char>(tampered[tampered.size() / 3] ^ 0x20);
  const std::string tamperedCopy = download_.Join("tampered");
  WriteFile(tamperedCopy, tampered);
  ASSERT_EQ(chmod(tamperedCopy.c_str(), 0755), 0);
  const std::string strangerCopy = download_.Join("stranger");
  CopyFile(kFullInstaller, strangerCopy, 0755);
  // This PKI's root is not trusted by trust_, so the chain check fails.
  const testing_support::TestPki stranger = testing_support::MakeTestPki("Stranger");
  testing_support::SignFileForTest(strangerCopy, stranger.signer);
  // Valid signatures, chained to the trusted root, by certificates that are not the vendor's.
  const std::string cn = Utils::VendorSignerCommonName();
  const std::string o = Utils::VendorSignerOrganization();
  // The certificate is issued from the trusted root, so the chain passes and only the vendor
  // checks can reject the file: both O and CN must match, and the key usage must include
  // digitalSignature.
  auto signedBy = [&](const std::string& name, const testing_support::SubjectEntries& subject,
                      const std::string& keyUsage) {
    const std::string path = download_.Join(name);
    CopyFile(kFullInstaller, path, 0755);
    testing_support::SignFileForTest(
        path, testing_support::IssueCodeSigner(pki_->root, subject, keyUsage));
    return path;
  };
  const std::string otherCn = signedBy("other-cn", {{"O", o}, {"CN", "Other Signing"}}, "");
  const std::string otherO = signedBy("other-o", {{"O", "Other Software"}, {"CN", cn}}, "");
  const std::string noO = signedBy("no-o", {{"CN", cn}}, "");
  const std::string encipherOnly =
      signedBy("encipher-only", testing_support::VendorSubject(), "critical,keyEncipherment");
  // Shared prefix of the vendor-mismatch reasons; the subject follows in "O = ..., CN = ..." form.
  const std::string notVendor = ",reason:the signer is not the vendor: subject ";

  struct Case {
    const char* label;
    std::string path;
    bool needExit;
    int32_t status;    // 55: unchanged
    std::string text;  // "" when nothing is posted
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"empty path", "", false, 1009, kTextCannotStart, "ERROR:The download file path is empty\n"},
      {"stop request", installer_, true, 55, "", "ERROR:exit thread\n"},
      {"missing file", download_.Join("absent"), false, 1010, "安装程序不存在，请尝试重新下载安装",
       "ERROR:The installer exe was not exist!\n"},
      {"unsigned", unsignedCopy, false, 1009, kTextCannotStart,
       "ERROR:The installer's code signature is not valid:" + unsignedCopy +
           ",reason:the file carries no appended signature\n"},
      {"tampered", tamperedCopy, false, 1009, kTextCannotStart,
       "ERROR:The installer's code signature is not valid:" + tamperedCopy +
           ",reason:the signature does not match the file's content"},
      {"untrusted signer", strangerCopy, false, 1009, kTextCannotStart,
       "ERROR:The installer's code signature is not valid:" + strangerCopy +
           ",reason:the signer certificate is not trusted: unable to get local issuer "
           "certificate\n"},
      {"other common name", otherCn, false, 1009, kTextCannotStart,
       "ERROR:The installer's code signature is not valid:" + otherCn + notVendor + "O = " + o +
           ", CN = Other Signing\n"},
      {"other organization", otherO, false, 1009, kTextCannotStart,
       "ERROR:The installer's code signature is not valid:" + otherO + notVendor +
           "O = Other Software, CN = " + cn + "\n"},
      {"no organization", noO, false, 1009, kTextCannotStart,
       "ERROR:The installer's code signature is not valid:" + noO + notVendor + "CN = " + cn +
           "\n"},
      {"key encipherment only", encipherOnly, false, 1009, kTextCannotStart,
       "ERROR:The installer's code signature is not valid:" + encipherOnly +
           ",reason:the signer certificate's key usage does not include digitalSignature\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const size_t logMark = log_.Messages().size();
    window_.posted.clear();
    // 55 is preset so that the test can see whether the launcher wrote a status; a stop request
    // must leave it unchanged.
    window_.statusCode = 55;
    window_.needExit = c.needExit;
    ExcuteVersion(c.path, "ABC", "", "");
    const auto messages = Since(log_.Messages(), logMark);
    EXPECT_EQ(window_.statusCode, c.status);
    const std::vector<std::string> expectedTexts =
        c.text.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.text};
    EXPECT_EQ(window_.Texts(WM_ERROR_TEXT), expectedTexts);
    EXPECT_TRUE(Stages().empty());
    // The whole log is printed on failure so that the entry actually written can be compared.
    EXPECT_EQ(CountOf(messages, c.logged), 1) << log_.Content();
    EXPECT_EQ(CountOf(messages, "Timestamp ExcuteVersion begin"), 0);
  }
  // None of them was ever started: the full installer logs every run it makes.
  EXPECT_FALSE(testing_support::Exists(argvLog_));
  EXPECT_FALSE(testing_support::Exists(GetInstallDir() + "/velkora"));
}

// GetInstallerResultUIString first logs its own name, then one entry per step. It stops after a
// zero "InstallerResult", returns text only for a nonzero result, cuts the text at the first zero
// byte, and keeps at most 1023 characters.
TEST_F(InstallerLaunchTest, ResultTextReadsAreLogged) {
  struct Case {
    const char* label;
    std::function<void()> prepare;
    std::string result;
    std::vector<std::string> logged;
  };
  // 1030 characters are written and only the first 1023 come back.
  const std::string longText = std::string(1030, 'x');
  const std::vector<Case> cases = {
      {"no key", [] {}, "", {"ERROR:Failed to open key:HKEY_CURRENT_USER\\Software\\Velkora\n"}},
      {"no InstallerResult",
       [] { SetRegistryString("pv", "1"); },
       "",
       {"ERROR:Failed to query value:InstallerResult\n"}},
      {"InstallerResult 0", [] { SetRegistryDword("InstallerResult", 0); }, "", {}},
      {"no text",
       [] { SetRegistryDword("InstallerResult", 2); },
       "",
       {"INFO:InstallerResult:2", "ERROR:Failed to query value:InstallerResultUIString\n"}},
      {"text",
       [] {
         SetRegistryDword("InstallerResult", 1);
         SetRegistryString("InstallerResultUIString", "请重启电脑");
       },
       "请重启电脑",
       {"INFO:InstallerResult:1", "INFO:InstallerResultUIString:请重启电脑"}},
      {"text with a zero byte",
       [] {
         SetRegistryDword("InstallerResult", 1);
         SetRegistryString("InstallerResultUIString", std::string("abc\0def", 7));
       },
       "abc",
       {"INFO:InstallerResult:1", "INFO:InstallerResultUIString:abc"}},
      {"text longer than the buffer",
       [&] {
         SetRegistryDword("InstallerResult", 1);
         SetRegistryString("InstallerResultUIString", longText);
       },
       std::string(1023, 'x'),
       {"INFO:InstallerResult:1", "INFO:InstallerResultUIString:" + std::string(1023, 'x')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Removing the store makes the "no key" case find no key; every other case creates the key
    // through its prepare step.
    std::remove(Utils::RegistryStorePath().c_str());
    c.prepare();
    const size_t logMark = log_.Messages().size();
    EXPECT_EQ(Services::GetInstallerResultUIString(), c.result);
    std::vector<std::string> expected = {"INFO:Services::GetInstallerResultUIString"};
    expected.insert(expected.end(), c.logged.begin(), c.logged.end());
    const auto messages = Since(log_.Messages(), logMark);
    // The entry count must match before the prefix check indexes messages[i].
    ASSERT_EQ(messages.size(), expected.size()) << log_.Content();
    for (size_t i = 0; i < expected.size(); ++i) {
      // Each entry must start with the expected text; a trailing newline or any extra text is
      // allowed.
      EXPECT_EQ(messages[i].rfind(expected[i], 0), 0u) << messages[i];
    }
  }
}

}  // namespace
