// Download of a 256 MiB file from the local service: Utils::HttpDownload against curl, over
// HTTP and HTTPS, each in its own process so that wall time and peak RSS are its own.
//
//   build/bin/http_download_bench [--size-mib N] [--rounds N]
//
// Targets: median wall time within 1.15 x curl's, peak RSS of the download below 32 MiB.
// Exit status 0 when both are met, 1 when not, 2 when a transfer failed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/local_service.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "utils/http/http.h"
#include "utils/log/log.h"

// The inherited environment, copied behind the extra entries of each child.
extern char** environ;

namespace {

// One child's result; exitCode stays -1 when the child did not start.
struct Run {
  double seconds = 0;
  long peakRssKib = 0;
  int exitCode = -1;
};

// Starts `argv` and waits for it; wall time and the child's own peak RSS.
Run Measure(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
  // posix_spawnp wants mutable char pointers ending in a null; they point into `args`, which lives
  // until Measure returns.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The extra entries come before the inherited ones, so a name given in `env` appears ahead of
  // the inherited entry of that name.
  std::vector<std::string> environment(env);
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output goes to /dev/null so that only this bench's table reaches the
  // terminal.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  Run run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  // On a failed start the run keeps seconds 0 and exitCode -1.
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) return run;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  struct rusage usage {};
  // wait4 fills in the child's own rusage, so ru_maxrss (kilobytes on Linux) is its peak, not this
  // process's.
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakRssKib = usage.ru_maxrss;
  // A killed child reports 128 + signal, e.g. 137 for SIGKILL (9).
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

long FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

// The child side: one download, exit status 0 on success.
int DownloadChild(const std::string& url, const std::string& folder) {
  // `folder` ends in "/", so the log lands inside it.
  ResetLogForTesting(folder + "log");  // keep the bench's log out of the user's temp folder
  std::string name, error;
  // Any nonzero result counts as a failure and becomes exit status 1.
  const int result = Utils::HttpDownload(-1, url, "", nullptr, folder, name, error);
  if (result != 0) std::fprintf(stderr, "download failed: %d %s\n", result, error.c_str());
  return result == 0 ? 0 : 1;
}

void MakeFile(const std::string& path, size_t mib) {
  std::vector<char> block(1 << 20);
  // A fixed seed: the same bytes on every run.
  uint64_t state = 88172645463325252ull;
  FILE* out = std::fopen(path.c_str(), "wb");
  for (size_t i = 0; i < mib; ++i) {
    for (char& c : block) {  // incompressible
      // One xorshift step per byte; the state's low byte is written.
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      c = static_cast<char>(state);
    }
    std::fwrite(block.data(), 1, block.size(), out);
  }
  std::fclose(out);
}

struct Summary {
  double best = 0;
  double median = 0;
  long peakRssKib = 0;
};

// Prints one client's rounds and returns best and median wall time and the largest peak RSS.
Summary Summarize(const char* client, const std::vector<Run>& runs) {
  std::vector<double> times;
  Summary summary;
  std::printf("%-14s", client);
  for (const Run& run : runs) {
    std::printf(" %.3f", run.seconds);
    times.push_back(run.seconds);
    // The reported peak is the largest over the rounds, not a mean.
    summary.peakRssKib = std::max(summary.peakRssKib, run.peakRssKib);
  }
  std::sort(times.begin(), times.end());
  // The times are sorted, so front is the best and the middle index the median: with 5 rounds,
  // index 2.
  summary.best = times.front();
  summary.median = times[times.size() / 2];
  std::printf(";  best %.3f, median %.3f;  peak RSS %.1f MiB\n", summary.best, summary.median,
              summary.peakRssKib / 1024.0);
  return summary;
}

std::string LoadAverage() {
  std::string text = testing_support::ReadFile("/proc/loadavg");
  // Cuts before the third space: "0.52 0.61 0.70 1/345 1234" gives "0.52 0.61 0.70", the 1, 5 and
  // 15 minute averages.
  return text.substr(0, text.find(' ', text.find(' ', text.find(' ') + 1) + 1));
}

}  // namespace

