// Watches one transfer from a thread of its own, so that a stop request or a deadline ends it
// in every wait, including those inside the library (connecting, the TLS handshake) that no
// stream of ours sees. Ending means shutting the connection down: every wait on it returns at
// once and the library fails the call, which the result evaluation then reads as stopped (7) or
// as the library's own failure.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace http_internal {

// Wall-clock limits of a transfer. Tests shorten them with ScopedTransferDeadlinesForTesting.
struct TransferDeadlines {
  std::chrono::milliseconds post{30000};       // a whole POST, from the client's start
  std::chrono::milliseconds handshake{30000};  // a TLS handshake, once the connection is made
  std::chrono::milliseconds stopCheck{250};    // how often the stop request is asked
};

const TransferDeadlines& CurrentTransferDeadlines();

// Installs other deadlines for its lifetime (for transfers that start meanwhile).
class ScopedTransferDeadlinesForTesting {
 public:
  explicit ScopedTransferDeadlinesForTesting(const TransferDeadlines& deadlines);
  ~ScopedTransferDeadlinesForTesting();
  ScopedTransferDeadlinesForTesting(const ScopedTransferDeadlinesForTesting&) = delete;
  ScopedTransferDeadlinesForTesting& operator=(const ScopedTransferDeadlinesForTesting&) = delete;

 private:
  TransferDeadlines previous_;
};

// The stop request installed on the calling thread by Utils::ScopedHttpStop; empty without one.
std::function<bool()> CurrentHttpStop();

enum class WatchVerdict {
  kNone,               // the transfer ran its course
  kStopped,            // the stop request was raised
  kDeadline,           // the whole transfer took too long
  kHandshakeDeadline,  // the TLS handshake took too long
};

class TransferWatch {
 public:
  // `stop` is asked every TransferDeadlines::stopCheck from the watching thread, so it must be
  // safe to call from any thread. `overall` bounds the whole transfer; `tls` arms the handshake
  // deadline. Without a stop request, an overall deadline or TLS there is nothing to watch and
  // no thread is started.
  TransferWatch(std::function<bool()> stop, std::optional<std::chrono::milliseconds> overall,
                bool tls);
  ~TransferWatch();
  TransferWatch(const TransferWatch&) = delete;
  TransferWatch& operator=(const TransferWatch&) = delete;

  // The library made a socket for the connection (called for each address it tries). The watch
  // keeps its own duplicate, so that it never touches a descriptor number the library has closed
  // and another thread reused.
  void Watch(int sock);
  // The connection is made: the handshake deadline starts.
  void HandshakeBegins();
  // The handshake is over: only the stop request and the overall deadline remain.
  void HandshakeDone();
  WatchVerdict verdict() const;

 private:
  using Clock = std::chrono::steady_clock;
  void Run();
  void TripLocked(WatchVerdict verdict);

  const std::function<bool()> stop_;
  const std::chrono::milliseconds stopCheck_;
  const std::chrono::milliseconds handshake_;
  const bool tls_;
  std::optional<Clock::time_point> overallEnd_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Clock::time_point> handshakeEnd_;
  WatchVerdict verdict_ = WatchVerdict::kNone;
  bool finished_ = false;
  int sock_ = -1;  // our duplicate of the connection's socket
  std::thread thread_;
};

}  // namespace http_internal
