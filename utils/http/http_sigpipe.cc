// Keeps a write to a closed connection from ending the process during a transfer.
#include <signal.h>
#include <time.h>

#include <cerrno>

#include "utils/http/http_internal.h"

namespace http_internal {

// Notes whether SIGPIPE was already pending and already blocked in this thread, then blocks it, so
// the destructor undoes only what the guard itself changed.
SigpipeGuard::SigpipeGuard() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  wasPending_ = sigismember(&pending, SIGPIPE) == 1;
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &pipe, &previous);
  wasBlocked_ = sigismember(&previous, SIGPIPE) == 1;
}

SigpipeGuard::~SigpipeGuard() {
  const int savedErrno = errno;
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  // A SIGPIPE raised during the transfer stays pending while blocked; it is taken with a
  // zero-timeout wait before unblocking so it is never delivered, and errno is kept for the
  // caller.
  if (!wasPending_) {
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1) {
      const struct timespec immediately {};
      while (sigtimedwait(&pipe, nullptr, &immediately) < 0 && errno == EINTR) {
      }
    }
  }
  if (!wasBlocked_) pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
  errno = savedErrno;
}

}  // namespace http_internal
