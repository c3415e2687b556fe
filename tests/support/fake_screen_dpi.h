#pragma once

#include <atomic>

#include "utils/system/display.h"

namespace testing_support {

// A screen whose resolution the test sets. Installed as the display scale's source for its
// lifetime; 0 (unknown) until set.
class FakeScreenDpi : public Utils::ScreenDpiSource {
 public:
  FakeScreenDpi();
  ~FakeScreenDpi() override;
  FakeScreenDpi(const FakeScreenDpi&) = delete;
  FakeScreenDpi& operator=(const FakeScreenDpi&) = delete;

  int ScreenDpi() override { return dpi_.load(); }
  void Set(int dpi) { dpi_.store(dpi); }

 private:
  std::atomic<int> dpi_{0};
};

}  // namespace testing_support
