// Opens a CONNECT tunnel through an HTTP proxy.
//
// cpp-httplib 0.11.4 can do this itself, but while it reads the proxy's answer it holds its
// socket lock and takes it again when the answer says "Connection: close" (or is HTTP/1.0 with
// another reason than "Connection established"): a proxy that refuses, as most do with a closing
// 407 or 403, would hang the transfer forever. It also sends the proxy's credentials along with
// every request inside the tunnel, to the server.
#include "utils/http/http_tunnel.h"

#include <fcntl.h>
#include <netdb.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>

#include "platform/scoped_fd.h"
#include "utils/log/log.h"

namespace http_internal {
namespace {

// A proxy's answer to CONNECT is a status line and a few headers; more is not an answer.
constexpr size_t kMaxAnswerHead = 16 * 1024;

bool Wait(int fd, short events, int timeoutMs) {
  pollfd entry{fd, events, 0};
  for (;;) {
    const int ready = poll(&entry, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

// A connected, blocking socket to one of the proxy's addresses, or -1 and the error.
int Connect(const ProxyServer& proxy, int timeoutMs, const std::function<void(int)>& onSocket,
            httplib::Error& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  error = httplib::Error::Connection;
  if (getaddrinfo(proxy.host.c_str(), std::to_string(proxy.port).c_str(), &hints, &found) != 0) {
    return -1;
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, &freeaddrinfo);
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    platform::ScopedFd fd(
        socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol));
    if (fd.get() < 0) continue;
    if (onSocket) onSocket(fd.get());
    const int flags = fcntl(fd.get(), F_GETFL);
    fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
    if (connect(fd.get(), address->ai_addr, address->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) continue;
      if (!Wait(fd.get(), POLLOUT, timeoutMs)) {
        error = httplib::Error::ConnectionTimeout;
        continue;
      }
      int failure = 0;
      socklen_t length = sizeof failure;
      if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &failure, &length) != 0 || failure != 0) {
        continue;
      }
    }
    fcntl(fd.get(), F_SETFL, flags);
    error = httplib::Error::Success;
    return fd.release();
  }
  return -1;
}

bool SendAll(int fd, const std::string& data, int timeoutMs) {
  size_t sent = 0;
  while (sent < data.size()) {
    if (!Wait(fd, POLLOUT, timeoutMs)) return false;
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// The answer's head up to and including the empty line, read byte by byte so that nothing of
// what follows it (the server's TLS records) is taken from the socket.
bool ReadHead(int fd, int timeoutMs, std::string& head) {
  while (head.size() < kMaxAnswerHead) {
    if (!Wait(fd, POLLIN, timeoutMs)) return false;
    char c = 0;
    const ssize_t n = recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    head += c;
    if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) return true;
  }
  return false;
}

// The status of "HTTP/1.x NNN reason"; 0 when the line is not of that form.
int StatusOf(const std::string& head) {
  if (head.compare(0, 7, "HTTP/1.") != 0 || head.size() < 13 || head[8] != ' ') return 0;
  const std::string digits = head.substr(9, 3);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  if (head[12] != ' ' && head[12] != '\r') return 0;
  return std::stoi(digits);
}

}  // namespace

std::string ProxyAuthorization(const ProxyServer& proxy) {
  const std::string credentials = proxy.user + ":" + proxy.password;
  std::string encoded(4 * ((credentials.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                     reinterpret_cast<const unsigned char*>(credentials.data()),
                                     static_cast<int>(credentials.size()));
  encoded.resize(static_cast<size_t>(length));
  return "Basic " + encoded;
}

Tunnel OpenTunnel(const ProxyServer& proxy, const std::string& host, int port,
                  const TunnelTimeouts& timeouts, const std::function<void(int)>& onSocket) {
  Tunnel tunnel;
  platform::ScopedFd fd(Connect(proxy, timeouts.connectMs, onSocket, tunnel.error));
  if (fd.get() < 0) return tunnel;

  const std::string authority =
      (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
  std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
  if (!proxy.user.empty()) request += "Proxy-Authorization: " + ProxyAuthorization(proxy) + "\r\n";
  request += "\r\n";
  if (!SendAll(fd.get(), request, timeouts.writeMs)) {
    tunnel.error = httplib::Error::Write;
    return tunnel;
  }
  std::string head;
  if (!ReadHead(fd.get(), timeouts.readMs, head) || (tunnel.status = StatusOf(head)) == 0) {
    tunnel.error = httplib::Error::Read;
    return tunnel;
  }
  if (tunnel.status < 200 || tunnel.status > 299) {
    LOG_ERROR("The proxy refused the tunnel to " + authority + ": " +
              head.substr(0, head.find("\r\n")));
    tunnel.error = httplib::Error::Unknown;
    return tunnel;
  }
  tunnel.fd = fd.release();
  return tunnel;
}

}  // namespace http_internal
