// A loopback HTTP server that answers every request in one hostile way, for the client's limits
// and its stop and deadline handling. It streams what it sends (nothing large is held in
// memory), serves at most kMaxConnections connections one after another, gives each at most
// kConnectionLimit and stops by itself after kLifetime; the destructor stops it at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace testing_support {

enum class Hostility {
  kHugeBody,     // 200 with a 100 MB body (Content-Length)
  kGzipBomb,     // 200, Content-Encoding gzip: 2 MB that inflate to 2 GiB of zeros
  kHeaderFlood,  // a status line followed by 2 GiB of header lines
  kTrickle,      // 200 announcing 1,000 bytes, then one byte every 100 ms
  kSilent,       // accepts, reads, never writes (a TLS client waits for the handshake)
};

class HostileServer {
 public:
  static constexpr int kMaxConnections = 8;
  static constexpr std::chrono::seconds kConnectionLimit{20};
  static constexpr std::chrono::seconds kLifetime{60};

  explicit HostileServer(Hostility hostility);
  ~HostileServer();
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;

  // "http://127.0.0.1:PORT" + path (or "https://..." for a client that should try TLS).
  std::string Url(const std::string& path, bool tls = false) const;
  // Waits (at most `limit`) until the server has sent the first byte of an answer's body (or,
  // for kSilent, accepted a connection); true when it has.
  bool WaitUntilAnswering(std::chrono::milliseconds limit);
  // Waits (at most `limit`) until a client has closed its connection while the server still
  // served it, that is before the server's own limits ended it; true when one has.
  bool WaitUntilClientLeft(std::chrono::milliseconds limit);
  // Bytes of answers (status line, headers and body) sent so far.
  uint64_t bytesSent() const { return bytesSent_; }

 private:
  void Run();
  void Serve(int client);
  bool ReadRequest(int client, std::chrono::steady_clock::time_point end);
  bool Send(int client, const char* data, size_t size, std::chrono::steady_clock::time_point end);
  void MarkAnswering();
  void MarkClientLeft();

  const Hostility hostility_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> bytesSent_{0};
  std::mutex mutex_;
  std::condition_variable answering_;
  bool isAnswering_ = false;
  bool clientLeft_ = false;
  std::thread thread_;
};

// A gzip member (RFC 1952) whose content is `zeroBytes` zero bytes (a multiple of 1 MiB), made
// from one deflated MiB repeated, about 1 KiB per MiB.
std::string GzipOfZeros(uint64_t zeroBytes);

}  // namespace testing_support
