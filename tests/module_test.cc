#include "utils/system/module.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/child_report.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "utils/system/process.h"

namespace {

using testing_support::Exists;

bool IsFolder(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string RealPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  std::string result = resolved != nullptr ? resolved : "";
  free(resolved);
  return result;
}

TEST(CreateDirectories, CreatesEveryMissingFolderOfTheChain) {
  testing_support::LogCapture log;
  testing_support::ScopedTempDir dir;
  Utils::CreateDirectories(dir.Join("a/b/c"));
  for (const char* folder : {"a", "a/b", "a/b/c"})
    EXPECT_TRUE(IsFolder(dir.Join(folder))) << folder;

  // Existing folders are fine; a trailing separator and doubled ones change nothing.
  Utils::CreateDirectories(dir.Join("a/b//d/"));
  EXPECT_TRUE(IsFolder(dir.Join("a/b/d")));
  EXPECT_TRUE(IsFolder(dir.Join("a/b/c")));
  EXPECT_TRUE(log.Messages().empty());  // a silent operation
}

TEST(CreateDirectories, StopsQuietlyWhereAFolderCannotBeMade) {
  testing_support::ScopedTempDir dir;
  testing_support::WriteFile(dir.Join("file"), "x");
  Utils::CreateDirectories(dir.Join("file/sub/deeper"));
  EXPECT_FALSE(Exists(dir.Join("file/sub")));

  // A relative path names no place: nothing is created in the current folder.
  char* previous = getcwd(nullptr, 0);
  ASSERT_NE(previous, nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  Utils::CreateDirectories("relative/x");
  EXPECT_FALSE(Exists(dir.Join("relative")));
  EXPECT_EQ(chdir(previous), 0);
  free(previous);
}

TEST(ModulePath, IsTheRunningExecutable) {
  const std::string self = RealPath(std::string(VELKORA_BIN_DIR) + "/module_test");
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(Utils::GetModulePath(), self);
  EXPECT_EQ(Utils::GetModuleName(true), "module_test");
  EXPECT_EQ(Utils::GetModuleName(false), "module_test");
}

// Copies of a probe program under other names report what they learn about themselves.
TEST(ModuleName, CutsTheExtensionAtTheLastDotOnly) {
  testing_support::LogCapture log;
  testing_support::ScopedTempDir dir;
  const std::string folder = dir.Join("with.dot in folder");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  struct Case {
    std::string file, name, stem;
  };
  const Case cases[] = {
      {"VelkoraSetup_1.2.3.4.run", "VelkoraSetup_1.2.3.4.run", "VelkoraSetup_1.2.3.4"},
      {"two.dots.run", "two.dots.run", "two.dots"},
      {"nodot", "nodot", "nodot"},  // the dot in the folder's name does not count
      {"VelkoraSetup.run", "VelkoraSetup.run", "VelkoraSetup"},
  };
  for (const Case& c : cases) {
    const std::string program = folder + "/" + c.file;
    const std::string reportPath = dir.Join(c.file + ".jsonl");
    testing_support::CopyExecutable(testing_support::ModuleProbePath(), program);
    testing_support::ScopedEnv reportTo("VELKORA_CHILD_REPORT", reportPath);
    ASSERT_EQ(Utils::ExecutExeAtNewProcess(program, ""), 0) << c.file;

    testing_support::ChildReport report;
    ASSERT_TRUE(testing_support::ReadChildReport(reportPath, report)) << c.file;
    EXPECT_EQ(report.values["path"], RealPath(program)) << c.file;
    EXPECT_EQ(report.values["name"], c.name);
    EXPECT_EQ(report.values["stem"], c.stem);
    // The copy carries the probe's version block, so it knows its own version.
    EXPECT_EQ(report.values["version"], VELKORA_PROBE_PRODUCT_VERSION) << c.file;
  }
}

}  // namespace
