/*
 * Drives RunPasses with a FakeClock and three callbacks: a stop check, the pass itself, and a
 * notice before each wait. Every call is recorded together with the number of waits already made,
 * so each table case fixes the exact order of stop checks, passes and waits, as well as the final
 * Outcome. The cases show that a stop check comes before every pass, that a failed pass is
 * followed by its wait even when it is the last pass, and that a pass answering kStopped ends the
 * run without waiting.
 */
#include "utils/retry/retry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_clock.h"

namespace {

using testing_support::FakeClock;
using Utils::retry::Outcome;
using Utils::retry::PassResult;
using Utils::retry::RunPasses;

// One wait per pass: three entries allow at most three passes, and pass n fails into the nth wait.
constexpr uint32_t kWaitsMs[] = {10, 20, 30};

struct RetryCase {
  const char* name;
  std::vector<PassResult> answers;  // what passes 1, 2, ... answer
  int stopBeforePass;               // the stop check says yes from this pass on; 0: never
  Outcome outcome;
  // Every callback in order, each with the number of waits made before it.
  std::vector<std::string> events;
  // The sleeps the fake clock recorded, in order, with their lengths in milliseconds.
  std::vector<uint32_t> waits;
};

const RetryCase kCases[] = {
    {"first pass succeeds",
     {PassResult::kDone},
     0,
     Outcome::kDone,
     {"stop? 1 @0", "pass 1 @0"},
     {}},
    {"second pass succeeds after one wait",
     {PassResult::kFailed, PassResult::kDone},
     0,
     Outcome::kDone,
     {"stop? 1 @0", "pass 1 @0", "before wait 1 10ms @0", "stop? 2 @1", "pass 2 @1"},
     {10}},
    {"every pass fails: the wait after the last pass is made too",
     {PassResult::kFailed, PassResult::kFailed, PassResult::kFailed},
     0,
     Outcome::kExhausted,
     {"stop? 1 @0", "pass 1 @0", "before wait 1 10ms @0", "stop? 2 @1", "pass 2 @1",
      "before wait 2 20ms @1", "stop? 3 @2", "pass 3 @2", "before wait 3 30ms @2"},
     {10, 20, 30}},
    {"a stop after a failed pass ends before the next pass runs",
     {PassResult::kFailed, PassResult::kDone},
     2,
     Outcome::kStopped,
     {"stop? 1 @0", "pass 1 @0", "before wait 1 10ms @0", "stop? 2 @1"},
     {10}},
    {"a stop asked for before the first pass runs no pass",
     {PassResult::kDone},
     1,
     Outcome::kStopped,
     {"stop? 1 @0"},
     {}},
    {"a pass that stops ends at once, with no wait",
     {PassResult::kFailed, PassResult::kStopped, PassResult::kDone},
     0,
     Outcome::kStopped,
     {"stop? 1 @0", "pass 1 @0", "before wait 1 10ms @0", "stop? 2 @1", "pass 2 @1"},
     {10}},
};

TEST(RetryTest, PassesStopChecksAndWaitsInOrder) {
  for (const RetryCase& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    std::vector<std::string> events;
    // Sleeps so far double as the pass counter: before pass n, n-1 waits have been made, which is
    // how the stop check knows which pass it precedes.
    const auto at = [&] { return " @" + std::to_string(clock.Sleeps().size()); };
    const Outcome outcome = RunPasses(
        kWaitsMs,
        [&] {
          const int pass = 1 + static_cast<int>(clock.Sleeps().size());
          events.push_back("stop? " + std::to_string(pass) + at());
          return c.stopBeforePass != 0 && pass >= c.stopBeforePass;
        },
        [&](int pass) {
          events.push_back("pass " + std::to_string(pass) + at());
          // at() throws if RunPasses asks for more passes than the case lists, and the test fails
          // on the exception.
          return c.answers.at(static_cast<size_t>(pass - 1));
        },
        [&](int pass, uint32_t waitMs) {
          events.push_back("before wait " + std::to_string(pass) + " " + std::to_string(waitMs) +
                           "ms" + at());
        });
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(clock.Sleeps(), c.waits);
  }
}

// Callers that check for a stop inside their passes, and have nothing to say before a wait,
// leave both callbacks empty: the schedule still runs in full.
TEST(RetryTest, EmptyCallbacksStillWaitAfterEveryFailedPass) {
  FakeClock clock;
  int passes = 0;
  // With null callbacks there is no stop check and no notice, yet the final failed pass still gets
  // its 30 ms wait.
  const Outcome outcome = RunPasses(
      kWaitsMs, nullptr,
      [&](int) {
        ++passes;
        return PassResult::kFailed;
      },
      nullptr);
  EXPECT_EQ(outcome, Outcome::kExhausted);
  EXPECT_EQ(passes, 3);
  EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{10, 20, 30}));
}

}  // namespace
