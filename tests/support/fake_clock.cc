/*
 * A controllable clock installed process-wide while it lives. Every method takes the mutex, so
 * code under test may read it and sleep from any thread.
 */
#include "support/fake_clock.h"

namespace testing_support {

FakeClock::FakeClock(uint32_t start) : now_(start) { platform::SetClockForTesting(this); }

FakeClock::~FakeClock() { platform::SetClockForTesting(nullptr); }

uint32_t FakeClock::TickCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

// Sleeping returns at once; it records the request and moves time forward by it.
void FakeClock::SleepMs(uint32_t milliseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  sleeps_.push_back(milliseconds);
  now_ += milliseconds;
}

void FakeClock::Advance(uint32_t milliseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ += milliseconds;
}

std::vector<uint32_t> FakeClock::Sleeps() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleeps_;
}

}  // namespace testing_support
