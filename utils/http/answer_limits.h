// What the client reads of one answer at most. A hostile or broken server must not be able to
// make the installer hold (or log) more than a little: the status line and header lines are
// bounded together, a POST's body is bounded after decoding, and an encoding is decoded only
// when the request asked for one, so no compressed bomb is ever inflated unasked.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>

namespace http_internal {

constexpr size_t kMaxHeaderBytes = 64 * 1024;
constexpr size_t kMaxPostAnswerBytes = 1024 * 1024;

class AnswerLimits {
 public:
  // `encodingAsked`: the request carries Accept-Encoding.
  explicit AnswerLimits(bool encodingAsked) : encodingAsked_(encodingAsked) {}

  // The stream is about to hand the library `count` more bytes. While the header phase lasts
  // they are counted; false (a breach) once the status line and header lines pass
  // kMaxHeaderBytes.
  bool CountRead(size_t count);
  // The library's response handler: status and headers have arrived, the body follows. False
  // (a breach) for a Content-Encoding other than identity that the request did not ask for.
  bool AcceptAnswer(const httplib::Response& response);
  // A content receiver for a POST's body: appends decoded bytes; false (a breach) when the body
  // would pass kMaxPostAnswerBytes.
  bool AppendPostBody(std::string& body, const char* data, size_t size);
  // A limit ended the answer.
  bool breached() const { return breached_; }

 private:
  void Breach(const std::string& what);

  const bool encodingAsked_;
  bool inHeaders_ = true;
  size_t headerBytes_ = 0;
  bool breached_ = false;
};

}  // namespace http_internal
