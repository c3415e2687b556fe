/*
 * Implements the clock seam over CLOCK_MONOTONIC; CurrentClock returns a test clock once
 * SetClockForTesting stored one, else the system clock.
 */
#include <time.h>

#include <atomic>
#include <cerrno>

#include "platform/clock.h"

namespace platform {
namespace {

class MonotonicClock : public Clock {
 public:
  uint32_t TickCount() override {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    // Keeps the low 32 bits of the milliseconds, so the count wraps to 0 after 2^32 ms.
    return static_cast<uint32_t>(ms);
  }
  void SleepMs(uint32_t milliseconds) override {
    struct timespec left {};
    left.tv_sec = milliseconds / 1000;
    left.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // nanosleep stores the time still left in `left`, so an interrupted sleep resumes for the rest
    // only.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }
};

MonotonicClock g_systemClock;
std::atomic<Clock*> g_clock{nullptr};

}  // namespace

Clock& CurrentClock() {
  Clock* clock = g_clock.load();
  return clock != nullptr ? *clock : g_systemClock;
}

void SetClockForTesting(Clock* clock) { g_clock.store(clock); }

}  // namespace platform
