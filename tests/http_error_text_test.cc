// Texts of the HTTP result codes.
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "utils/http/http.h"

namespace {

// Codes 0 to 12 are the client library's own error numbers, and each one indexes the array
// directly, so texts[code] is the expected text. The code is streamed after each check so that a
// failure names the case.
TEST(HttpErrorText, LibraryErrorsInFull) {
  const char* const texts[] = {"Success",
                               "Unknown",
                               "请求超时",
                               "BindIPAddress",
                               "Read",
                               "Write",
                               "ExceedRedirectCount",
                               "Canceled",
                               "SSLConnection",
                               "SSLLoadingCerts",
                               "SSLServerVerification",
                               "UnsupportedMultipartBoundaryChars",
                               "Compression"};
  for (int code = 0; code <= 12; ++code) {
    EXPECT_EQ(Utils::HttpErrorToStringA(code), texts[code]) << code;
  }
}

// This samples standard statuses from 1xx to 5xx, including 306 and 418, which the table also
// knows. The comparison is exact, so spelling and case must match.
TEST(HttpErrorText, StatusesUseRegistryPhrasesWithSevenExceptions) {
  const std::pair<int, const char*> cases[] = {
      {100, "Continue"},
      {101, "Switching Protocol"},
      {103, "Early Hints"},
      {200, "OK"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {226, "IM Used"},
      {300, "Multiple Choice"},
      {302, "Found"},
      {306, "unused"},
      {308, "Permanent Redirect"},
      {404, "Not Found"},
      {407, "Proxy Authentication Required"},
      {413, "Payload Too Large"},
      {416, "Range Not Satisfiable"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {505, "HTTP Version Not Supported"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(Utils::HttpErrorToStringA(code), text) << code;
}

TEST(HttpErrorText, OwnCodesAndEverythingElse) {
  // Codes 1000 to 1004 are the module's own results, and each maps to its own macro name.
  EXPECT_EQ(Utils::HttpErrorToStringA(1000), "HTTP_ERROR_URL_NULL");
  EXPECT_EQ(Utils::HttpErrorToStringA(1001), "HTTP_ERROR_FILE_WRITE");
  EXPECT_EQ(Utils::HttpErrorToStringA(1002), "HTTP_ERROR_NEED_RETRY");
  EXPECT_EQ(Utils::HttpErrorToStringA(1003), "HTTP_ERROR_TOKEN_UPDATE");
  EXPECT_EQ(Utils::HttpErrorToStringA(1004), "HTTP_ERROR_OPENSSL_VERIFY");
  // 13 is the library's ConnectionTimeout, unknown to the table.
  for (int code : {-1, 13, 99, 104, 209, 309, 419, 420, 427, 430, 450, 509, 512, 600, 999, 1005}) {
    // Negative codes, gaps between known statuses and the first number past 1004 all give the same
    // fallback text.
    EXPECT_EQ(Utils::HttpErrorToStringA(code), "HTTP_ERROR_UNDEFINE") << code;
  }
}

TEST(HttpErrorText, TableHas81Rows) {
  testing_support::LogCapture log;  // 2,010 entry lines stay in a private folder
  int known = 0;
  // The range -10 to 1999 covers every known code. The 13 library codes (0 to 12), 63 statuses and
  // 5 own codes (1000 to 1004) add up to 81, so a row added or lost anywhere changes the count.
  for (int code = -10; code < 2000; ++code) {
    known += Utils::HttpErrorToStringA(code) != "HTTP_ERROR_UNDEFINE";
  }
  EXPECT_EQ(known, 81);
}

TEST(HttpErrorText, LogsItsNameOnEveryCall) {
  testing_support::LogCapture log;
  Utils::HttpErrorToStringA(7);
  Utils::HttpErrorToStringA(4242);
  // A known code (7) and an unknown one (4242) each log exactly one INFO line with the function's
  // name. Neither line carries the code or its text.
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{"INFO:Utils::HttpErrorToStringA",
                                                      "INFO:Utils::HttpErrorToStringA"}));
}

}  // namespace
