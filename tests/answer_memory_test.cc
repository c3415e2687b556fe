// What a hostile answer costs a fresh process that sends one request the installer's way
// (tests/helpers/answer_probe.cc): its peak memory and the log it leaves behind.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>

#include "support/hostile_server.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::HostileServer;
using testing_support::Hostility;

const std::string kProbe = std::string(VELKORA_BIN_DIR) + "/velkora_answer_probe";
constexpr long kMaxRssKiB = 64 * 1024;
constexpr size_t kMaxLogBytes = 1024 * 1024;

// The largest peak resident size of the children waited for so far, in KiB.
long ChildrenPeakRssKiB() {
  struct rusage usage {};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;
}

TEST(AnswerMemory, HostileAnswersLeaveTheProcessSmallAndItsLogShort) {
  struct Case {
    const char* name;
    Hostility hostility;
    const char* mode;
    const char* output;  // the probe's result
  };
  const Case cases[] = {
      // The edition request turns an unreadable answer into 1013 (the POST failed).
      {"100 MB answer", Hostility::kHugeBody, "edition", "1013\n"},
      {"2 GiB gzip bomb", Hostility::kGzipBomb, "edition", "1013\n"},
      {"2 GiB of header lines", Hostility::kHeaderFlood, "edition", "1013\n"},
      {"2 GiB of header lines, download", Hostility::kHeaderFlood, "download", "4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::ScopedTempDir tmp;
    HostileServer server(c.hostility);
    const testing_support::ProcessResult run =
        testing_support::RunProcess({kProbe, c.mode, server.Url("/browser/c/boostrap/getEdition")},
                                    {"TMP=" + tmp.path(), "TMPDIR=" + tmp.path()});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, c.output);
    EXPECT_LT(ChildrenPeakRssKiB(), kMaxRssKiB);
    const std::string log = testing_support::ReadFile(tmp.Join("velkora_installer.log"));
    EXPECT_FALSE(log.empty());
    EXPECT_LT(log.size(), kMaxLogBytes);
    std::printf("[ memory ] %s: peak RSS so far %ld KiB, log %zu bytes\n", c.name,
                ChildrenPeakRssKiB(), log.size());
  }
}

}  // namespace
