/*
 * Implements the model's clamping, running-block stepping and span arithmetic; SetMarquee combines
 * the lower-level setters into the window's two modes.
 */
#include "views/progress_model.h"

#include <algorithm>

namespace views {

void ProgressModel::SetRange(int lower, int upper) {
  if (upper <= lower) return;
  lower_ = lower;
  upper_ = upper;
  // Keeps the head inside the new range.
  pos_ = std::clamp(pos_, lower_, upper_);
}

void ProgressModel::SetPos(int position) { pos_ = std::clamp(position, lower_, upper_); }

void ProgressModel::StartStepping(int intervalMs) {
  intervalMs_ = intervalMs > 0 ? intervalMs : kStepIntervalMs;
  stepping_ = true;
}

bool ProgressModel::Tick() {
  if (!marqueeMode_ || !stepping_) return false;
  // The whole block has left the bar: it grows in again from the left.
  if (pos_ >= upper_ + length_) {
    // Example: range 0..100, length 20 and step 1: a head at 120 wraps to 1, not 0.
    pos_ = lower_ + step_;
  } else {
    pos_ += step_;
  }
  return true;
}

ProgressModel::Span ProgressModel::Filled() const {
  Span span;
  if (!marqueeMode_) {
    span.begin = lower_;
    span.end = std::min(pos_, upper_);
    return span;
  }
  span.begin = std::max(lower_, pos_ - length_);
  span.end = std::min(pos_, upper_);
  return span;
}

int ProgressModel::Percent() const {
  const int position = std::clamp(pos_, lower_, upper_);
  // The widened product avoids int overflow, and the division truncates: pos 37 in 0..200 gives
  // 18. The divisor is nonzero because SetRange refuses empty ranges.
  return static_cast<int>((static_cast<long long>(position - lower_) * 100) / (upper_ - lower_));
}

void ProgressModel::SetMarquee(bool on) {
  if (on) {
    SetMarqueeLength(kRunningBlockLength);
    SetMarqueeMode(true);
    StartStepping(kStepIntervalMs);
  } else {
    SetMarqueeLength(upper_);
    StopStepping();
  }
}

}  // namespace views
