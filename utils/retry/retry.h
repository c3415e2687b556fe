// The one loop behind every retried request: passes run in turn until one succeeds, a stop is
// asked for, or the schedule (utils/retry/retry_schedule.h) runs out. The caller keeps its own
// log lines and notices: they go into the callbacks, which run on the caller's thread at the
// points where the loop used to write them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Utils::retry {

// The waits after each failed pass; the number of waits is the number of passes.
class Schedule {
 public:
  template <size_t N>
  constexpr Schedule(const uint32_t (&waitsMs)[N])  // NOLINT: arrays convert on purpose
      : waitsMs_(waitsMs), passes_(static_cast<int>(N)) {}

  constexpr int passes() const { return passes_; }
  // The wait after the failed pass `pass` (1-based, at most passes()).
  constexpr uint32_t WaitAfter(int pass) const { return waitsMs_[pass - 1]; }

 private:
  const uint32_t* waitsMs_;
  int passes_;
};

// What one pass reports.
enum class PassResult { kDone, kFailed, kStopped };
// How the passes ended: one succeeded, all failed, or a stop ended them.
enum class Outcome { kDone, kExhausted, kStopped };

// Asked before each pass; true ends the passes as kStopped without running the pass. Empty:
// the passes check for a stop themselves.
using StopCheck = std::function<bool()>;
// Runs pass number `pass` (1-based).
using Pass = std::function<PassResult(int pass)>;
// Runs after the failed pass `pass`, before its wait of `waitMs`. May be empty.
using BeforeWait = std::function<void(int pass, uint32_t waitMs)>;

// Runs the passes of `schedule`. After each failed pass (the last one included) `beforeWait`
// runs and the thread waits through the clock seam (platform/clock.h). A pass that answers
// kStopped ends the passes at once, with no wait.
Outcome RunPasses(Schedule schedule, const StopCheck& stopRequested, const Pass& pass,
                  const BeforeWait& beforeWait);

}  // namespace Utils::retry
