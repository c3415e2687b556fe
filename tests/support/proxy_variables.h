// The proxy variables of the environment as a test wants them, whatever the developer's shell
// has set; the earlier values come back afterwards.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/scoped_env.h"

namespace testing_support {

class ScopedProxyVariables {
 public:
  // Every proxy variable curl reads is removed, then `values` are set.
  explicit ScopedProxyVariables(const std::map<std::string, std::string>& values = {});
  ScopedProxyVariables(const ScopedProxyVariables&) = delete;
  ScopedProxyVariables& operator=(const ScopedProxyVariables&) = delete;

 private:
  std::vector<std::unique_ptr<ScopedEnv>> cleared_;
  std::vector<std::unique_ptr<ScopedEnv>> set_;  // destroyed first, so the clearing is undone last
};

}  // namespace testing_support
