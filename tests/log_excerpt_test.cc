// Outside texts reach the log as excerpts of at most 4 KiB with their full length.
#include "utils/log/log_excerpt.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include "services/services.h"
#include "support/log_capture.h"

namespace {

// An excerpt keeps at most the first 4096 bytes, moved back to the start of a multibyte character
// it would split, and then appends the full length. For example, 4095 'a' + 3-byte character + 'b'
// is 4099 bytes: cutting at 4096 splits the character, so 4095 bytes remain. With continuation
// bytes only, no character start exists, so the cut stays at 4096.
TEST(LogExcerpt, LongTextsAreCutWithTheirLengthAndNeverInsideACharacter) {
  const std::string a4095(4095, 'a');
  const std::string han = "\xe4\xb8\xad";  // one character, three bytes
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"exactly 4096 bytes", std::string(4096, 'a'), std::string(4096, 'a')},
      {"4097 bytes", std::string(4097, 'a'), std::string(4096, 'a') + " ...(4097 bytes)"},
      {"a character across the cut", a4095 + han + "b", a4095 + " ...(4099 bytes)"},
      {"a character ending at the cut", std::string(4093, 'a') + han + "b",
       std::string(4093, 'a') + han + " ...(4097 bytes)"},
      {"not UTF-8: continuation bytes only", std::string(5000, '\x80'),
       std::string(4096, '\x80') + " ...(5000 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LogExcerpt(c.text), c.expected);
  }
}

// Both bodies are around a megabyte. The capture must hold the excerpt marker with the body's full
// length, yet stay under 16 KiB, so neither body reached the log whole.
TEST(LogExcerpt, AnswerCheckLogsOnlyAnExcerptOfALongAnswer) {
  struct Case {
    const char* name;
    std::string body;
    int32_t result;
  };
  Json::Value refusal(Json::objectValue);
  refusal["code"] = 5;
  refusal["msg"] = std::string(900000, 'm');
  const Case cases[] = {
      {"not JSON", std::string(1000000, 'x'), STATUS_RESPONSE_NOT_JSON},
      {"a refusal with a long msg", Json::FastWriter().write(refusal), STATUS_SERVER_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::LogCapture log;
    Json::Value envelope;
    EXPECT_EQ(Services::HandleResult(c.body, envelope), c.result);
    EXPECT_TRUE(log.Contains(" ...(" + std::to_string(c.body.size()) + " bytes)\n"));
    EXPECT_LT(log.Content().size(), 16u * 1024);
  }
}

}  // namespace
