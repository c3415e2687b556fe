/*
 * Holds at most one kept partial file: Keep removes the one held before, while Release hands it
 * over without removing it.
 */
#include "utils/http/download_resume.h"

#include <unistd.h>

namespace Utils {

void DownloadResume::Forget() {
  if (!kept_.partial.empty()) unlink(kept_.partial.c_str());
  kept_ = Kept();
}

DownloadResume::Kept DownloadResume::Release() {
  Kept kept = std::move(kept_);
  kept_ = Kept();
  return kept;
}

void DownloadResume::Keep(Kept kept) {
  Forget();
  kept_ = std::move(kept);
}

}  // namespace Utils
