// Bytes on the wire for a download that breaks off once at 90%, then is tried again: curl with
// "-C -" against Utils::HttpDownload with a resume state, and Utils::HttpDownload without one
// (every attempt from byte 0). The local service cuts the first answer and counts the file
// bytes it sends.
//
//   build/bin/resume_download_bench [--size-mib N]
//
// Target: the resumed download costs at most 1.01 x the file size (the cut answer plus the
// rest), as curl's does. Exit status 0 when met, 1 when not, 2 when the set-up or a transfer
// failed.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/download_payload.h"
#include "bench/support/program_run.h"
#include "support/local_service.h"
#include "utils/http/download_resume.h"
#include "utils/http/http.h"

namespace {

struct Outcome {
  bool ok = false;
  int64_t bytes = 0;
  double seconds = 0;
};

// Cuts the next answer of the file at 90%, runs `attempts` (the first breaks off, the second
// must finish), and measures the bytes the service sent meanwhile.
template <typename Attempts>
Outcome Measure(testing_support::LocalService& service, uint64_t size, Attempts attempts) {
  Json::Value cut;
  cut["path"] = "/files/big.bin";
  cut["cutBody"] = Json::UInt64(size * 9 / 10);
  Outcome outcome;
  if (!service.AddFault(cut)) return outcome;
  const int64_t before = service.FileBytesSent();
  const auto start = std::chrono::steady_clock::now();
  outcome.ok = attempts();
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.bytes = service.FileBytesSent() - before;
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  using bench_support::FileSize;
  const size_t sizeMib = bench_support::ParseDownloadBenchArgs(argc, argv).sizeMib;
  const bench_support::DownloadPayload payload(sizeMib);
  bench_support::KeepLogIn(payload.workFolder());
  if (!payload.written()) {
    std::fprintf(stderr, "could not write the %zu MiB file\n", sizeMib);
    return 2;
  }
  const uint64_t size = payload.size();
  const auto service = bench_support::ServePayload(payload);
  if (!service) return 2;
  const std::string url = service->Url(bench_support::DownloadPayload::kUrlPath);
  const std::string target = payload.target();

  const Outcome curl = Measure(*service, size, [&] {
    const std::vector<std::string> command = {"curl", "-s", "-f", "-C", "-", "-o", target, url};
    const int first = bench_support::RunProgram(command).exitCode;  // 18: partial file
    const bool ok = first != 0 && bench_support::RunProgram(command).exitCode == 0 &&
                    FileSize(target) == static_cast<long long>(size);
    unlink(target.c_str());
    return ok;
  });
  auto ours = [&](bool resumable) {
    return Measure(*service, size, [&] {
      Utils::DownloadResume resume;
      Utils::DownloadResume* state = resumable ? &resume : nullptr;
      std::string name, error;
      const std::string folder = payload.workFolder();
      const int first = Utils::HttpDownload(-1, url, "", nullptr, folder, name, error, state);
      name.clear();
      const bool ok = first != 0 &&
                      Utils::HttpDownload(-1, url, "", nullptr, folder, name, error, state) == 0 &&
                      FileSize(target) == static_cast<long long>(size);
      unlink(target.c_str());
      return ok;
    });
  };
  const Outcome resumed = ours(true);
  const Outcome fromZero = ours(false);
  if (!curl.ok || !resumed.ok || !fromZero.ok) {
    std::fprintf(stderr, "a transfer failed: curl %d, resumed %d, from zero %d\n", curl.ok,
                 resumed.ok, fromZero.ok);
    return 2;
  }

  std::printf("file: %zu MiB (%llu bytes), cut once at 90%%, then tried again (http)\n", sizeMib,
              static_cast<unsigned long long>(size));
  const auto row = [&](const char* client, const Outcome& o) {
    std::printf("%-34s %12lld bytes  %.3f x the file  %.3f s\n", client,
                static_cast<long long>(o.bytes), static_cast<double>(o.bytes) / size, o.seconds);
  };
  row("curl -C -", curl);
  row("Utils::HttpDownload, resumed", resumed);
  row("Utils::HttpDownload, from byte 0", fromZero);
  const bool met = static_cast<double>(resumed.bytes) <= 1.01 * static_cast<double>(size);
  std::printf("resumed download within 1.01 x the file: %s\n", met ? "met" : "MISSED");
  return met ? 0 : 1;
}
