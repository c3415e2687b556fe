// The CONNECT tunnel through an HTTP proxy that an https transfer runs its TLS session in.
#pragma once

#include <httplib.h>

#include <functional>
#include <string>

#include "utils/http/http_proxy.h"

namespace http_internal {

// Milliseconds each step may wait: reaching the proxy, sending the request, each wait for
// the proxy's answer.
struct TunnelTimeouts {
  int connectMs = 300000;
  int writeMs = 5000;
  int readMs = 5000;
};

struct Tunnel {
  int fd = -1;     // the connected socket (blocking), owned by the caller; -1 when none
  int status = 0;  // the status of the proxy's answer to CONNECT, 0 when none arrived
  httplib::Error error = httplib::Error::Success;  // why there is no tunnel
};

// Connects to `proxy` and asks it for a tunnel to `host`:`port`. A 2xx answer gives the socket,
// ready for the TLS handshake with the server. Otherwise the socket is closed and `error` says
// why: Connection / ConnectionTimeout (the proxy cannot be reached), Write, Read (no complete
// answer), or Unknown with `status` set when the proxy refused. `onSocket` is told every socket
// the tunnel tries, right after it is made, so that a watcher can end its waits.
Tunnel OpenTunnel(const ProxyServer& proxy, const std::string& host, int port,
                  const TunnelTimeouts& timeouts, const std::function<void(int)>& onSocket);

// The value of a Proxy-Authorization header with the proxy's credentials: "Basic " and the
// Base64 of user ":" password.
std::string ProxyAuthorization(const ProxyServer& proxy);

}  // namespace http_internal
