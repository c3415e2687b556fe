// The one seam for time: every tick count and every pause of the workflow goes through here,
// so tests can run the long retry schedules in no time and assert each wait.
#pragma once

#include <cstdint>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds of a monotonic clock as an unsigned 32-bit value (wraps after ~49.7 days).
  virtual uint32_t TickCount() = 0;
  virtual void SleepMs(uint32_t milliseconds) = 0;
};

// The clock in use: the system's monotonic clock unless a test installed another.
Clock& CurrentClock();
// Installs `clock` (nullptr restores the system clock). The clock must outlive its use.
void SetClockForTesting(Clock* clock);

}  // namespace platform

// The platform names the workflow uses.
inline uint32_t GetTickCount() { return platform::CurrentClock().TickCount(); }
inline void Sleep(uint32_t milliseconds) { platform::CurrentClock().SleepMs(milliseconds); }
