// HTTP client: a POST that returns the answer's body, and a streaming download into a folder.
// Every call builds its own client and keeps nothing afterwards; any thread may call.
// Limits that hold for every answer: status line and header lines 64 KiB in all; a POST's body
// 1 MiB; a Content-Encoding only when the request asked for one (Accept-Encoding). An answer
// past a limit is not read further and the call returns 4 ("Read"), as for an answer that broke
// off. A POST ends after 30 s in all, a TLS handshake after 30 s.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

enum HttpErrorCode : int {
  HTTP_ERROR_URL_NULL = 1000,
  HTTP_ERROR_FILE_WRITE = 1001,
  HTTP_ERROR_NEED_RETRY = 1002,
  HTTP_ERROR_TOKEN_UPDATE = 1003,
  HTTP_ERROR_OPENSSL_VERIFY = 1004,
};

// The library's transport error for a transfer that was stopped (ScopedHttpStop, a progress
// callback that returned false). Callers that treat a cancel apart compare with this name; the
// client checks at compile time that it is the library's "Canceled".
constexpr int kHttpTransportCanceled = 7;

namespace Utils {

// Bytes received so far and the expected total; return false to stop the transfer.
using HttpProgress = std::function<bool(uint64_t current, uint64_t total)>;
// Given the status and body of an answer: 1002 repeats the POST once without the check,
// 1003 fails the call, anything else lets the ordinary evaluation go on.
using HttpResponseCheck = std::function<int(int status, const std::string& body)>;

// Result: 0 (status 200), 1..12 transport failure, 100..599 other status, 1000..1004 own codes.
int HttpPost(int timeoutSeconds, const std::string& url, const std::string& headers,
             const std::string& body, std::string& response, std::string& error,
             const HttpResponseCheck& check = nullptr);
class DownloadResume;

// Streams the body into `folder` + file name (given, or chosen from Content-Disposition or the
// URL and written back). Without `resume`, nothing is left on disk unless the whole answer
// arrived with 200. With it, a transfer that breaks off keeps its partial file there, and a
// later call with the same `resume`, URL and folder asks only for the rest (Range, If-Range);
// the progress then counts the kept bytes as received.
int HttpDownload(int timeoutSeconds, const std::string& url, const std::string& headers,
                 const HttpProgress& progress, const std::string& folder, std::string& fileName,
                 std::string& error, DownloadResume* resume = nullptr);
// While it lives, every transfer on the calling thread asks `stop` (from a watching thread, so
// it must be safe to call from any thread) at least every 250 ms while it waits, and gives up
// with 7 ("Canceled") once it returns true: connecting, the TLS handshake, sending and reading.
class ScopedHttpStop {
 public:
  explicit ScopedHttpStop(std::function<bool()> stop);
  ~ScopedHttpStop();
  ScopedHttpStop(const ScopedHttpStop&) = delete;
  ScopedHttpStop& operator=(const ScopedHttpStop&) = delete;

 private:
  const std::function<bool()> stop_;
  const std::function<bool()>* const previous_;
};

// `headers` + CR LF + `line`.
std::string HttpAddHeader(const std::string& headers, const std::string& line);
std::string HttpErrorToStringA(int code);

}  // namespace Utils
