// The waits between the passes of every retried request of the run, in one place. Each array
// holds the wait after each failed pass, so its size is the number of passes; the wait after
// the last pass is made too, before the caller goes on.
#pragma once

#include <cstdint>

namespace Utils::retry {

// The statistics reports, at the start of the run and at its end: 3 passes over the report
// servers.
inline constexpr uint32_t kReportWaitsMs[] = {500, 1000, 1500};

// The edition request and the installer download: 10 passes, each wait 500 ms times the pass
// number longer than the one before (87.5 s in all).
inline constexpr uint32_t kGrowingWaitsMs[] = {500,  1000,  2000,  3500,  5500,
                                               8000, 11000, 14500, 18500, 23000};

// The configuration file download: 3 passes.
inline constexpr uint32_t kConfigWaitsMs[] = {500, 1000, 2000};

}  // namespace Utils::retry
