/*
 * Tests views::ProgressModel, a progress bar model with a determinate fill and a running block
 * that Tick advances. Show turns the Filled span into "begin-end" or "empty", and RunningBar sets
 * the state the window starts with, so the cases trace spans tick by tick.
 */
#include "views/progress_model.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using views::ProgressModel;

std::string Show(const ProgressModel& bar) {
  const ProgressModel::Span span = bar.Filled();
  return span.empty() ? "empty" : std::to_string(span.begin) + "-" + std::to_string(span.end);
}

// A running bar as the window starts it: range 0..100, step 1, position 0, running block on.
ProgressModel RunningBar() {
  ProgressModel bar;
  bar.SetRange(0, 100);
  bar.SetStep(1);
  bar.SetPos(0);
  bar.SetMarquee(true);
  return bar;
}

TEST(ProgressModel, RunningBlockSweepsIn120Ticks) {
  ProgressModel bar = RunningBar();
  EXPECT_TRUE(bar.stepping());
  // Ticks every 10 ms, so one 120-tick sweep lasts 1.2 s.
  EXPECT_EQ(bar.stepIntervalMs(), 10);
  EXPECT_EQ(Show(bar), "empty");

  // Expected filled part after tick t of the first sweep.
  struct Step {
    int tick;
    const char* filled;
  };
  // The block is 20 long: head t and tail t - 20, each clipped to 0..100, so tick 57 shows 37-57
  // and tick 101 shows 81-100; at 120 the tail reaches the upper bound and tick 121 starts again.
  const Step steps[] = {
      {1, "0-1"},      {19, "0-19"},    {20, "0-20"},    {21, "1-21"},   {57, "37-57"},
      {100, "80-100"}, {101, "81-100"}, {119, "99-100"}, {120, "empty"}, {121, "0-1"},
      {140, "0-20"},   {240, "empty"},  {241, "0-1"},
  };
  int tick = 0;
  for (const Step& s : steps) {
    while (tick < s.tick) {
      ASSERT_TRUE(bar.Tick());
      ++tick;
    }
    EXPECT_EQ(Show(bar), s.filled) << "tick " << tick;
  }
}

TEST(ProgressModel, EverySweepRepeatsThePreviousOne) {
  ProgressModel bar = RunningBar();
  std::string first[120];
  for (int t = 0; t < 120; ++t) {
    bar.Tick();
    first[t] = Show(bar);
  }
  for (int t = 0; t < 120; ++t) {
    bar.Tick();
    EXPECT_EQ(Show(bar), first[t]) << "tick " << t + 121;
  }
}

TEST(ProgressModel, PositionWithFullLengthLooksDeterminate) {
  ProgressModel bar = RunningBar();
  for (int t = 0; t < 73; ++t) bar.Tick();
  bar.SetMarquee(false);  // length = upper bound, stepping stopped
  bar.SetPos(50);
  EXPECT_EQ(Show(bar), "0-50");  // exactly half, no block left over
  EXPECT_EQ(bar.Percent(), 50);
  // With the running block off, Tick returns false and the fill stays.
  EXPECT_FALSE(bar.Tick());
  EXPECT_EQ(Show(bar), "0-50");

  bar.SetPos(100);
  EXPECT_EQ(Show(bar), "0-100");
  bar.SetPos(250);  // clamped
  EXPECT_EQ(bar.pos(), 100);
  bar.SetPos(-4);
  EXPECT_EQ(Show(bar), "empty");
  EXPECT_EQ(bar.Percent(), 0);
}

TEST(ProgressModel, RunningAgainContinuesFromPositionWithLength20) {
  ProgressModel bar = RunningBar();
  bar.SetMarquee(false);
  bar.SetPos(50);
  bar.SetMarquee(true);
  EXPECT_EQ(bar.marqueeLength(), 20);
  // Head 50 minus length 20 gives 30-50; each tick moves both ends by one.
  EXPECT_EQ(Show(bar), "30-50");
  bar.Tick();
  EXPECT_EQ(Show(bar), "31-51");
  for (int t = 0; t < 69; ++t) bar.Tick();  // head 120: the block has left the bar
  EXPECT_EQ(Show(bar), "empty");
  bar.Tick();
  EXPECT_EQ(Show(bar), "0-1");
}

TEST(ProgressModel, DeterminateModeFillsFromLowerBound) {
  ProgressModel bar;
  bar.SetRange(10, 60);
  bar.SetPos(35);
  EXPECT_FALSE(bar.marqueeMode());
  EXPECT_EQ(Show(bar), "10-35");
  // (35 - 10) / (60 - 10) is 50%.
  EXPECT_EQ(bar.Percent(), 50);
  EXPECT_FALSE(bar.Tick());  // no running block: the timer does nothing
  bar.SetRange(5, 5);        // an empty range is refused
  EXPECT_EQ(bar.lower(), 10);
  EXPECT_EQ(bar.upper(), 60);
}

TEST(ProgressModel, StopKeepsTheBlockWhereItIs) {
  ProgressModel bar = RunningBar();
  for (int t = 0; t < 30; ++t) bar.Tick();
  bar.StopStepping();
  EXPECT_FALSE(bar.Tick());
  // 30 ticks put the head at 30 and the tail at 10; stopping freezes them there.
  EXPECT_EQ(Show(bar), "10-30");
  bar.StartStepping(10);
  EXPECT_TRUE(bar.Tick());
  EXPECT_EQ(Show(bar), "11-31");
}

}  // namespace
