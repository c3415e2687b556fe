/*
 * Implements the library's Stream over a plain socket and over an OpenSSL session, filling buffer_
 * with up to kReadChunk bytes per system call and handing callers slices of it from memory.
 * offset_ and length_ mark the unread part of that buffer, and read() goes to the socket or
 * OpenSSL only once it is empty. When limits were given, every slice handed out is counted, and a
 * failed count turns the read into -1. Each wait is a poll bounded by the read or write timeout.
 * The TLS stream keeps the socket non-blocking for its lifetime and waits only when OpenSSL
 * reports it needs the socket.
 */
#include "utils/http/http_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace http_internal {
namespace {

// The result is capped at one day so the int handed to poll cannot overflow; for example, 2 s and
// 500000 us give 2500 ms.
int ToMilliseconds(time_t sec, time_t usec) {
  const long long ms = static_cast<long long>(sec) * 1000 + usec / 1000;
  return static_cast<int>(std::min<long long>(ms, 24LL * 3600 * 1000));
}

bool WaitFor(int sock, short events, int timeoutMs) {
  struct pollfd entry {};
  entry.fd = sock;
  entry.events = events;
  int ready;
  do {
    ready = poll(&entry, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  // A hangup or error also counts as ready, so the next recv or send reports the failure instead
  // of the wait timing out; EINTR restarts the poll with the full timeout.
  return ready > 0 && (entry.revents & (events | POLLHUP | POLLERR)) != 0;
}

void AddressText(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    port = ntohs(in.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    port = ntohs(in6.sin6_port);
  }
  ip = text;
}

}  // namespace

BufferedSocketStream::BufferedSocketStream(int sock, const StreamTimeouts& timeouts,
                                           AnswerLimits* limits)
    : sock_(sock), timeouts_(timeouts), limits_(limits) {}

bool BufferedSocketStream::WaitReadable() const {
  return WaitFor(sock_, POLLIN, ToMilliseconds(timeouts_.readSec, timeouts_.readUsec));
}

bool BufferedSocketStream::WaitWritable() const {
  return WaitFor(sock_, POLLOUT, ToMilliseconds(timeouts_.writeSec, timeouts_.writeUsec));
}

// Bytes left in the buffer make the stream readable without polling the socket.
bool BufferedSocketStream::is_readable() const { return offset_ < length_ || WaitReadable(); }

bool BufferedSocketStream::is_writable() const { return WaitWritable(); }

size_t BufferedSocketStream::TakeBuffered(char* ptr, size_t size) {
  const size_t count = std::min(size, length_ - offset_);
  std::memcpy(ptr, buffer_.data() + offset_, count);
  offset_ += count;
  return count;
}

ssize_t BufferedSocketStream::Handed(size_t count) {
  if (limits_ != nullptr && !limits_->CountRead(count)) return -1;
  return static_cast<ssize_t>(count);
}

ssize_t BufferedSocketStream::read(char* ptr, size_t size) {
  if (offset_ < length_) return Handed(TakeBuffered(ptr, size));
  if (!WaitReadable()) return -1;
  if (buffer_.empty()) buffer_.resize(kReadChunk);
  ssize_t received;
  do {
    received = recv(sock_, buffer_.data(), buffer_.size(), 0);
  } while (received < 0 && errno == EINTR);
  // Both 0 (peer closed) and -1 pass through unchanged, and offset_ == length_ still marks the
  // buffer as empty.
  if (received <= 0) return received;
  offset_ = 0;
  length_ = static_cast<size_t>(received);
  return Handed(TakeBuffered(ptr, size));
}

ssize_t BufferedSocketStream::write(const char* ptr, size_t size) {
  if (!WaitWritable()) return -1;
  ssize_t sent;
  do {
    sent = send(sock_, ptr, size, MSG_NOSIGNAL);  // a closed peer is an error, not a signal
  } while (sent < 0 && errno == EINTR);
  return sent;
}

void BufferedSocketStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    AddressText(address, ip, port);
  }
}

void BufferedSocketStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    AddressText(address, ip, port);
  }
}

BufferedTlsStream::BufferedTlsStream(int sock, SSL* ssl, const StreamTimeouts& timeouts,
                                     AnswerLimits* limits)
    : BufferedSocketStream(sock, timeouts, limits), ssl_(ssl) {
  // OpenSSL is asked first and the socket waited on only when OpenSSL needs more bytes: with
  // read-ahead, whole records may sit inside OpenSSL while the socket is empty, and a record cut
  // in half must not block a read beyond the timeout.
  previousFlags_ = fcntl(sock_, F_GETFL);
  // If F_GETFL fails, the socket is left as it was and the destructor does not touch it.
  if (previousFlags_ >= 0) fcntl(sock_, F_SETFL, previousFlags_ | O_NONBLOCK);
}

BufferedTlsStream::~BufferedTlsStream() {
  if (previousFlags_ >= 0) fcntl(sock_, F_SETFL, previousFlags_);
}

bool BufferedTlsStream::is_readable() const {
  // SSL_has_pending covers bytes that OpenSSL holds already read from the socket, which a poll on
  // the socket cannot see.
  return offset_ < length_ || SSL_has_pending(ssl_) == 1 || WaitReadable();
}

bool BufferedTlsStream::WaitFor(int error) const {
  if (error == SSL_ERROR_WANT_READ) return WaitReadable();
  if (error == SSL_ERROR_WANT_WRITE) return WaitWritable();
  return false;
}

ssize_t BufferedTlsStream::read(char* ptr, size_t size) {
  if (offset_ < length_) return Handed(TakeBuffered(ptr, size));
  if (buffer_.empty()) buffer_.resize(kReadChunk);
  for (;;) {
    const int received = SSL_read(ssl_, buffer_.data(), static_cast<int>(buffer_.size()));
    if (received > 0) {
      offset_ = 0;
      length_ = static_cast<size_t>(received);
      return Handed(TakeBuffered(ptr, size));
    }
    const int error = SSL_get_error(ssl_, received);
    // On want-read or want-write the stream waits on the socket and retries; any other error or a
    // timeout ends the read.
    if (!WaitFor(error)) return received == 0 ? 0 : -1;  // 0: the peer closed
  }
}

ssize_t BufferedTlsStream::write(const char* ptr, size_t size) {
  // SSL_write takes an int length, so a larger buffer is cut to INT32_MAX and the caller sees a
  // short write.
  const int length = static_cast<int>(std::min<size_t>(size, INT32_MAX));
  for (;;) {
    const int sent = SSL_write(ssl_, ptr, length);
    if (sent > 0) return sent;
    if (!WaitFor(SSL_get_error(ssl_, sent))) return -1;
  }
}

}  // namespace http_internal
