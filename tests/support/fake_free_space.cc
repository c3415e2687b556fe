/*
 * Installs itself as the free-space probe while alive and answers every query with the value last
 * Set, under a mutex.
 */
#include "support/fake_free_space.h"

namespace testing_support {

FakeFreeSpace::FakeFreeSpace() { platform::SetFreeSpaceProbeForTesting(this); }

FakeFreeSpace::~FakeFreeSpace() { platform::SetFreeSpaceProbeForTesting(nullptr); }

// The folder is recorded even while the answer is still nullopt.
std::optional<uint64_t> FakeFreeSpace::FreeBytes(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  folders_.push_back(folder);
  return bytes_;
}

void FakeFreeSpace::Set(std::optional<uint64_t> bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  bytes_ = bytes;
}

std::vector<std::string> FakeFreeSpace::Folders() {
  std::lock_guard<std::mutex> lock(mutex_);
  return folders_;
}

}  // namespace testing_support
