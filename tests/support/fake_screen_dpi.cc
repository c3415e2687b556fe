/*
 * Installs itself as the screen DPI source for its lifetime and removes itself when destroyed.
 */
#include "support/fake_screen_dpi.h"

namespace testing_support {

FakeScreenDpi::FakeScreenDpi() { Utils::SetScreenDpiSource(this); }

FakeScreenDpi::~FakeScreenDpi() { Utils::SetScreenDpiSource(nullptr); }

}  // namespace testing_support
