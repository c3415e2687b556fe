// The log in a temporary folder that other local users can write: whatever they leave under the
// log's names is never followed, written, moved or read, and the entries still reach a private
// file of ours.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/log_capture.h"
#include "support/planted_files.h"
#include "support/temp_dir.h"
#include "utils/log/log.h"

namespace {

using testing_support::DescribePath;
using testing_support::Exists;
using testing_support::ReadFile;
using testing_support::ScopedTempDir;
using testing_support::WriteFile;

// lstat describes a link itself rather than its target. A missing path gives 0, which never equals
// an expected mode.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

TEST(LogSharedFolder, PlantedLogNamesAreLeftAloneAndEntriesGoToAPrivateFolder) {
  for (const char* name : {"velkora_installer.log", "velkora_installer_old.log"}) {
    // Every planted kind from PlantedCases is tried under both log names, each pointing at a file
    // in a separate folder.
    for (const testing_support::PlantedCase& c : testing_support::PlantedCases()) {
      SCOPED_TRACE(std::string(name) + ": " + c.label);
      ScopedTempDir shared, home;
      const std::string victim = home.Join("victim");
      WriteFile(victim, "the victim's own file\n");
      const std::string planted = shared.Join(name);
      // Plant returns false for kinds it cannot make without root, and those cases are skipped.
      if (!testing_support::Plant(c.kind, planted, victim)) continue;  // needs root
      // The planted object is described before logging and must be described the same way
      // afterwards, so it was neither moved nor replaced.
      const std::string plantedBefore = DescribePath(planted);

      ResetLogForTesting(shared.path());
      EXPECT_EQ(LogMessage(LOG_LEVEL_INFO, "f", "s", 1, {"first entry"}), 0);
      EXPECT_EQ(LogMessage(LOG_LEVEL_ERROR, "f", "s", 2, {"second entry"}), 0);

      EXPECT_EQ(ReadFile(victim), "the victim's own file\n");
      EXPECT_EQ(DescribePath(planted), plantedBefore);
      // The fallback is a subfolder of the shared folder named after the effective user id. It
      // must be a real folder with mode 0700 holding a regular file with mode 0600.
      const std::string privateDir = shared.Join("velkora-" + std::to_string(geteuid()));
      const std::string privateLog = privateDir + "/velkora_installer.log";
      EXPECT_EQ(LogCurrentFilePath(), privateLog);
      EXPECT_EQ(LogOldFilePath(), privateDir + "/velkora_installer_old.log");
      EXPECT_EQ(ModeOf(privateDir), static_cast<mode_t>(S_IFDIR | 0700));
      EXPECT_EQ(ModeOf(privateLog), static_cast<mode_t>(S_IFREG | 0600));
      const std::string content = Exists(privateLog) ? ReadFile(privateLog) : "";
      EXPECT_NE(content.find("OUT:INFO:first entry\n"), std::string::npos) << content;
      EXPECT_NE(content.find("OUT:ERROR:second entry\n"), std::string::npos) << content;
      ResetLogForTesting(home.path());  // nothing may log into the folders as they go
    }
  }
  testing_support::LogCapture restore;
}

TEST(LogSharedFolder, ANamePlantedDuringTheRunMovesTheRestOfTheRunToThePrivateFolder) {
  ScopedTempDir shared, home;
  const std::string victim = home.Join("victim");
  WriteFile(victim, "the victim's own file\n");
  ResetLogForTesting(shared.path());
  ASSERT_EQ(LogMessage(LOG_LEVEL_INFO, "f", "s", 1, {"in the shared log"}), 0);
  EXPECT_EQ(LogCurrentFilePath(), shared.Join("velkora_installer.log"));
  // The log is removed (an accepted report deletes it) and a link takes its name.
  ASSERT_EQ(unlink(shared.Join("velkora_installer.log").c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), shared.Join("velkora_installer.log").c_str()), 0);

