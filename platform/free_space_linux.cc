/*
 * Backs the free-space seam with FreeDiskBytes unless a test has stored another probe.
 */
#include <atomic>

#include "platform/free_space.h"
#include "platform/temp_folder.h"

namespace platform {
namespace {

class StatvfsFreeSpace : public FreeSpaceProbe {
 public:
  std::optional<uint64_t> FreeBytes(const std::string& folder) override {
    return FreeDiskBytes(folder);
  }
};

StatvfsFreeSpace g_systemProbe;
std::atomic<FreeSpaceProbe*> g_probe{nullptr};

}  // namespace

FreeSpaceProbe& CurrentFreeSpaceProbe() {
  FreeSpaceProbe* probe = g_probe.load();
  // A null stored probe, the start state, means the system probe.
  return probe != nullptr ? *probe : g_systemProbe;
}

void SetFreeSpaceProbeForTesting(FreeSpaceProbe* probe) { g_probe.store(probe); }

}  // namespace platform
