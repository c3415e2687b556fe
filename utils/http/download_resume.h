// What a failed attempt of one download keeps for the next attempt of the same download, so
// that the next attempt asks only for the rest: the partial file in the download's private
// folder, how many bytes it holds, and the first answer's validator and length.
//
// A later answer is appended only when it is a 206 whose Content-Range starts right after the
// kept bytes and whose total is the first answer's length; any other answer starts the file over
// from byte 0 (utils/http/download_target.cc). The object removes a partial file it still holds
// when it is destroyed, so nothing outlives the download's owner.
#pragma once

#include <cstdint>
#include <string>

class DownloadTarget;

namespace Utils {

class DownloadResume {
 public:
  DownloadResume() = default;
  ~DownloadResume() { Forget(); }
  DownloadResume(const DownloadResume&) = delete;
  DownloadResume& operator=(const DownloadResume&) = delete;

  // A partial file is kept for a later attempt.
  bool holdsPartial() const { return !kept_.partial.empty(); }
  // Bytes before the body of the answer in progress: the kept bytes it continues, else 0.
  uint64_t resumedFrom() const { return resumedFrom_; }
  // Removes the kept partial file, if any, and forgets it.
  void Forget();

 private:
  friend class ::DownloadTarget;

  struct Kept {
    std::string url;
    std::string folder;
    std::string name;       // the name the first answer chose
    std::string partial;    // path of the partial file
    uint64_t bytes = 0;     // bytes in the partial file
    std::string validator;  // the first answer's strong ETag, else its Last-Modified
    uint64_t total = 0;     // the first answer's length
  };
  // Takes the kept file over (the caller now owns the partial file); empty when none is kept.
  Kept Release();
  void Keep(Kept kept);
  void SetResumedFrom(uint64_t bytes) { resumedFrom_ = bytes; }

  Kept kept_;
  uint64_t resumedFrom_ = 0;
};

}  // namespace Utils
