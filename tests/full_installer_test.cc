// The stand-in full installer as a process: the contract the launch step relies on.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "services/installer_launch.h"
#include "services/services.h"
#include "support/private_homes.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "utils/system/registry_store.h"
#include "utils/system/version_info.h"

namespace {

using testing_support::Exists;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::RunProcess;
using testing_support::WriteFile;

// SetUp copies these bytes into a fresh folder for each test, so every run uses its own copy of
// the built installer rather than the build output itself.
const std::string kBuiltInstaller = std::string(VELKORA_BIN_DIR) + "/velkora-full-installer";
const std::string kBuiltBrowser = std::string(VELKORA_BIN_DIR) + "/velkora";
// The version that both the installed browser and the installer must report; the version cases in
// AHigherRecordedVersionRefusesWithFour are ordered against it.
const char kVersion[] = "120.0.6099.5";

// A parse failure records a non-fatal failure that shows the text, and the test carries on with
// the value as the parser left it.
Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << text;
  return value;
}

class FullInstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The installer alone in a fresh folder, as after a download.
    installer_ = download_.Join("velkora-full-installer");
    WriteFile(installer_, ReadFile(kBuiltInstaller));
    // Without the execute bits, RunProcess could not start the copy. An ASSERT failure here ends
    // SetUp, and gtest then skips the test body.
    ASSERT_EQ(chmod(installer_.c_str(), 0755), 0);
  }

  // argv[0] is the copied installer's path. The two hook variables are always listed by bare name
  // first, and the caller's NAME=VALUE entries follow them.
  ProcessResult Run(const std::vector<std::string>& args,
                    const std::vector<std::string>& environment = {}) {
    std::vector<std::string> argv = {installer_};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = {"VELKORA_FULL_INSTALLER_RESULT",
                                    "VELKORA_FULL_INSTALLER_ARGV_LOG"};
    env.insert(env.end(), environment.begin(), environment.end());
    return RunProcess(argv, env);
  }

  // The lookup order matters. It returns "<no key>" when the key cannot be opened for reading, the
  // number as decimal text when a DWORD query succeeds, and otherwise the string value, or
  // "<absent>" if that query leaves the text untouched.
  std::string Value(const std::string& name) {
    Utils::RegistryKey key;
    std::string text = "<absent>";
    if (key.Open(kVelkoraRegistryKey, Utils::RegistryAccess::kRead) != 0) return "<no key>";
    uint32_t number = 0;
    if (key.QueryDword(name, number) == 0) return std::to_string(number);
    key.QueryString(name, text);
    return text;
  }

  // Being a void helper, a failed ASSERT here returns only from SetPv, and the calling test goes
  // on to run the installer.
  void SetPv(const std::string& version) {
    Utils::RegistryKey key;
    ASSERT_EQ(key.Create(kVelkoraRegistryKey), 0);
    ASSERT_EQ(key.SetString("pv", version), 0);
  }

  std::string Browser() const { return GetInstallDir() + "/velkora"; }

  testing_support::ScopedPrivateHomes homes_;  // a store and an installation folder of its own
  testing_support::ScopedTempDir download_;
  testing_support::ScopedTempDir scratch_;
  std::string installer_;
};

