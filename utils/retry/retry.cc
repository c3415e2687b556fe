/*
 * Runs the pass callback up to schedule.passes() times, asking the stop check first and sleeping
 * the scheduled wait after each failure.
 */
#include "utils/retry/retry.h"

#include "platform/clock.h"

namespace Utils::retry {

Outcome RunPasses(Schedule schedule, const StopCheck& stopRequested, const Pass& pass,
                  const BeforeWait& beforeWait) {
  for (int n = 1; n <= schedule.passes(); ++n) {
    // This is checked before pass 1 too, so a stop that was already asked for runs no pass at all.
    if (stopRequested && stopRequested()) return Outcome::kStopped;
    switch (pass(n)) {
      case PassResult::kDone:
        return Outcome::kDone;
      case PassResult::kStopped:
        return Outcome::kStopped;
      case PassResult::kFailed:
        break;
    }
    const uint32_t wait = schedule.WaitAfter(n);
    if (beforeWait) beforeWait(n, wait);
    Sleep(wait);
  }
  return Outcome::kExhausted;
}

}  // namespace Utils::retry
