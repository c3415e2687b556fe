// The progress bar's state and arithmetic, free of any toolkit: range, position, step, the
// running block (head and length) and its step timer, advanced tick by tick. The GTK bar and
// the terminal bar draw from it; the front end calls Tick() once per elapsed timer interval.
#pragma once

namespace views {

class ProgressModel {
 public:
  // The running block's length while the window shows it running: one fifth of 0..100.
  static constexpr int kRunningBlockLength = 20;
  // Milliseconds between two steps of the running block.
  static constexpr int kStepIntervalMs = 10;

  // A filled span [begin, end) in range units; empty when begin >= end.
  struct Span {
    int begin = 0;
    int end = 0;
    bool empty() const { return begin >= end; }
  };

  // ---- The bar's operations ----
  // An empty range (upper <= lower) is refused and the old one kept.
  void SetRange(int lower, int upper);
  int lower() const { return lower_; }
  int upper() const { return upper_; }
  // Clamped to the range. In running-block mode this places the block's head.
  void SetPos(int position);
  int pos() const { return pos_; }
  void SetStep(int step) { step_ = step; }
  void SetMarqueeLength(int length) { length_ = length < 0 ? 0 : length; }
  int marqueeLength() const { return length_; }
  void SetMarqueeMode(bool on) { marqueeMode_ = on; }
  bool marqueeMode() const { return marqueeMode_; }
  void StartStepping(int intervalMs);
  void StopStepping() { stepping_ = false; }
  bool stepping() const { return stepping_; }
  int stepIntervalMs() const { return intervalMs_; }

  // One tick of the step timer: the head moves by the step; once the block has left the bar
  // (head = upper + length) the next tick puts it one step past the lower bound. Does nothing
  // unless the block is running. True when the head moved.
  bool Tick();
  // The part drawn filled: [lower, pos) in determinate mode, else
  // [max(lower, head - length), min(head, upper)).
  Span Filled() const;
  // The position as a whole percentage of the range.
  int Percent() const;

  // ---- What the window does with these operations ----
  // On: length 20, running-block mode, stepping every 10 ms. Off: length = upper bound,
  // stepping stopped, so the block looks like a plain bar from the lower bound to the head.
  void SetMarquee(bool on);

 private:
  int lower_ = 0;
  int upper_ = 100;
  int pos_ = 0;  // also the running block's head
  int step_ = 1;
  int length_ = 100;
  bool marqueeMode_ = false;
  bool stepping_ = false;
  int intervalMs_ = kStepIntervalMs;
};

}  // namespace views
