/*
 * Writes the benchmarks' payload file, parses their shared options, starts the local service over
 * the payload folder and points the log into the work folder. DownloadPayload creates both folders
 * and the file when it is constructed; ServePayload then points the service at its files folder.
 */
#include "bench/support/download_payload.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "utils/log/log.h"

namespace bench_support {
namespace {

// False when the file cannot be opened, a block is written short, or closing fails; writing stops
// after the first short block.
bool WriteIncompressible(const std::string& path, size_t mib) {
  std::vector<char> block(1 << 20);
  uint64_t state = 88172645463325252ull;
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  bool ok = true;
  for (size_t i = 0; i < mib && ok; ++i) {
    for (char& c : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      c = static_cast<char>(state);
    }
    ok = std::fwrite(block.data(), 1, block.size(), out) == block.size();
  }
  return std::fclose(out) == 0 && ok;
}

}  // namespace

DownloadBenchArgs ParseDownloadBenchArgs(int argc, char** argv) {
  DownloadBenchArgs args;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--size-mib") args.sizeMib = std::strtoul(argv[i + 1], nullptr, 10);
    if (name == "--rounds") args.rounds = std::atoi(argv[i + 1]);
  }
  return args;
}

// files_ is declared before size_ and written_, so it already exists when the initializer writes
// into it.
DownloadPayload::DownloadPayload(size_t sizeMib)
    : size_(static_cast<uint64_t>(sizeMib) << 20),
      written_(WriteIncompressible(files_.Join("big.bin"), sizeMib)) {}

std::unique_ptr<testing_support::LocalService> ServePayload(
    const DownloadPayload& payload, testing_support::LocalServiceOptions options) {
  // Whatever folder `options` carries is replaced by the payload's.
  options.filesDir = payload.filesDir();
  auto service = std::make_unique<testing_support::LocalService>(options);
  if (!service->running()) {
    std::fprintf(stderr, "service did not start:\n%s", service->ServiceLog().c_str());
    return nullptr;
  }
  return service;
}

void KeepLogIn(const std::string& workFolder) { ResetLogForTesting(workFolder + "log"); }

long long FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

}  // namespace bench_support
