#pragma once

#include <string>

#include "support/temp_dir.h"

namespace testing_support {

// Points XDG_CONFIG_HOME (the registry store) and XDG_DATA_HOME (the installation folder) at
// fresh private folders for the object's lifetime, so tests of one program that ctest runs at
// the same time never share a store or an installation. Child processes inherit the setting.
class ScopedPrivateHomes {
 public:
  ScopedPrivateHomes();
  ~ScopedPrivateHomes();
  ScopedPrivateHomes(const ScopedPrivateHomes&) = delete;
  ScopedPrivateHomes& operator=(const ScopedPrivateHomes&) = delete;

 private:
  ScopedTempDir dir_;
  std::string savedConfig_;
  std::string savedData_;
};

}  // namespace testing_support
