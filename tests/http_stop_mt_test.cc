// A transfer gives up soon after the calling thread's stop request is raised (from another
// thread, as the window does), whatever it waits for; and it ends at its deadlines. The servers
// are loopback and bounded (support/hostile_server.h); the deadlines are shortened through the
// test seam, so nothing here waits long.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/hostile_server.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "utils/http/http.h"
#include "utils/http/transfer_watch.h"

namespace {

using std::chrono::milliseconds;
using testing_support::HostileServer;
using testing_support::Hostility;
using testing_support::LogCapture;
using testing_support::ScopedTempDir;
using Clock = std::chrono::steady_clock;

struct Transfer {
  bool post;
  bool tls;
};

int RunTransfer(const Transfer& t, const HostileServer& server, std::string& error) {
  std::string response;
  if (t.post) return Utils::HttpPost(10, server.Url("/x", t.tls), "", "{}", response, error);
  ScopedTempDir folder;
  std::string name;
  return Utils::HttpDownload(-1, server.Url("/f.bin", t.tls), "", nullptr, folder.path() + "/",
                             name, error);
}

TEST(HttpStop, StopRequestEndsAWaitingTransferWithCanceled) {
  struct Case {
    const char* name;
    Hostility hostility;
    Transfer transfer;
  };
  const Case cases[] = {
      {"POST answered one byte at a time", Hostility::kTrickle, {true, false}},
      {"download answered one byte at a time", Hostility::kTrickle, {false, false}},
      {"POST to a server that never does the TLS handshake", Hostility::kSilent, {true, true}},
      {"download from a server that never does the TLS handshake",
       Hostility::kSilent,
       {false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostileServer server(c.hostility);
    LogCapture log;
    std::atomic<bool> stop{false};
    Clock::time_point stoppedAt;
    std::thread window([&] {
      if (server.WaitUntilAnswering(milliseconds(5000))) {
        std::this_thread::sleep_for(milliseconds(50));  // let the client settle into its wait
      }
      stoppedAt = Clock::now();
      stop = true;
    });
    int result;
    std::string error;
    {
      Utils::ScopedHttpStop scoped([&stop] { return stop.load(); });
      result = RunTransfer(c.transfer, server, error);
    }
    const Clock::time_point returnedAt = Clock::now();
    window.join();
    EXPECT_EQ(result, 7);
    EXPECT_EQ(error, "Canceled");
    EXPECT_TRUE(log.Contains("OUT:ERROR:The transfer was stopped\n")) << log.Content();
    // The client hung up, not the server at the end of its own 20 s per connection.
    EXPECT_TRUE(server.WaitUntilClientLeft(milliseconds(5000)));
    // Reported, not asserted: the stop check runs every 250 ms.
    std::printf("[ stop ] %s: returned %lld ms after the stop request\n", c.name,
                static_cast<long long>(
                    std::chrono::duration_cast<milliseconds>(returnedAt - stoppedAt).count()));
  }
}

TEST(HttpStop, WithoutAStopRequestATransferIsNotStopped) {
  // Another thread's stop request does not reach this thread's transfers.
  HostileServer server(Hostility::kTrickle);
  http_internal::ScopedTransferDeadlinesForTesting deadlines(
      {milliseconds(400), milliseconds(400), milliseconds(250)});
  std::atomic<bool> done{false};
  std::thread other([&done] {
    Utils::ScopedHttpStop scoped([] { return true; });
    done = true;
  });
  other.join();
  ASSERT_TRUE(done);
  std::string error;
  // Ends at the POST deadline instead, as a timeout: on plain http that reads as 1004.
  EXPECT_EQ(RunTransfer({true, false}, server, error), HTTP_ERROR_OPENSSL_VERIFY);
}

TEST(HttpDeadlines, TransfersEndAtTheirDeadlines) {
  struct Case {
    const char* name;
    Hostility hostility;
    Transfer transfer;
    int result;
    const char* logged;
  };
  const Case cases[] = {
      // A POST whose answer trickles: the library's failure stands, which on plain http is the
      // missing verification (1004), as for a read timeout.
      {"POST answered one byte at a time",
       Hostility::kTrickle,
       {true, false},
       HTTP_ERROR_OPENSSL_VERIFY,
       "The transfer passed its deadline"},
      {"POST, TLS handshake never done",
       Hostility::kSilent,
       {true, true},
       8,
       "The TLS handshake passed its deadline"},
      {"download, TLS handshake never done",
       Hostility::kSilent,
       {false, true},
       8,
       "The TLS handshake passed its deadline"},
  };
  http_internal::ScopedTransferDeadlinesForTesting deadlines(
      {milliseconds(600), milliseconds(300), milliseconds(250)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostileServer server(c.hostility);
    LogCapture log;
    std::string error;
    EXPECT_EQ(RunTransfer(c.transfer, server, error), c.result);
    EXPECT_TRUE(log.Contains(std::string("OUT:ERROR:") + c.logged + "\n")) << log.Content();
    EXPECT_TRUE(server.WaitUntilClientLeft(milliseconds(5000)));
  }
}

}  // namespace