  // The next entry must not write through the link: the victim keeps its contents, and the current
  // path switches to the private folder for the rest of the run.
  EXPECT_EQ(LogMessage(LOG_LEVEL_INFO, "f", "s", 2, {"after the link"}), 0);
  EXPECT_EQ(ReadFile(victim), "the victim's own file\n");
  const std::string privateLog =
      shared.Join("velkora-" + std::to_string(geteuid()) + "/velkora_installer.log");
  EXPECT_EQ(LogCurrentFilePath(), privateLog);
  EXPECT_NE(ReadFile(privateLog).find("OUT:INFO:after the link\n"), std::string::npos);
  ResetLogForTesting(home.path());
  testing_support::LogCapture restore;
}

TEST(LogSharedFolder, APrivateFolderTakenByAnotherUserIsNotUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to make";
  ScopedTempDir shared;
  // The dangling link at the log name forces the fallback to the private folder.
  ASSERT_EQ(symlink("/nonexistent", shared.Join("velkora_installer.log").c_str()), 0);
  const std::string privateDir = shared.Join("velkora-" + std::to_string(geteuid()));
  // The private folder is made to belong to uid 65534 and be writable by everyone. The logger must
  // refuse it, returning -2, creating no file and leaving its mode at 0777.
  ASSERT_EQ(mkdir(privateDir.c_str(), 0700), 0);
  ASSERT_EQ(chown(privateDir.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(privateDir.c_str(), 0777), 0);
  ResetLogForTesting(shared.path());
  EXPECT_EQ(LogMessage(LOG_LEVEL_INFO, "f", "s", 1, {"nowhere to go"}), -2);
  EXPECT_FALSE(Exists(privateDir + "/velkora_installer.log"));
  EXPECT_EQ(ModeOf(privateDir), static_cast<mode_t>(S_IFDIR | 0777));
  testing_support::LogCapture restore;
}

TEST(LogSharedFolder, AnotherFileNameKeepsItsOwnLogAndOldLog) {
  ScopedTempDir shared;
  WriteFile(shared.Join("velkora_installer.log"), "the installer's log\n");
  WriteFile(shared.Join("velkora_full_installer.log"), "previous run\n");
  ResetLogForTesting(shared.path());
  // LogUseFileName derives the old name by inserting "_old" before the extension.
  LogUseFileName("velkora_full_installer.log");
  EXPECT_EQ(g_strLogFile, shared.Join("velkora_full_installer.log"));
  EXPECT_EQ(g_strOldLogFile, shared.Join("velkora_full_installer_old.log"));
  // The first entry rotates only this name's previous log to its own old name. The other log file
  // keeps its contents.
  ASSERT_EQ(LogMessage(LOG_LEVEL_ERROR, "f", "s", 1, {"own entry"}), 0);
  EXPECT_EQ(ReadFile(shared.Join("velkora_installer.log")), "the installer's log\n");
  EXPECT_EQ(ReadFile(shared.Join("velkora_full_installer_old.log")), "previous run\n");
  EXPECT_NE(ReadFile(shared.Join("velkora_full_installer.log")).find("OUT:ERROR:own entry\n"),
            std::string::npos);
  testing_support::LogCapture restore;
}

TEST(LogSharedFolder, TheDesktopCopyIsNotWrittenThroughALink) {
  testing_support::LogCapture log;
  ScopedTempDir desktop, home;
  const std::string victim = home.Join("victim");
  WriteFile(victim, "the victim's own file\n");
  // The desktop copy's name is a link to another file. The error entry still reaches the main log,
  // but the linked file stays unchanged.
  ASSERT_EQ(symlink(victim.c_str(), desktop.Join("velkoraDesktopError.log").c_str()), 0);
  LogEnableDesktopCopy(desktop.Join("velkoraDesktopError.log"));
  EXPECT_EQ(LogMessage(LOG_LEVEL_ERROR, "f", "s", 1, {"error entry"}), 0);
  EXPECT_EQ(ReadFile(victim), "the victim's own file\n");
  EXPECT_TRUE(log.Contains("OUT:ERROR:error entry\n"));
}

}  // namespace
