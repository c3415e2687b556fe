// Texts of the HTTP result codes for the log: the library's errors, the HTTP statuses (reason
// phrases of the IANA registry, seven of them in an older wording) and the client's own codes.
#include <httplib.h>

#include <unordered_map>

#include "utils/http/http.h"
#include "utils/log/log.h"

namespace Utils {
namespace {

// Turns the library's scoped enum into the plain int that the result codes use, so its errors can
// share one map with the HTTP statuses and the client's own codes.
constexpr int Code(httplib::Error error) { return static_cast<int>(error); }

// A function-local static is built on the first call, and C++ makes that first initialization
// thread-safe. Any thread may therefore look texts up, and later calls only read the map.
const std::unordered_map<int, const char*>& ErrorTexts() {
  // The keys fall in separate ranges: library errors from 0, statuses 100 to 599 and own codes
  // from 1000, so none repeats. If one did repeat, the initializer-list constructor would keep the
  // first text and drop the later one.
  static const std::unordered_map<int, const char*> texts = {
      // The library's transport errors. A connection that cannot be made reads as a timeout.
      {Code(httplib::Error::Success), "Success"},
      {Code(httplib::Error::Unknown), "Unknown"},
      {Code(httplib::Error::Connection), "请求超时"},
      {Code(httplib::Error::BindIPAddress), "BindIPAddress"},
      {Code(httplib::Error::Read), "Read"},
      {Code(httplib::Error::Write), "Write"},
      {Code(httplib::Error::ExceedRedirectCount), "ExceedRedirectCount"},
      {Code(httplib::Error::Canceled), "Canceled"},
      {Code(httplib::Error::SSLConnection), "SSLConnection"},
      {Code(httplib::Error::SSLLoadingCerts), "SSLLoadingCerts"},
      {Code(httplib::Error::SSLServerVerification), "SSLServerVerification"},
      {Code(httplib::Error::UnsupportedMultipartBoundaryChars),
       "UnsupportedMultipartBoundaryChars"},
      {Code(httplib::Error::Compression), "Compression"},
      // HTTP statuses.
      {100, "Continue"},
      {101, "Switching Protocol"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choice"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {306, "unused"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
      // The client's own codes.
      {HTTP_ERROR_URL_NULL, "HTTP_ERROR_URL_NULL"},
      {HTTP_ERROR_FILE_WRITE, "HTTP_ERROR_FILE_WRITE"},
      {HTTP_ERROR_NEED_RETRY, "HTTP_ERROR_NEED_RETRY"},
      {HTTP_ERROR_TOKEN_UPDATE, "HTTP_ERROR_TOKEN_UPDATE"},
      {HTTP_ERROR_OPENSSL_VERIFY, "HTTP_ERROR_OPENSSL_VERIFY"},
  };
  return texts;
}

}  // namespace

std::string HttpErrorToStringA(int code) {
  LOG_SCOPE_ENTRY();
  const auto& texts = ErrorTexts();
  const auto found = texts.find(code);
  // A code outside the map falls back to one fixed text. For example, 404 gives "Not Found" and 0
  // gives "Success", while 299 or 1005 give "HTTP_ERROR_UNDEFINE". The text also becomes
  // HttpDownload's `error` string, not only a log line.
  return found == texts.end() ? "HTTP_ERROR_UNDEFINE" : found->second;
}

}  // namespace Utils