int main(int argc, char** argv) {
  // Child mode: the bench starts itself with these three arguments for each of its own downloads.
  if (argc == 4 && std::string(argv[1]) == "--download-child") {
    return DownloadChild(argv[2], argv[3]);
  }
  size_t sizeMib = 256;
  int rounds = 5;
  // Options come in pairs; a last word without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--size-mib") sizeMib = std::strtoul(argv[i + 1], nullptr, 10);
    if (std::string(argv[i]) == "--rounds") rounds = std::atoi(argv[i + 1]);
  }

  testing_support::ScopedTempDir files, work;
  MakeFile(files.Join("big.bin"), sizeMib);
  // Bytes expected from each transfer: 256 MiB is 268435456.
  const long expected = static_cast<long>(sizeMib) << 20;
  testing_support::TestCa ca;
  const std::string self = "/proc/self/exe";
  char selfPath[4096] = {};
  // readlink adds no terminating null; the zeroed buffer and the size less one leave one. The
  // resolved path lets each child run this same binary.
  const ssize_t n = readlink(self.c_str(), selfPath, sizeof selfPath - 1);
  if (n <= 0) return 2;

  std::printf("file: %zu MiB, %d rounds of curl and Utils::HttpDownload (alternating order)\n",
              sizeMib, rounds);
  std::printf("load average at start: %s\n", LoadAverage().c_str());
  bool allMet = true;
  // Plain HTTP first, then HTTPS with a certificate from the test CA; each pass starts its own
  // service.
  for (const bool tls : {false, true}) {
    testing_support::LocalServiceOptions options;
    options.filesDir = files.path();
    if (tls) {
      options.tls = ca.IssueLocalhost();
      options.caFile = ca.caFile();
    }
    testing_support::LocalService service(options);
    if (!service.running()) {
      std::fprintf(stderr, "service did not start:\n%s", service.ServiceLog().c_str());
      return 2;
    }
    const std::string url = service.Url("/files/big.bin");
    const std::string target = work.Join("big.bin");
    std::vector<Run> curlRuns, ourRuns;
    for (int round = 0; round < rounds; ++round) {
      std::vector<std::string> curl = {"curl", "-s", "-f", "-o", target, url};
      // curl trusts the test CA through --cacert, placed right after the program name.
      if (tls) curl.insert(curl.begin() + 1, {"--cacert", ca.caFile()});
      const std::vector<std::string> ours = {selfPath, "--download-child", url, work.path() + "/"};
      // The child trusts the test CA through SSL_CERT_FILE in its environment.
      const std::vector<std::string> trust = {"SSL_CERT_FILE=" + ca.caFile()};
      // Alternate who goes first, so that neither always meets the other's write-back.
      Run c, o;
      for (int turn = 0; turn < 2; ++turn) {
        // Round 0 runs curl then ours, round 1 ours then curl, and so on.
        const bool curlTurn = (turn == 0) == (round % 2 == 0);
        const Run run = curlTurn ? Measure(curl) : Measure(ours, trust);
        // A nonzero status or a file of the wrong size stops the whole bench with status 2.
        if (run.exitCode != 0 || FileSize(target) != expected) {
          std::fprintf(stderr, "%s failed (%d)\n", curlTurn ? "curl" : "Utils::HttpDownload",
                       run.exitCode);
          return 2;
        }
        // The target is removed, so the next download starts with no file.
        unlink(target.c_str());
        (curlTurn ? c : o) = run;
      }
      curlRuns.push_back(c);
      ourRuns.push_back(o);
    }
    const char* scheme = tls ? "https" : "http";
    std::printf("\n%s: wall seconds per round; best, median; peak RSS of the largest round\n",
                scheme);
    const Summary curl = Summarize("curl", curlRuns);
    const Summary ours = Summarize("HttpDownload", ourRuns);
    // The ratio is of medians, e.g. 2.31 s against 2.10 s gives 1.10, which meets 1.15.
    const double ratio = ours.median / curl.median;
    const bool timeMet = ratio <= 1.15;
    // peakRssKib is in KiB: 32 * 1024 is 32 MiB.
    const bool memoryMet = ours.peakRssKib < 32 * 1024;
    std::printf(
        "median time ratio %.2f (target <= 1.15: %s); peak RSS %.1f MiB (target < 32: %s)\n", ratio,
        timeMet ? "met" : "MISSED", ours.peakRssKib / 1024.0, memoryMet ? "met" : "MISSED");
    // Both schemes must meet both targets for exit status 0.
    allMet = allMet && timeMet && memoryMet;
  }
  std::printf("\nload average at end: %s\n", LoadAverage().c_str());
  return allMet ? 0 : 1;
}
