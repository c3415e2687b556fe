// Bytes on the wire for a download that breaks off once at 90%, then is tried again: curl with
// "-C -" against Utils::HttpDownload with a resume state, and Utils::HttpDownload without one
// (every attempt from byte 0). The local service cuts the first answer and counts the file
// bytes it sends.
//
//   build/bin/resume_download_bench [--size-mib N]
//
// Target: the resumed download costs at most 1.01 x the file size (the cut answer plus the
// rest), as curl's does. Exit status 0 when met, 1 when not, 2 when a transfer failed.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/local_service.h"
#include "support/temp_dir.h"
#include "utils/http/download_resume.h"
#include "utils/http/http.h"
#include "utils/log/log.h"

extern char** environ;

namespace {

int RunCommand(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

long long FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

void MakeFile(const std::string& path, size_t mib) {
  std::vector<char> block(1 << 20);
  uint64_t state = 88172645463325252ull;
  FILE* out = std::fopen(path.c_str(), "wb");
  for (size_t i = 0; i < mib; ++i) {
    for (char& c : block) {  // incompressible
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      c = static_cast<char>(state);
    }
    std::fwrite(block.data(), 1, block.size(), out);
  }
  std::fclose(out);
}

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
  size_t sizeMib = 256;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--size-mib") sizeMib = std::strtoul(argv[i + 1], nullptr, 10);
  }
  testing_support::ScopedTempDir files, work;
  ResetLogForTesting(work.Join("log"));  // keep the bench's log out of the user's temp folder
  MakeFile(files.Join("big.bin"), sizeMib);
  const uint64_t size = static_cast<uint64_t>(sizeMib) << 20;
  testing_support::LocalServiceOptions options;
  options.filesDir = files.path();
  testing_support::LocalService service(options);
  if (!service.running()) {
    std::fprintf(stderr, "service did not start:\n%s", service.ServiceLog().c_str());
    return 2;
  }
  const std::string url = service.Url("/files/big.bin");
  const std::string target = work.Join("big.bin");

  const Outcome curl = Measure(service, size, [&] {
    const std::vector<std::string> command = {"curl", "-s", "-f", "-C", "-", "-o", target, url};
    const int first = RunCommand(command);  // 18: partial file
    const bool ok =
        first != 0 && RunCommand(command) == 0 && FileSize(target) == static_cast<long long>(size);
    unlink(target.c_str());
    return ok;
  });
  auto ours = [&](bool resumable) {
    return Measure(service, size, [&] {
      Utils::DownloadResume resume;
      Utils::DownloadResume* state = resumable ? &resume : nullptr;
      std::string name, error;
      const std::string folder = work.path() + "/";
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
