// Hostile answers meet the client's limits: each ends the call with 4 ("Read") after reading
// little, and leaves little in the log. The servers are loopback, streamed and bounded
// (support/hostile_server.h).
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "support/hostile_server.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "utils/http/http.h"

namespace {

using testing_support::HostileServer;
using testing_support::Hostility;
using testing_support::LogCapture;
using testing_support::ScopedTempDir;

constexpr size_t kMiB = 1024 * 1024;

struct HostileCase {
  const char* name;
  Hostility hostility;
  bool post;  // else a download
  std::string headers;
  const char* logged;  // the breach as the log names it
};

const HostileCase kHostileCases[] = {
    {"100 MB answer", Hostility::kHugeBody, true, "", "The answer's body passes 1048576 bytes"},
    {"unasked gzip bomb", Hostility::kGzipBomb, true, "",
     "The answer has a Content-Encoding that was not asked for: gzip"},
    {"asked-for gzip bomb", Hostility::kGzipBomb, true, "Accept-Encoding: gzip",
     "The answer's body passes 1048576 bytes"},
    {"header flood, POST", Hostility::kHeaderFlood, true, "",
     "The answer's header lines pass 65536 bytes"},
    {"header flood, download", Hostility::kHeaderFlood, false, "",
     "The answer's header lines pass 65536 bytes"},
    {"unasked gzip bomb, download", Hostility::kGzipBomb, false, "",
     "The answer has a Content-Encoding that was not asked for: gzip"},
};

TEST(HttpLimits, HostileAnswersEndAsUnreadableAfterLittleIsRead) {
  for (const HostileCase& c : kHostileCases) {
    SCOPED_TRACE(c.name);
    HostileServer server(c.hostility);
    LogCapture log;
    ScopedTempDir folder;
    std::string response = "untouched", error, name;
    const int result = c.post
                           ? Utils::HttpPost(10, server.Url("/x"), c.headers, "{}", response, error)
                           : Utils::HttpDownload(-1, server.Url("/f.bin"), c.headers, nullptr,
                                                 folder.path() + "/", name, error);
    EXPECT_EQ(result, 4);
    EXPECT_EQ(error, "Read");
    EXPECT_EQ(response, "untouched");
    EXPECT_TRUE(log.Contains("OUT:ERROR:" + std::string(c.logged) + "\n")) << log.Content();
    EXPECT_LT(log.Content().size(), 16u * 1024);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));  // no file, no partial file
  }
}

// The bomb the server sends really is one: a few bytes per MiB of zeros, a valid gzip member.
TEST(HostileServerFixture, GzipOfZerosInflatesToItsLength) {
  const std::string gzip = testing_support::GzipOfZeros(3 * kMiB);
  EXPECT_LT(gzip.size(), 4096u);
  z_stream stream{};
  ASSERT_EQ(inflateInit2(&stream, 16 + 15), Z_OK);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
  stream.avail_in = static_cast<uInt>(gzip.size());
  std::vector<unsigned char> out(64 * 1024);
  uint64_t total = 0;
  bool allZero = true;
  int ret = Z_OK;
  while (ret == Z_OK) {
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    ret = inflate(&stream, Z_NO_FLUSH);
    const size_t n = out.size() - stream.avail_out;
    for (size_t i = 0; i < n; ++i) allZero &= out[i] == 0;
    total += n;
  }
  inflateEnd(&stream);
  EXPECT_EQ(ret, Z_STREAM_END);  // the trailer's CRC and length check out
  EXPECT_EQ(total, 3 * kMiB);
  EXPECT_TRUE(allZero);
}

}  // namespace
