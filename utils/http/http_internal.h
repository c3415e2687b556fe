// Building blocks of the HTTP client, shared by its source files and its tests. Not for other
// modules: they use utils/http/http.h.
#pragma once

#include <httplib.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "utils/http/answer_limits.h"
#include "utils/http/http.h"
#include "utils/http/transfer_watch.h"

// The parts of a URL as Utils::HttpParseUrl splits it.
struct HttpUrl {
  bool isHttps = false;
  std::string scheme;  // "https"/"http", or the URL's own text before "://"
  std::string host;    // keeps ":port" when the port was not split off
  std::string port;    // digits, or empty
  std::string path;    // from the first "/" after the host, query included; "/" when empty
};

// Request headers by name, compared byte by byte: a repeated name keeps its last value.
using HttpHeaderMap = std::map<std::string, std::string>;

class DownloadTarget;
namespace http_internal {
class HttpClient;
}

namespace Utils {

// 1000 for an empty URL (the record is left as it was), else 0.
int HttpParseUrl(const std::string& url, HttpUrl& parts);
// Splits CR LF separated "Name: value" lines; the value keeps everything after the first ":".
// Always 0.
int HttpParaseHeader(const std::string& headerText, HttpHeaderMap& headers);
httplib::Headers SetHeader(HttpHeaderMap headers);
// base: scheme "://" host [":" port]. contentType is set only when the header text has
// "Content-Type" (exact case). Result: 0 or the code of HttpParseUrl.
int HttpPrepareInfo(const std::string& url, const std::string& headerText, bool& isHttps,
                    std::string& base, std::string& path, std::string& contentType,
                    httplib::Headers& libraryHeaders);
// Evaluates one transfer: 0 and the body for status 200; the status for another answer;
// without an answer 1004 when the certificate-verification result is not 0, else the library's
// error value. A check may ask for a repeat (1002) or fail the call (1003).
int HttpHandleResult(http_internal::HttpClient& client, const httplib::Result& result,
                     std::string& responseBody, std::string& error, const HttpResponseCheck& check);
// Evaluates a streamed download and completes or discards `target`'s file; writes the chosen
// name back to `fileName` when the file was written or could not be opened.
// The target was made from the URL and folder of the request, so they are not passed again.
int HttpHandleDownloadResult(http_internal::HttpClient& client, const httplib::Result& result,
                             DownloadTarget& target, std::string& fileName, std::string& error,
                             const HttpResponseCheck& check);

}  // namespace Utils

namespace http_internal {

// Which of the timeouts a transfer sets (seconds); a negative value keeps the library's default.
struct ClientTimeouts {
  int connect = -1;
  int read = -1;
  int write = -1;
  // The whole transfer, wall clock, from the client's creation; none when absent.
  std::optional<std::chrono::milliseconds> overall;
};

// One transfer's client: the library's client classes, reading through the buffered streams of
// http_stream.h. One connection per call, no redirects, the user's proxy (http_proxy.h). For
// https the server certificate is verified against OpenSSL's default verify paths (no CA file or
// folder is set), and the host name (or IP address) of the base is part of that verification, so
// that a mismatch shows in the verification result, through a proxy as without one.
// The answer is held to AnswerLimits, and a TransferWatch ends the transfer on the calling
// thread's stop request (Utils::ScopedHttpStop), after the overall deadline and after the TLS
// handshake deadline.
class HttpClient {
 public:
  // The base is read as the library reads it: scheme (http or https, any case) "://" host
  // [":" port]. nullptr for another scheme or a port that is not a number up to 65535.
  // `requestHeaders`: the headers the request will carry (Accept-Encoding allows an encoding).
  static std::unique_ptr<HttpClient> Create(const std::string& base, const ClientTimeouts& timeouts,
                                            const httplib::Headers& requestHeaders = {});
  httplib::ClientImpl& library() { return *library_; }
  AnswerLimits& limits() { return *limits_; }
  // OpenSSL's result for the server's certificate (0 when it passed or was never examined);
  // -1 for a plain-http client.
  long VerifyResult() const;
  // The status with which a proxy refused the https client's tunnel; 0 when none was refused.
  int TunnelRefusal() const;
  // For a transfer that failed: 7 (Canceled) when the stop request ended it, 4 (Read) when a
  // limit of the answer did; nothing when the library's own error stands (a deadline ends a
  // transfer as a timeout does, and is logged here).
  std::optional<int> OwnFailure() const;

 private:
  std::unique_ptr<AnswerLimits> limits_;  // both outlive library_, whose hooks use them
  std::unique_ptr<TransferWatch> watch_;
  std::unique_ptr<httplib::ClientImpl> library_;
  httplib::SSLClient* tls_ = nullptr;  // library_ when it is a TLS client
};

// The host of a base address as the library reads it: the text after "://" up to ":", "/", "?"
// or "#", or the text inside "[...]".
std::string HostOfBase(const std::string& base);

// Keeps SIGPIPE, which a write to a connection that the peer closed raises, from ending the
// process while a transfer runs on this thread: blocked for the object's lifetime, and a
// SIGPIPE raised meanwhile is taken off the thread's pending set before it is unblocked.
class SigpipeGuard {
 public:
  SigpipeGuard();
  ~SigpipeGuard();
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  bool wasPending_ = false;
  bool wasBlocked_ = false;
};

}  // namespace http_internal
