// The package download's progress state, set by tests.
#pragma once

#include <cstdint>

// Sets the progress state as a download attempt that started at `startTick` would, with the
// time-left notices shown or not, continuing `resumedBytes` that an earlier attempt fetched.
void ResetDownloadProgressForTesting(uint32_t startTick, bool showProgress,
                                     uint64_t resumedBytes = 0);
