/*
 * Clears each proxy variable through its own ScopedEnv, then sets the requested ones. A requested
 * name is cleared first and then set, and the earlier values return when the ScopedEnv objects are
 * destroyed.
 */
#include "support/proxy_variables.h"

namespace testing_support {

ScopedProxyVariables::ScopedProxyVariables(const std::map<std::string, std::string>& values) {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    cleared_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
  }
  for (const auto& [name, value] : values) set_.push_back(std::make_unique<ScopedEnv>(name, value));
}

}  // namespace testing_support
