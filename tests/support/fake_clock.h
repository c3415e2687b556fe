#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace testing_support {

// A clock whose time moves only when the code under test sleeps (or the test advances it).
// Installed for its lifetime; every sleep is recorded.
class FakeClock : public platform::Clock {
 public:
  explicit FakeClock(uint32_t start = 1000000);
  ~FakeClock() override;
  uint32_t TickCount() override;
  void SleepMs(uint32_t milliseconds) override;
  void Advance(uint32_t milliseconds);
  std::vector<uint32_t> Sleeps();

 private:
  std::mutex mutex_;
  uint32_t now_;
  std::vector<uint32_t> sleeps_;
};

}  // namespace testing_support
