/*
 * Runs a watcher thread that ends one transfer when its stop request is raised or a deadline
 * passes. The constructor starts the thread only when there is a stop request, an overall deadline
 * or TLS. Run loops under the mutex, checks each limit and sleeps until the nearest one, while
 * Watch, HandshakeBegins and HandshakeDone change what it watches under the same mutex. Tripping
 * records the verdict and shuts the duplicated socket down. The destructor sets finished_, then
 * wakes and joins the thread before closing the duplicate.
 */
#include "utils/http/transfer_watch.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "utils/http/http.h"

namespace http_internal {
namespace {

// Each TransferWatch copies these values in its constructor, so a change reaches only watches made
// afterwards.
TransferDeadlines g_deadlines;
// Points at the innermost ScopedHttpStop's function on this thread; null when none is installed.
thread_local const std::function<bool()>* t_stop = nullptr;

}  // namespace

const TransferDeadlines& CurrentTransferDeadlines() { return g_deadlines; }

ScopedTransferDeadlinesForTesting::ScopedTransferDeadlinesForTesting(
    const TransferDeadlines& deadlines)
    : previous_(g_deadlines) {
  g_deadlines = deadlines;
}

ScopedTransferDeadlinesForTesting::~ScopedTransferDeadlinesForTesting() { g_deadlines = previous_; }

// Returns a copy, so a watch keeps its request even after the scope that installed it ends.
std::function<bool()> CurrentHttpStop() { return t_stop != nullptr ? *t_stop : nullptr; }

TransferWatch::TransferWatch(std::function<bool()> stop,
                             std::optional<std::chrono::milliseconds> overall, bool tls)
    : stop_(std::move(stop)),
      stopCheck_(CurrentTransferDeadlines().stopCheck),
      handshake_(CurrentTransferDeadlines().handshake),
      tls_(tls) {
  if (overall) overallEnd_ = Clock::now() + *overall;
  if (stop_ || overallEnd_ || tls_) thread_ = std::thread(&TransferWatch::Run, this);
}

TransferWatch::~TransferWatch() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
  }
  wake_.notify_all();
  // Joining before the close keeps Run from shutting down a descriptor that is already closed.
  if (thread_.joinable()) thread_.join();
  if (sock_ >= 0) close(sock_);
}

void TransferWatch::Watch(int sock) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!thread_.joinable()) return;  // nothing to watch
  if (sock_ >= 0) close(sock_);
  // When duplication fails, sock_ is -1 and a later trip has no socket to shut down.
  sock_ = fcntl(sock, F_DUPFD_CLOEXEC, 0);
  // Tripped before the socket existed (while the host name was looked up): end it at once.
  if (verdict_ != WatchVerdict::kNone && sock_ >= 0) shutdown(sock_, SHUT_RDWR);
}

void TransferWatch::HandshakeBegins() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tls_) handshakeEnd_ = Clock::now() + handshake_;
  }
  // Wakes Run so that it recomputes its sleep with the new handshake end.
  wake_.notify_all();
}

void TransferWatch::HandshakeDone() {
  std::lock_guard<std::mutex> lock(mutex_);
  handshakeEnd_.reset();
}

WatchVerdict TransferWatch::verdict() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return verdict_;
}

void TransferWatch::TripLocked(WatchVerdict verdict) {
  verdict_ = verdict;
  if (sock_ >= 0) shutdown(sock_, SHUT_RDWR);
}

void TransferWatch::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!finished_) {
    const Clock::time_point now = Clock::now();
    // Each trip returns from Run, so a watch trips at most once and its verdict never changes
    // afterwards.
    if (stop_ && stop_()) return TripLocked(WatchVerdict::kStopped);
    if (overallEnd_ && now >= *overallEnd_) return TripLocked(WatchVerdict::kDeadline);
    if (handshakeEnd_ && now >= *handshakeEnd_) {
      return TripLocked(WatchVerdict::kHandshakeDeadline);
    }
    std::optional<Clock::time_point> next;
    // Example: with stopCheck 250 ms and the overall end 100 ms away, next is the overall end and
    // the thread sleeps 100 ms.
    if (stop_) next = now + stopCheck_;
    for (const auto& end : {overallEnd_, handshakeEnd_}) {
      if (end) next = next ? std::min(*next, *end) : *end;
    }
    // Nothing to time: sleep until the handshake begins or the transfer ends; the loop checks
    // again after an hour. Not condition_variable::wait(lock): GCC 12's libstdc++ exports it at
    // GLIBCXX_3.4.30, which older supported systems lack, while the timed wait is inline.
    wake_.wait_until(lock, next ? *next : now + std::chrono::hours(1));
  }
}

}  // namespace http_internal

namespace Utils {

ScopedHttpStop::ScopedHttpStop(std::function<bool()> stop)
    : stop_(std::move(stop)), previous_(http_internal::t_stop) {
  http_internal::t_stop = &stop_;
}

// Restores the outer scope's request, so nested scopes unwind in order.
ScopedHttpStop::~ScopedHttpStop() { http_internal::t_stop = previous_; }

}  // namespace Utils
