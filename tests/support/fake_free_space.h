#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/free_space.h"

namespace testing_support {

// A volume whose free space the test sets. Installed as the free-space probe for its lifetime;
// every folder asked about is recorded. Unreadable (nullopt) until set.
class FakeFreeSpace : public platform::FreeSpaceProbe {
 public:
  FakeFreeSpace();
  ~FakeFreeSpace() override;
  FakeFreeSpace(const FakeFreeSpace&) = delete;
  FakeFreeSpace& operator=(const FakeFreeSpace&) = delete;

  std::optional<uint64_t> FreeBytes(const std::string& folder) override;
  void Set(std::optional<uint64_t> bytes);
  std::vector<std::string> Folders();

 private:
  std::mutex mutex_;
  std::optional<uint64_t> bytes_;
  std::vector<std::string> folders_;
};

}  // namespace testing_support
