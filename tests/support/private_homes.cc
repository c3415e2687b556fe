/*
 * Swaps XDG_CONFIG_HOME and XDG_DATA_HOME for two 0700 folders in a temporary directory, and puts
 * the earlier values back on destruction.
 */
#include "support/private_homes.h"

#include <sys/stat.h>

#include <cstdlib>

namespace testing_support {
namespace {

std::string Get(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// An empty saved value unsets the variable, so a variable that was set to "" comes back unset.
void Restore(const char* name, const std::string& value) {
  if (value.empty()) {
    unsetenv(name);
  } else {
    setenv(name, value.c_str(), 1);
  }
}

}  // namespace

ScopedPrivateHomes::ScopedPrivateHomes()
    : savedConfig_(Get("XDG_CONFIG_HOME")), savedData_(Get("XDG_DATA_HOME")) {
  // The folders are created before the variables point at them, so code reading the variables
  // finds them present.
  mkdir(dir_.Join("config").c_str(), 0700);
  mkdir(dir_.Join("data").c_str(), 0700);
  setenv("XDG_CONFIG_HOME", dir_.Join("config").c_str(), 1);
  setenv("XDG_DATA_HOME", dir_.Join("data").c_str(), 1);
}

ScopedPrivateHomes::~ScopedPrivateHomes() {
  Restore("XDG_CONFIG_HOME", savedConfig_);
  Restore("XDG_DATA_HOME", savedData_);
}

}  // namespace testing_support
