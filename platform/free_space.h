// How much room the volume of a folder has left. Behind a small interface, shaped like the
// clock's, so tests can give the disk-space check any reading without filling a disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

class FreeSpaceProbe {
 public:
  virtual ~FreeSpaceProbe() = default;
  // Free bytes of the volume that holds `folder`, or nullopt when it cannot be read.
  virtual std::optional<uint64_t> FreeBytes(const std::string& folder) = 0;
};

// The probe in use: FreeDiskBytes (platform/temp_folder.h) unless a test installed another.
FreeSpaceProbe& CurrentFreeSpaceProbe();
// Installs `probe` (nullptr restores FreeDiskBytes). The probe must outlive its use.
void SetFreeSpaceProbeForTesting(FreeSpaceProbe* probe);

}  // namespace platform
