// Test seams of the package download.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Replaces the free-space reading of the temporary folder's volume (nullptr restores it).
void SetFreeSpaceProbeForTesting(std::function<std::optional<uint64_t>(const std::string&)> probe);

// Sets the progress state as a download attempt that started at `startTick` would, with the
// time-left notices shown or not, continuing `resumedBytes` that an earlier attempt fetched.
void ResetDownloadProgressForTesting(uint32_t startTick, bool showProgress,
                                     uint64_t resumedBytes = 0);
