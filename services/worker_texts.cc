/*
 * Formats the worker's retry notices and coded error texts with snprintf into a 256-byte buffer,
 * which cuts off longer results.
 */
#include "services/worker_texts.h"

#include <cstdint>
#include <cstdio>

namespace worker_texts {

std::string RetryText(const char* format, int attempt, int total) {
  char text[256];
  snprintf(text, sizeof text, format, attempt, total);
  return text;
}

std::string ErrorWithCodeText(int32_t code) {
  char text[256];
  // The code is passed as unsigned to match %X. For example, 1014 (0x3F6) becomes 0x800003F6.
  snprintf(text, sizeof text, kErrorWithCode, static_cast<unsigned>(code));
  return text;
}

}  // namespace worker_texts
