// The HTTP client keeps nothing between calls: two threads transfer at once, as the worker and
// the window's final report may.
#include <gtest/gtest.h>

#include <thread>

#include "support/http_fixture.h"
#include "support/temp_dir.h"
#include "utils/http/http.h"

namespace {

using testing_support::HttpServices;
using testing_support::LocalServiceOptions;
using testing_support::ReadFile;
using testing_support::ScopedTempDir;
using testing_support::WriteFile;

TEST(HttpThreads, TwoThreadsPostAndDownloadAtOnce) {
  ScopedTempDir files;
  // 300,000 bytes of 'm' make each download long enough for the two threads' transfers to overlap.
  const std::string data(300000, 'm');
  WriteFile(files.Join("f.bin"), data);
  LocalServiceOptions options;
  options.filesDir = files.path();
  HttpServices services(options);
  const std::string headers = testing_support::InstallerHeaders();
  constexpr int kRounds = 5;

  // Each thread writes only to its own service and its own failure counter, so no state in the
  // test is written by both threads. A failed post, a failed download, or a file that differs from
  // the original each counts once.
  auto work = [&](bool tls, int* failures) {
    auto& service = services.Get(tls);
    for (int i = 0; i < kRounds; ++i) {
      std::string response, error;
      const std::string body =
          R"({"type":"1","uuid":")" + std::string(tls ? "S" : "P") + std::to_string(i) + "\"}";
      if (Utils::HttpPost(10, service.Url("/browser/c/boostrap/report"), headers, body, response,
                          error) != 0) {
        ++*failures;
      }
      // A new folder each round means the compared f.bin is the one this round wrote.
      ScopedTempDir folder;
      std::string name;
      if (Utils::HttpDownload(-1, service.Url("/files/f.bin"), "", nullptr, folder.path() + "/",
                              name, error) != 0 ||
          ReadFile(folder.Join("f.bin")) != data) {
        ++*failures;
      }
    }
  };
  int plainFailures = 0, tlsFailures = 0;
  std::thread plain(work, false, &plainFailures);
  std::thread secure(work, true, &tlsFailures);
  plain.join();
  secure.join();
  EXPECT_EQ(plainFailures, 0);
  EXPECT_EQ(tlsFailures, 0);
  // Each service must store exactly five reports, so no post was lost, doubled or sent to the
  // other service.
  EXPECT_EQ(services.Get(false).Reports().size(), size_t{kRounds});
  EXPECT_EQ(services.Get(true).Reports().size(), size_t{kRounds});
}

}  // namespace
