// The library client every transfer builds for itself, and the guard that keeps a closed
// connection from ending the process.
#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <time.h>

#include <cerrno>

#include "utils/http/http_internal.h"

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

std::unique_ptr<httplib::Client> MakeClient(const std::string& base,
                                            const ClientTimeouts& timeouts) {
  std::unique_ptr<httplib::Client> client;
  try {
    client = std::make_unique<httplib::Client>(base);
  } catch (const std::exception&) {  // the library refuses schemes other than http and https
    return nullptr;
  }
  if (timeouts.connect >= 0) client->set_connection_timeout(timeouts.connect, 0);
  if (timeouts.read >= 0) client->set_read_timeout(timeouts.read, 0);
  if (timeouts.write >= 0) client->set_write_timeout(timeouts.write, 0);
  client->set_follow_location(false);
  client->set_keep_alive(false);
  if (SSL_CTX* context = client->ssl_context()) {
    // No CA file or folder is set, so the library loads OpenSSL's default verify paths
    // (SSL_CERT_FILE / SSL_CERT_DIR, else the system's trusted roots).
    client->enable_server_certificate_verification(true);
    ExpectPeerName(context, HostOfBase(base));
  }
  return client;
}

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
