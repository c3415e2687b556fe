/*
 * Runs one server thread that accepts loopback connections one at a time and answers each in the
 * chosen Hostility's way, sending in small pieces. Every wait goes through poll in slices of at
 * most 50 ms, so the thread notices stop_ and its deadlines soon after they pass. Two flags under
 * a mutex, shared with the test thread through one condition variable, report when an answer began
 * and when a client hung up. bytesSent_ counts everything written.
 */
#include "support/hostile_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kHugeBodyBytes = 100 * 1000 * 1000;
constexpr uint64_t kBombBytes = 2048 * kMiB;
constexpr uint64_t kFloodBytes = 2048 * kMiB;
constexpr int kTrickleBytes = 1000;
constexpr std::chrono::milliseconds kTrickleGap{100};
constexpr std::chrono::milliseconds kSlice{50};

// Clamps the time left before `end` to 0..50 ms for poll: 3 s left gives 50, and an end already
// passed gives 0.
int Remaining(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  return static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(left.count(), kSlice.count())));
}

}  // namespace

std::string GzipOfZeros(uint64_t zeroBytes) {
  // One MiB of zeros as raw deflate blocks that end byte-aligned and refer to nothing before
  // them (full flush), so that copies of it can follow one another.
  z_stream stream{};
  // Window bits -15 make deflate write raw blocks with no zlib wrapper; the gzip framing below
  // supplies the header and trailer.
  if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::vector<unsigned char> zeros(kMiB, 0), out(64 * 1024);
  stream.next_in = zeros.data();
  stream.avail_in = static_cast<uInt>(zeros.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int flushed = deflate(&stream, Z_FULL_FLUSH);
  const size_t segmentSize = out.size() - stream.avail_out;
  deflateEnd(&stream);
  // The 64 KiB buffer must take the whole MiB in one call. Unread input means it did not, and the
  // function throws.
  if (flushed != Z_OK || stream.avail_in != 0) throw std::runtime_error("deflate");
  const std::string segment(reinterpret_cast<const char*>(out.data()), segmentSize);

  // The running CRC starts as that of the first copy, and each further copy folds in one more MiB
  // of zeros. 2048 MiB thus gives 2048 segments and one combined CRC.
  uLong crc = crc32(0L, zeros.data(), static_cast<uInt>(zeros.size()));
  const uLong segmentCrc = crc;
  const uint64_t segments = zeroBytes / kMiB;
  // The gzip header holds the magic, the deflate method, no flags, a zero time and OS 3. The
  // reserve adds room for the 5-byte final block and the 8-byte trailer.
  std::string gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  gzip.reserve(10 + segments * segmentSize + 13);
  for (uint64_t i = 0; i < segments; ++i) {
    gzip += segment;
    if (i > 0) crc = crc32_combine(crc, segmentCrc, static_cast<z_off_t>(kMiB));
  }
  gzip += std::string("\x01\x00\x00\xff\xff", 5);  // an empty final stored block
  const uint32_t size = static_cast<uint32_t>(zeroBytes);
  for (int i = 0; i < 4; ++i) gzip += static_cast<char>((crc >> (8 * i)) & 0xff);
  for (int i = 0; i < 4; ++i) gzip += static_cast<char>((size >> (8 * i)) & 0xff);
  return gzip;
}

HostileServer::HostileServer(Hostility hostility) : hostility_(hostility) {
  // The address's port is left 0, so the kernel picks a free port, which getsockname reads back.
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
      listen(listener_, 4) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("HostileServer: cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread(&HostileServer::Run, this);
}

HostileServer::~HostileServer() {
  // The flag ends the thread's loops within one poll slice. The listener is closed only after
  // join, since Run still polls it.
  stop_ = true;
  thread_.join();
  close(listener_);
}

std::string HostileServer::Url(const std::string& path, bool tls) const {
  return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

bool HostileServer::WaitUntilAnswering(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return answering_.wait_for(lock, limit, [this] { return isAnswering_; });
}

// The flag is set under the lock and the notify follows. Waits use a predicate, so a mark made
// before anyone waits is still seen; neither flag is ever cleared.
void HostileServer::MarkAnswering() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    isAnswering_ = true;
  }
  answering_.notify_all();
}

bool HostileServer::WaitUntilClientLeft(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return answering_.wait_for(lock, limit, [this] { return clientLeft_; });
}

void HostileServer::MarkClientLeft() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    clientLeft_ = true;
  }
  answering_.notify_all();
}

void HostileServer::Run() {
  const Clock::time_point end = Clock::now() + kLifetime;
  // Only accepted connections count toward kMaxConnections, and a poll timeout just re-checks
  // stop_ and the lifetime. Connections are served on this thread, so a second client waits in the
  // backlog until the first is done.
  for (int served = 0; served < kMaxConnections && !stop_ && Clock::now() < end;) {
    pollfd entry{listener_, POLLIN, 0};
    if (poll(&entry, 1, Remaining(end)) <= 0) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ++served;
    Serve(client);
    close(client);
  }
}

