// The library client every transfer builds for itself.
#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <strings.h>

#include "utils/http/http_internal.h"
#include "utils/http/http_proxy.h"
#include "utils/http/http_stream.h"
#include "utils/http/http_tunnel.h"
#include "utils/http/log_scopes.h"
#include "utils/log/log.h"

static_assert(kHttpTransportCanceled == static_cast<int>(httplib::Error::Canceled),
              "callers compare a stopped transfer's result with kHttpTransportCanceled");

namespace http_internal {
namespace {

bool IsIpAddress(const std::string& host) {
  unsigned char buffer[sizeof(struct in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// The library compares the certificate with the host itself but leaves OpenSSL's verification
// result at 0 when only the name is wrong. Giving OpenSSL the expected name makes a mismatch part
// of the chain verification, so that it shows as a verification failure with OpenSSL's text.
void ExpectPeerName(SSL_CTX* context, const std::string& host) {
  if (host.empty()) return;
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(context);
  if (IsIpAddress(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
  } else {
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
  }
}

template <typename Client>
StreamTimeouts TimeoutsOf(const Client& client) {
  return {client.ReadSec(), client.ReadUsec(), client.WriteSec(), client.WriteUsec()};
}

// The library's clients with the buffered streams in place of their own. The streams count
// what the header phase reads against the answer's limits; the watch learns the socket before
// it connects and, for TLS, when the handshake begins and ends.
class PlainClient final : public httplib::ClientImpl {
 public:
  PlainClient(const std::string& host, int port, AnswerLimits& limits)
      : ClientImpl(host, port), limits_(limits) {}
  time_t ReadSec() const { return read_timeout_sec_; }
  time_t ReadUsec() const { return read_timeout_usec_; }
  time_t WriteSec() const { return write_timeout_sec_; }
  time_t WriteUsec() const { return write_timeout_usec_; }

 private:
  bool process_socket(const Socket& socket,
                      std::function<bool(httplib::Stream& strm)> callback) override {
    BufferedSocketStream stream(socket.sock, TimeoutsOf(*this), &limits_);
    return callback(stream);
  }

  AnswerLimits& limits_;
};

class TlsClient final : public httplib::SSLClient {
 public:
  // With a proxy, the connection is a tunnel through it (http_tunnel.h); the library's own proxy
  // support stays unused.
  TlsClient(const std::string& host, int port, std::optional<ProxyServer> proxy,
            AnswerLimits& limits, TransferWatch& watch)
      : SSLClient(host, port), proxy_(std::move(proxy)), limits_(limits), watch_(watch) {}
  time_t ReadSec() const { return read_timeout_sec_; }
  time_t ReadUsec() const { return read_timeout_usec_; }
  time_t WriteSec() const { return write_timeout_sec_; }
  time_t WriteUsec() const { return write_timeout_usec_; }
  int refusedWith() const { return refusedWith_; }

 private:
  // As the library's own, or a tunnel through the proxy; the handshake follows directly.
  bool create_and_connect_socket(Socket& socket, httplib::Error& error) override {
    if (!is_valid()) return false;  // as SSLClient's own, which is private
    if (!proxy_) {
      if (!ClientImpl::create_and_connect_socket(socket, error)) return false;
      watch_.HandshakeBegins();
      return true;
    }
    TunnelTimeouts timeouts;
    timeouts.connectMs = Milliseconds(connection_timeout_sec_, connection_timeout_usec_);
    timeouts.writeMs = Milliseconds(write_timeout_sec_, write_timeout_usec_);
    timeouts.readMs = Milliseconds(read_timeout_sec_, read_timeout_usec_);
    // The watch learns each socket the tunnel tries, so a stop ends the wait for the proxy too.
    const Tunnel tunnel =
        OpenTunnel(*proxy_, host_, port_, timeouts, [this](int sock) { watch_.Watch(sock); });
    if (tunnel.fd < 0) {
      error = tunnel.error;
      if (tunnel.error == httplib::Error::Unknown) refusedWith_ = tunnel.status;
      return false;
    }
    socket.sock = tunnel.fd;
    watch_.HandshakeBegins();
    return true;
  }

  static int Milliseconds(time_t sec, time_t usec) {
    return static_cast<int>(sec * 1000 + usec / 1000);
  }

  bool process_socket(const Socket& socket,
                      std::function<bool(httplib::Stream& strm)> callback) override {
    watch_.HandshakeDone();
    BufferedTlsStream stream(socket.sock, socket.ssl, TimeoutsOf(*this), &limits_);
    return callback(stream);
  }

  std::optional<ProxyServer> proxy_;
  int refusedWith_ = 0;
  AnswerLimits& limits_;
  TransferWatch& watch_;
};

// scheme "://" host [":" port], as the library reads a base address.
bool SplitBase(const std::string& base, bool& tls, std::string& host, int& port) {
  const size_t separator = base.find("://");
  if (separator == std::string::npos) return false;
  const std::string scheme = base.substr(0, separator);
  if (strcasecmp(scheme.c_str(), "https") == 0) {
    tls = true;
  } else if (strcasecmp(scheme.c_str(), "http") == 0) {
    tls = false;
  } else {
    return false;
  }
  host = HostOfBase(base);
  size_t after = separator + 3 + host.size();
  if (after < base.size() && base[separator + 3] == '[') after += 2;  // the brackets
  port = tls ? 443 : 80;
  if (after < base.size() && base[after] == ':') {
    const std::string digits = base.substr(after + 1);
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    port = std::stoi(digits);
    if (port > 65535) return false;
  }
  return true;
}

}  // namespace

std::string HostOfBase(const std::string& base) {
  const size_t separator = base.find("://");
  const size_t start = separator == std::string::npos ? 0 : separator + 3;
  if (start < base.size() && base[start] == '[') {
    const size_t close = base.find(']', start);
    if (close == std::string::npos) return "";
    return base.substr(start + 1, close - start - 1);
  }
  const size_t end = base.find_first_of(":/?#", start);
  return base.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::unique_ptr<HttpClient> HttpClient::Create(const std::string& base,
                                               const ClientTimeouts& timeouts,
                                               const httplib::Headers& requestHeaders) {
  bool tls = false;
  std::string host;
  int port = 0;
  if (!SplitBase(base, tls, host, port)) return nullptr;

  // The server's certificate is verified against `host` below, through a proxy as without one.
  const std::optional<ProxyServer> proxy = ChooseProxy(SystemProxySettings(), tls, host, port);
  auto client = std::unique_ptr<HttpClient>(new HttpClient());
  // httplib::Headers compares names without regard to case.
  client->limits_ = std::make_unique<AnswerLimits>(requestHeaders.find("Accept-Encoding") !=
                                                   requestHeaders.end());
  client->watch_ = std::make_unique<TransferWatch>(CurrentHttpStop(), timeouts.overall, tls);
  if (tls) {
    auto library =
        std::make_unique<TlsClient>(host, port, proxy, *client->limits_, *client->watch_);
    client->tls_ = library.get();
    client->library_ = std::move(library);
  } else {
    client->library_ = std::make_unique<PlainClient>(host, port, *client->limits_);
    if (proxy) {  // requests in absolute form to the proxy
      client->library_->set_proxy(proxy->host, proxy->port);
      // Not set_proxy_basic_auth: the library leaves that out when the password is empty.
      if (!proxy->user.empty()) {
        client->library_->set_default_headers(
            {{"Proxy-Authorization", ProxyAuthorization(*proxy)}});
      }
    }
  }
  httplib::ClientImpl& library = *client->library_;
  TransferWatch& watch = *client->watch_;
  library.set_socket_options([&watch](socket_t sock) { watch.Watch(sock); });
  if (timeouts.connect >= 0) library.set_connection_timeout(timeouts.connect, 0);
  if (timeouts.read >= 0) library.set_read_timeout(timeouts.read, 0);
  if (timeouts.write >= 0) library.set_write_timeout(timeouts.write, 0);
  library.set_follow_location(false);
  library.set_keep_alive(false);
  if (client->tls_ != nullptr) {
    // No CA file or folder is set, so the library loads OpenSSL's default verify paths
    // (SSL_CERT_FILE / SSL_CERT_DIR, else the system's trusted roots).
    library.enable_server_certificate_verification(true);
    SSL_CTX* context = client->tls_->ssl_context();
    ExpectPeerName(context, host);
    // Let one system call fetch several records (see BufferedTlsStream).
    SSL_CTX_set_read_ahead(context, 1);
    SSL_CTX_set_default_read_buffer_len(context, 64 * 1024);
  }
  return client;
}

int HttpClient::TunnelRefusal() const {
  return tls_ != nullptr ? static_cast<const TlsClient*>(tls_)->refusedWith() : 0;
}

long HttpClient::VerifyResult() const {
  // A plain-http client has no verification: the library reports -1 for it.
  return tls_ != nullptr ? tls_->get_openssl_verify_result() : -1;
}

std::optional<int> HttpClient::OwnFailure() const {
  switch (watch_->verdict()) {
    case WatchVerdict::kStopped:
      LOG_ERROR_AS(http_log_scopes::kHandleResult, "The transfer was stopped");
      return static_cast<int>(httplib::Error::Canceled);
    case WatchVerdict::kDeadline:
      LOG_ERROR_AS(http_log_scopes::kHandleResult, "The transfer passed its deadline");
      break;
    case WatchVerdict::kHandshakeDeadline:
      LOG_ERROR_AS(http_log_scopes::kHandleResult, "The TLS handshake passed its deadline");
      break;
    case WatchVerdict::kNone:
      break;
  }
  if (limits_->breached()) return static_cast<int>(httplib::Error::Read);
  return std::nullopt;
}

}  // namespace http_internal
