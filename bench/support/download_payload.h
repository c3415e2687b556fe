// What the download benchmarks share: their command line, the file they fetch, the local
// service that serves it, and a log kept out of the user's temporary folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "support/local_service.h"
#include "support/temp_dir.h"

namespace bench_support {

struct DownloadBenchArgs {
  size_t sizeMib = 256;
  int rounds = 5;
};

// Reads "--size-mib N" and "--rounds N" pairs; any other word is skipped with its value.
DownloadBenchArgs ParseDownloadBenchArgs(int argc, char** argv);

// "big.bin" of `sizeMib` MiB of incompressible bytes (a fixed xorshift sequence) in a private
// folder, and a private work folder the downloads land in. Both are removed with the object.
class DownloadPayload {
 public:
  static constexpr const char* kUrlPath = "/files/big.bin";

  explicit DownloadPayload(size_t sizeMib);
  DownloadPayload(const DownloadPayload&) = delete;
  DownloadPayload& operator=(const DownloadPayload&) = delete;

  // False when the file could not be written in full.
  bool written() const { return written_; }
  uint64_t size() const { return size_; }
  // The folder the service serves under /files/.
  const std::string& filesDir() const { return files_.path(); }
  // The work folder with a trailing "/", as Utils::HttpDownload takes its target folder.
  std::string workFolder() const { return work_.path() + "/"; }
  // Where a download of kUrlPath into workFolder() lands.
  std::string target() const { return work_.Join("big.bin"); }

 private:
  testing_support::ScopedTempDir files_;
  testing_support::ScopedTempDir work_;
  uint64_t size_ = 0;
  bool written_ = false;
};

// Starts the local service with `options` serving the payload's folder. Null, with the
// service's log on stderr, when it did not start.
std::unique_ptr<testing_support::LocalService> ServePayload(
    const DownloadPayload& payload, testing_support::LocalServiceOptions options = {});

// Points this process's log at "<workFolder>log", so that a bench run leaves nothing in the
// user's temporary folder. `workFolder` ends in "/".
void KeepLogIn(const std::string& workFolder);

// The size of `path`; -1 when it cannot be read.
long long FileSize(const std::string& path);

}  // namespace bench_support