bool HostileServer::ReadRequest(int client, Clock::time_point end) {
  // Up to the blank line, then as much body as Content-Length announces; 64 KiB at most.
  std::string request;
  char buffer[4096];
  size_t wanted = std::string::npos;
  // The 64 KiB cap, stop_ and the deadline can end reading early; the final check then decides.
  while (!stop_ && Clock::now() < end && request.size() < 64 * 1024) {
    if (wanted != std::string::npos && request.size() >= wanted) return true;
    pollfd entry{client, POLLIN, 0};
    if (poll(&entry, 1, Remaining(end)) <= 0) continue;
    const ssize_t n = recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    request.append(buffer, static_cast<size_t>(n));
    const size_t blank = request.find("\r\n\r\n");
    if (blank != std::string::npos && wanted == std::string::npos) {
      size_t length = 0;
      const size_t at = request.find("Content-Length:");
      // Content-Length is looked for only in the headers, case-sensitively. A header end at 96 and
      // a length of 20 give wanted 120.
      if (at != std::string::npos && at < blank) length = std::stoul(request.substr(at + 15));
      wanted = blank + 4 + length;
    }
  }
  return wanted != std::string::npos && request.size() >= wanted;
}

bool HostileServer::Send(int client, const char* data, size_t size, Clock::time_point end) {
  while (size > 0) {
    if (stop_ || Clock::now() >= end) return false;
    pollfd entry{client, POLLOUT, 0};
    if (poll(&entry, 1, Remaining(end)) <= 0) continue;
    const ssize_t n = send(client, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    // A full socket buffer or an interrupt retries after the next poll; zero bytes or any other
    // error mean the client has gone.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      MarkClientLeft();
      return false;
    }
    bytesSent_ += static_cast<uint64_t>(n);
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void HostileServer::Serve(int client) {
  const Clock::time_point end = Clock::now() + kConnectionLimit;
  // kSilent marks answering on accept and only discards what arrives, until the peer closes or a
  // limit passes.
  if (hostility_ == Hostility::kSilent) {
    MarkAnswering();
    char buffer[4096];
    while (!stop_ && Clock::now() < end) {
      pollfd entry{client, POLLIN, 0};
      if (poll(&entry, 1, Remaining(end)) > 0 && recv(client, buffer, sizeof buffer, 0) <= 0) {
        return MarkClientLeft();
      }
    }
    return;
  }
  // Other hostilities answer only after a complete request; a client that leaves before then is
  // not marked as gone.
  if (!ReadRequest(client, end)) return;

  auto text = [&](const std::string& s) { return Send(client, s.data(), s.size(), end); };
  switch (hostility_) {
    case Hostility::kHugeBody: {
      if (!text("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kHugeBodyBytes) +
                "\r\nConnection: close\r\n\r\n")) {
        return;
      }
      // Answering is marked once the headers are out, before any body.
      MarkAnswering();
      const std::string chunk(64 * 1024, 'x');
      for (uint64_t sent = 0; sent < kHugeBodyBytes; sent += chunk.size()) {
        if (!Send(client, chunk.data(), std::min<uint64_t>(chunk.size(), kHugeBodyBytes - sent),
                  end)) {
          return;
        }
      }
      return;
    }
    case Hostility::kGzipBomb: {
      const std::string bomb = GzipOfZeros(kBombBytes);
      if (!text("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                std::to_string(bomb.size()) + "\r\nConnection: close\r\n\r\n")) {
        return;
      }
      MarkAnswering();
      Send(client, bomb.data(), bomb.size(), end);
      return;
    }
    case Hostility::kHeaderFlood: {
      if (!text("HTTP/1.1 200 OK\r\n")) return;
      MarkAnswering();
      std::string lines;
      // About 64 KiB of distinct filler header lines is resent until 2 GiB have gone; no blank
      // line ever ends the headers.
      for (int i = 0; lines.size() < 64 * 1024; ++i) {
        lines += "X-Filler-" + std::to_string(i) + ": " + std::string(100, 'f') + "\r\n";
      }
      for (uint64_t sent = 0; sent < kFloodBytes; sent += lines.size()) {
        if (!Send(client, lines.data(), lines.size(), end)) return;
      }
      return;
    }
    case Hostility::kTrickle: {
      if (!text("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kTrickleBytes) +
                "\r\nConnection: close\r\n\r\n")) {
        return;
      }
      for (int i = 0; i < kTrickleBytes; ++i) {
        if (!text("x")) return;
        // Here answering is marked after the first body byte, not after the headers.
        if (i == 0) MarkAnswering();
        // The gap is waited in slices, so that the destructor never waits long.
        const Clock::time_point next = Clock::now() + kTrickleGap;
        while (!stop_ && Clock::now() < next) {
          pollfd entry{client, POLLIN, 0};
          poll(&entry, 1, Remaining(next));
          // When the socket is readable or hung up, one byte is taken without blocking; a close or
          // an error marks the client as gone.
          if ((entry.revents & (POLLIN | POLLHUP)) != 0) {
            char byte;
            if (recv(client, &byte, 1, MSG_DONTWAIT) <= 0) return MarkClientLeft();
          }
        }
      }
      return;
    }
    case Hostility::kSilent:
      return;
  }
}

}  // namespace testing_support
