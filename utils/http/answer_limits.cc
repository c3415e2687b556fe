/*
 * Bounds one answer as the library drives it through three hooks in order: CountRead during the
 * header phase, AcceptAnswer once the headers have arrived (which ends that phase), then
 * AppendPostBody for each decoded POST chunk. Any breach sets one flag, and only the first is
 * logged.
 */
#include "utils/http/answer_limits.h"

#include <strings.h>

#include "utils/http/log_scopes.h"
#include "utils/log/log.h"

namespace http_internal {
namespace {

// Breaches are part of evaluating the transfer and are logged under its name.

}  // namespace

bool AnswerLimits::CountRead(size_t count) {
  if (!inHeaders_) return true;
  headerBytes_ += count;
  if (headerBytes_ <= kMaxHeaderBytes) return true;
  Breach("The answer's header lines pass " + std::to_string(kMaxHeaderBytes) + " bytes");
  return false;
}

bool AnswerLimits::AcceptAnswer(const httplib::Response& response) {
  inHeaders_ = false;
  const std::string encoding = response.get_header_value("Content-Encoding");
  // No encoding, or identity in any case, is plain bytes and always passes.
  if (encodingAsked_ || encoding.empty() || strcasecmp(encoding.c_str(), "identity") == 0) {
    return true;
  }
  Breach("The answer has a Content-Encoding that was not asked for: " + encoding.substr(0, 64));
  return false;
}

bool AnswerLimits::AppendPostBody(std::string& body, const char* data, size_t size) {
  // Subtracting cannot wrap: the body never grows past the limit, so the difference is what still
  // fits.
  if (size > kMaxPostAnswerBytes - body.size()) {
    Breach("The answer's body passes " + std::to_string(kMaxPostAnswerBytes) + " bytes");
    return false;
  }
  body.append(data, size);
  return true;
}

void AnswerLimits::Breach(const std::string& what) {
  if (breached_) return;
  breached_ = true;
  LOG_ERROR_AS(http_log_scopes::kHandleResult, what);
}

}  // namespace http_internal
