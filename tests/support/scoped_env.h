#pragma once

#include <optional>
#include <string>

namespace testing_support {

// Sets an environment variable for the object's lifetime and restores the earlier state.
class ScopedEnv {
 public:
  // Sets `name` to `value`, or removes it when `value` is nullopt; the old state comes back.
  ScopedEnv(const std::string& name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace testing_support
