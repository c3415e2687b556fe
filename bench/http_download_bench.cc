// Download of a 256 MiB file from the local service: Utils::HttpDownload against curl, over
// HTTP and HTTPS, each in its own process so that wall time and peak RSS are its own.
//
//   build/bin/http_download_bench [--size-mib N] [--rounds N]
//
// Targets: median wall time within 1.15 x curl's, peak RSS of the download below 32 MiB.
// Exit status 0 when both are met, 1 when not, 2 when the set-up or a transfer failed.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/download_payload.h"
#include "bench/support/program_run.h"
#include "support/local_service.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "utils/http/http.h"

namespace {

using bench_support::ProgramRun;

// The child side: one download, exit status 0 on success.
int DownloadChild(const std::string& url, const std::string& folder) {
  bench_support::KeepLogIn(folder);
  std::string name, error;
  const int result = Utils::HttpDownload(-1, url, "", nullptr, folder, name, error);
  if (result != 0) std::fprintf(stderr, "download failed: %d %s\n", result, error.c_str());
  return result == 0 ? 0 : 1;
}

struct Summary {
  double best = 0;
  double median = 0;
  long peakRssKib = 0;
};

// Prints one client's rounds and returns best and median wall time and the largest peak RSS.
Summary Summarize(const char* client, const std::vector<ProgramRun>& runs) {
  std::vector<double> times;
  Summary summary;
  std::printf("%-14s", client);
  for (const ProgramRun& run : runs) {
    std::printf(" %.3f", run.seconds);
    times.push_back(run.seconds);
    summary.peakRssKib = std::max(summary.peakRssKib, run.peakRssKib);
  }
  std::sort(times.begin(), times.end());
  summary.best = times.front();
  summary.median = times[times.size() / 2];
  std::printf(";  best %.3f, median %.3f;  peak RSS %.1f MiB\n", summary.best, summary.median,
              summary.peakRssKib / 1024.0);
  return summary;
}

std::string LoadAverage() {
  std::string text = testing_support::ReadFile("/proc/loadavg");
  return text.substr(0, text.find(' ', text.find(' ', text.find(' ') + 1) + 1));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--download-child") {
    return DownloadChild(argv[2], argv[3]);
  }
  const bench_support::DownloadBenchArgs args = bench_support::ParseDownloadBenchArgs(argc, argv);
  const size_t sizeMib = args.sizeMib;
  const int rounds = args.rounds;

  const bench_support::DownloadPayload payload(sizeMib);
  if (!payload.written()) {
    std::fprintf(stderr, "could not write the %zu MiB file\n", sizeMib);
    return 2;
  }
  const long long expected = static_cast<long long>(payload.size());
  testing_support::TestCa ca;
  const std::string self = "/proc/self/exe";
  char selfPath[4096] = {};
  const ssize_t n = readlink(self.c_str(), selfPath, sizeof selfPath - 1);
  if (n <= 0) return 2;

  std::printf("file: %zu MiB, %d rounds of curl and Utils::HttpDownload (alternating order)\n",
              sizeMib, rounds);
  std::printf("load average at start: %s\n", LoadAverage().c_str());
  bool allMet = true;
  for (const bool tls : {false, true}) {
    testing_support::LocalServiceOptions options;
    if (tls) {
      options.tls = ca.IssueLocalhost();
      options.caFile = ca.caFile();
    }
    const auto service = bench_support::ServePayload(payload, options);
    if (!service) return 2;
    const std::string url = service->Url(bench_support::DownloadPayload::kUrlPath);
    const std::string target = payload.target();
    std::vector<ProgramRun> curlRuns, ourRuns;
    for (int round = 0; round < rounds; ++round) {
      std::vector<std::string> curl = {"curl", "-s", "-f", "-o", target, url};
      if (tls) curl.insert(curl.begin() + 1, {"--cacert", ca.caFile()});
      const std::vector<std::string> ours = {selfPath, "--download-child", url,
                                             payload.workFolder()};
      const std::vector<std::string> trust = {"SSL_CERT_FILE=" + ca.caFile()};
      // Alternate who goes first, so that neither always meets the other's write-back.
      ProgramRun c, o;
      for (int turn = 0; turn < 2; ++turn) {
        const bool curlTurn = (turn == 0) == (round % 2 == 0);
        const ProgramRun run =
            curlTurn ? bench_support::RunProgram(curl) : bench_support::RunProgram(ours, trust);
        if (run.exitCode != 0 || bench_support::FileSize(target) != expected) {
          std::fprintf(stderr, "%s failed (%d)\n", curlTurn ? "curl" : "Utils::HttpDownload",
                       run.exitCode);
          return 2;
        }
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
    const double ratio = ours.median / curl.median;
    const bool timeMet = ratio <= 1.15;
    const bool memoryMet = ours.peakRssKib < 32 * 1024;
    std::printf(
        "median time ratio %.2f (target <= 1.15: %s); peak RSS %.1f MiB (target < 32: %s)\n", ratio,
        timeMet ? "met" : "MISSED", ours.peakRssKib / 1024.0, memoryMet ? "met" : "MISSED");
    allMet = allMet && timeMet && memoryMet;
  }
  std::printf("\nload average at end: %s\n", LoadAverage().c_str());
  return allMet ? 0 : 1;
}
