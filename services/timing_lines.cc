/*
 * Writes begin, end and attempt log lines at INFO level, each stamped with the current tick count
 * and attributed to the caller's file and line. Begin and Attempt return the tick they logged. End
 * subtracts a begin tick the caller passes back, then logs and returns the elapsed milliseconds.
 */
#include "services/timing_lines.h"

#include "platform/clock.h"
#include "utils/log/log.h"

namespace timing {

uint32_t Begin(const char* scope, const char* label, const char* file, int line) {
  const uint32_t tick = GetTickCount();
  LogMessage(LOG_LEVEL_INFO, file, scope, line, {label, std::to_string(tick)});
  return tick;
}

uint32_t End(const char* scope, const char* label, uint32_t beginTick, const char* file, int line) {
  const uint32_t tick = GetTickCount();
  const uint32_t elapsed = tick - beginTick;  // unsigned: survives the counter wrapping once
  LogMessage(LOG_LEVEL_INFO, file, scope, line,
             {label, std::to_string(tick), " consume:", std::to_string(elapsed)});
  return elapsed;
}

// The tick is returned like Begin's, so it can serve as the begin tick of this attempt in a later
// End.
uint32_t Attempt(const char* scope, const char* label, int attempt, const char* file, int line) {
  const uint32_t tick = GetTickCount();
  LogMessage(LOG_LEVEL_INFO, file, scope, line,
             {label, std::to_string(tick), " at ", std::to_string(attempt), " times."});
  return tick;
}

}  // namespace timing