// From an empty installation folder, the browser must be byte-identical to the built one, and the
// --version output must end with a newline. Both files must carry kVersion, the config guid must
// come from --uuid, and pv and InstallerResult must be recorded.
TEST_F(FullInstallerTest, InstallsTheBrowserItCarriesFromAnEmptyFolder) {
  const ProcessResult run = Run({"--verbose-logging", "--from-velkora-setup", "--uuid=ABC"});
  ASSERT_EQ(run.exitCode, 0) << run.output;

  ASSERT_TRUE(Exists(Browser()));
  EXPECT_EQ(ReadFile(Browser()), ReadFile(kBuiltBrowser));
  const ProcessResult version = RunProcess({Browser(), "--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.output, std::string(kVersion) + "\n");
  std::string productVersion;
  EXPECT_TRUE(Utils::GetProductVersion(Browser(), productVersion));
  EXPECT_EQ(productVersion, kVersion);
  EXPECT_TRUE(Utils::GetProductVersion(installer_, productVersion));
  EXPECT_EQ(productVersion, kVersion);

  EXPECT_EQ(ParseJson(ReadFile(GetInstallDir() + "/config.ini"))["guid"].asString(), "ABC");
  EXPECT_EQ(Value("pv"), kVersion);
  EXPECT_EQ(Value("InstallerResult"), "0");
  // Nothing was written beside the installer.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(download_.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// The installer merges into an existing config: "channel" survives, and only "guid" is replaced.
TEST_F(FullInstallerTest, AnExistingConfigKeepsItsOtherMembers) {
  std::filesystem::create_directories(GetInstallDir());
  WriteFile(GetInstallDir() + "/config.ini", "{\"guid\":\"OLD\",\"channel\":\"beta\"}");
  ASSERT_EQ(Run({"--uuid=NEW"}).exitCode, 0);
  Json::Value config = ParseJson(ReadFile(GetInstallDir() + "/config.ini"));
  EXPECT_EQ(config["guid"].asString(), "NEW");
  EXPECT_EQ(config["channel"].asString(), "beta");

  ASSERT_EQ(Run({"--verbose-logging"}).exitCode, 0);  // no --uuid=: the identifier stays
  EXPECT_EQ(ParseJson(ReadFile(GetInstallDir() + "/config.ini"))["guid"].asString(), "NEW");
}

TEST_F(FullInstallerTest, AHigherRecordedVersionRefusesWithFour) {
  // Versions compare component by component, so "120.0.6100" beats "120.0.6099.5" at the third
  // part despite being shorter. An extra trailing component also counts as higher. Equal, lower,
  // unparsable and empty records all install.
  const std::vector<std::pair<std::string, int>> cases = {
      {"999.0.0.0", 4},      {"120.0.6099.6", 4},
      {"120.0.6100", 4},     {"121", 4},
      {"120.0.6099.5.1", 4}, {"120.0.6099.5", 0},
      {"120.0.6099.4", 0},   {"0.0.0.0", 0},
      {"not a version", 0},  {"", 0},
  };
  for (const auto& [recorded, code] : cases) {
    SCOPED_TRACE(recorded);
    // Clearing the folder each time makes Exists(Browser()) reflect only this run.
    std::filesystem::remove_all(GetInstallDir());
    SetPv(recorded);
    const ProcessResult run = Run({"--uuid=ABC"});
    EXPECT_EQ(run.exitCode, code) << run.output;
    EXPECT_EQ(Exists(Browser()), code == 0);
    // A refusal leaves the recorded pv as it was, and an install overwrites it with kVersion.
    EXPECT_EQ(Value("pv"), code == 0 ? std::string(kVersion) : recorded);
  }
  // Also when the browser program is there.
  ASSERT_TRUE(Exists(Browser()));
  // The last case installed, so the browser exists here; a marker in its place shows that a
  // refusal does not replace the program.
  WriteFile(Browser(), "old program");
  SetPv("999.0.0.0");
  EXPECT_EQ(Run({"--uuid=ABC"}).exitCode, 4);
  EXPECT_EQ(ReadFile(Browser()), "old program");
}

TEST_F(FullInstallerTest, TheResultVariableForcesTheExitAndTheText) {
  struct Case {
    std::string value;
    int exitCode;
    std::string result;  // "InstallerResult" afterwards
    std::string text;    // "InstallerResultUIString" afterwards
  };
  // CODE:TEXT with a code from 0 to 255 exits with that code, sets InstallerResult to 1 and stores
  // the text after the first colon, so "0:a:b" gives "a:b". A bare valid code only exits. Anything
  // else exits 64 and writes nothing.
  const std::vector<Case> cases = {
      {"7:磁盘空间不足", 7, "1", "磁盘空间不足"},
      {"0:a:b", 0, "1", "a:b"},
      {"255:", 255, "1", ""},
      {"9", 9, "<no key>", "<no key>"},
      {"abc", 64, "<no key>", "<no key>"},
      {"256", 64, "<no key>", "<no key>"},
      {"-1", 64, "<no key>", "<no key>"},
      {":text", 64, "<no key>", "<no key>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Deleting the store before each run means "<no key>" proves that this run wrote nothing.
    std::remove(Utils::RegistryStorePath().c_str());
    const ProcessResult run = Run({"--uuid=ABC"}, {"VELKORA_FULL_INSTALLER_RESULT=" + c.value});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_EQ(Value("InstallerResult"), c.result);
    EXPECT_EQ(Value("InstallerResultUIString"), c.text);
    EXPECT_FALSE(Exists(Browser()));
  }
}

TEST_F(FullInstallerTest, TheArgvLogGetsOneJsonArrayPerRun) {
  const std::string log = scratch_.Join("argv.log");
  // Spaces, quotes and backslashes must survive the JSON round trip unchanged.
  const std::vector<std::string> first = {"--uuid=A B", "--config-path=/x \"y\"\\z", "--test"};
  ASSERT_EQ(Run(first, {"VELKORA_FULL_INSTALLER_ARGV_LOG=" + log}).exitCode, 0);
  // A run with no arguments and a forced exit of 3 still appends its own line.
  ASSERT_EQ(Run({}, {"VELKORA_FULL_INSTALLER_ARGV_LOG=" + log, "VELKORA_FULL_INSTALLER_RESULT=3"})
                .exitCode,
            3);
  std::istringstream lines(ReadFile(log));
  std::vector<Json::Value> runs;
  std::string line;
  while (std::getline(lines, line)) runs.push_back(ParseJson(line));
  ASSERT_EQ(runs.size(), 2u);
  ASSERT_EQ(runs[0].size(), 4u);
  EXPECT_EQ(runs[0][0].asString(), installer_);
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(runs[0][static_cast<int>(i + 1)].asString(), first[i]);
  }
  // Only argv[0], the installer path, was logged for the second run.
  ASSERT_EQ(runs[1].size(), 1u);
}

TEST_F(FullInstallerTest, StoreTroubleIsLoggedToItsOwnLogAndAFifoStoreCannotHangIt) {
  struct Case {
    const char* label;
    std::function<void(const std::string&)> plant;  // at the store's path
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"damaged store", [](const std::string& store) { WriteFile(store, "not a store\n"); },
       "OUT:ERROR:The registry store is damaged:"},
      {"FIFO as the store",
       [](const std::string& store) { ASSERT_EQ(mkfifo(store.c_str(), 0600), 0); },
       "OUT:ERROR:The registry store is not a regular file of a sane size:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing_support::ScopedTempDir tmp;
    // The store path is removed before each case and again afterwards, so a planted store never
    // reaches later cases.
    const std::string store = Utils::RegistryStorePath();
    std::filesystem::create_directories(std::filesystem::path(store).parent_path());
    std::remove(store.c_str());
    c.plant(store);
    const std::string installerLog = tmp.Join("velkora_installer.log");
    // The installer's shared log must stay byte for byte, and no "_old" rotation of it may appear.
    WriteFile(installerLog, "the installer's log\n");

    // Bounded by the child's own deadline: a hang shows as timeout's 124, not as a stuck test.
    const ProcessResult run =
        RunProcess({"/usr/bin/timeout", "-s", "KILL", "30", installer_, "--uuid=ABC"},
                   {"TMP=" + tmp.path(), "TMPDIR=" + tmp.path(), "VELKORA_FULL_INSTALLER_RESULT",
                    "VELKORA_FULL_INSTALLER_ARGV_LOG"});
    // Either kind of damaged store makes the installer exit with 1, not hang or install.
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(ReadFile(installerLog), "the installer's log\n");
    EXPECT_FALSE(Exists(tmp.Join("velkora_installer_old.log")));
    const std::string ownLog = tmp.Join("velkora_full_installer.log");
    // A missing own log reads as empty, so the find below fails and prints what was there.
    const std::string own = Exists(ownLog) ? ReadFile(ownLog) : "";
    EXPECT_NE(own.find(c.logged), std::string::npos) << own;
    std::remove(store.c_str());
  }
}

TEST_F(FullInstallerTest, HelpDescribesTheContractAndTheHooks) {
  const ProcessResult help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // Each fragment must appear somewhere in the help text; their order is not checked.
  for (const char* part :
       {"VELKORA_FULL_INSTALLER_RESULT=CODE or CODE:TEXT", "VELKORA_FULL_INSTALLER_ARGV_LOG=FILE",
        "exits 4", "config.ini", "--uuid=ID"}) {
    EXPECT_NE(help.output.find(part), std::string::npos) << part;
  }
  // --help must not install anything.
  EXPECT_FALSE(Exists(Browser()));
}

}  // namespace
