// The connection streams of the client. The library's own streams read a body 4 KiB per system
// call (and wait for readiness before each); these read up to kReadChunk at a time and hand the
// library its 4 KiB pieces from memory, which keeps a large download as fast as other clients.
// Timeouts keep their meaning: every wait for data (or for room to write) is bounded. What they
// hand the library in the header phase is counted against the answer's limits.
#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <ctime>
#include <vector>

#include "utils/http/answer_limits.h"

namespace http_internal {

struct StreamTimeouts {
  time_t readSec = 0;
  time_t readUsec = 0;
  time_t writeSec = 0;
  time_t writeUsec = 0;
};

class BufferedSocketStream : public httplib::Stream {
 public:
  // `limits` may be null: nothing is counted.
  BufferedSocketStream(int sock, const StreamTimeouts& timeouts, AnswerLimits* limits = nullptr);
  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  int socket() const override { return sock_; }

 protected:
  // Waits until the socket has data (or room to write), at most the timeout.
  bool WaitReadable() const;
  bool WaitWritable() const;
  // Moves buffered bytes to `ptr`; 0 when the buffer is empty.
  size_t TakeBuffered(char* ptr, size_t size);
  // What read() returns for `count` bytes moved: -1 once the header phase passes its limit.
  ssize_t Handed(size_t count);

  static constexpr size_t kReadChunk = 256 * 1024;
  const int sock_;
  const StreamTimeouts timeouts_;
  AnswerLimits* const limits_;
  std::vector<char> buffer_;
  size_t offset_ = 0;
  size_t length_ = 0;
};

// The same over TLS, for an SSL whose context reads ahead (one system call fetches several
// records). The socket is non-blocking while the stream lives.
class BufferedTlsStream : public BufferedSocketStream {
 public:
  BufferedTlsStream(int sock, SSL* ssl, const StreamTimeouts& timeouts,
                    AnswerLimits* limits = nullptr);
  ~BufferedTlsStream() override;
  bool is_readable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;

 private:
  // Waits for what an SSL_ERROR_WANT_* asks for; false for any other error or a timeout.
  bool WaitFor(int error) const;

  SSL* const ssl_;
  int previousFlags_ = -1;
};

}  // namespace http_internal
