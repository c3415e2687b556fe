// The file a streamed download writes. The body goes into a private partial file next to the
// target, which is renamed into place only when the whole answer has arrived; on any failure the
// partial file and the folders this download created are removed, so nothing is left behind,
// unless the caller keeps the partial file for its next attempt (Utils::DownloadResume).
#pragma once

#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "utils/http/download_resume.h"

// The name a download is saved under when the caller gives none: the "filename" of the answer's
// Content-Disposition (the text between the double quotes that follow it), else the URL's text
// after its last "/"; of either only the part after the last "/" or "\", so that a name can never
// leave the folder.
std::string ChooseDownloadName(const std::string& url, const httplib::Response& response);

class DownloadTarget {
 public:
  // `folder` ends with "/" (or is empty for the current folder); `givenName` is the caller's
  // name, empty to choose one from the answer. `resume` (may be null) holds what an earlier
  // attempt of the same download kept, and receives what this one keeps when it fails.
  DownloadTarget(std::string url, std::string folder, std::string givenName,
                 Utils::DownloadResume* resume);
  ~DownloadTarget();
  DownloadTarget(const DownloadTarget&) = delete;
  DownloadTarget& operator=(const DownloadTarget&) = delete;

  // When a kept partial file can be continued: adds "Range: bytes=N-" and If-Range with the
  // first answer's validator to the request's headers.
  void AskForTheRest(httplib::Headers& headers);
  // The library's response handler, called with the status and headers before the body. For a
  // 200 answer: chooses the name, creates the folder when it is missing and opens the partial
  // file; false (the transfer stops) when the file cannot be opened. A 206 that continues the
  // kept bytes appends to them. After a range request, a 416 or a 206 that does not continue
  // them drops the kept file and stops the transfer (restartRequested()); a 200 replaces it.
  // Other answers are read to their end and dropped.
  bool Begin(const httplib::Response& response);
  // The library's content receiver (decoded body bytes); false when writing failed.
  bool Write(const char* data, size_t size);
  // Body bytes received so far as they came over the wire (before decoding).
  void CountReceived(uint64_t bytes) { received_ = bytes; }

  // Bytes of the file before this answer's body: the kept bytes a 206 continues, else 0.
  uint64_t offset() const { return offset_; }
  bool answerBegan() const { return began_; }
  // The range answer did not fit the kept bytes: ask again for the whole file.
  bool restartRequested() const { return restart_; }
  // The file could not be opened or written: the download fails with HTTP_ERROR_FILE_WRITE.
  bool fileFailed() const { return fileFailed_; }
  const std::string& name() const { return name_; }

  // After the library reported a complete 200 answer: checks the length against Content-Length,
  // closes the file and renames it into place. 0; httplib::Error::Read when fewer bytes arrived
  // than announced; HTTP_ERROR_FILE_WRITE when the file cannot be completed. Anything but 0
  // discards the file.
  int Commit();
  // Removes the partial file and the folders this download created. Safe to call again.
  void Discard();
  // After a transfer that broke off: hands the partial file to the resume state when a later
  // request can continue it (a validator and the length are known, the body is not encoded),
  // else Discard().
  void Abandon();

 private:
  bool OpenPartial();
  bool ContinuesKeptBytes(const httplib::Response& response, std::string& why) const;
  bool AppendToKeptFile();
  void StartOver(const std::string& why);
  bool Flush();
  void RememberMissingFolders();
  void FileFailure(const char* what, const std::string& value, int errorNumber);

  const std::string url_;
  const std::string folder_;
  const std::string givenName_;
  std::string name_;
  std::string target_;
  std::string partial_;
  std::vector<std::string> createdFolders_;  // deepest first
  std::vector<char> buffer_;
  int fd_ = -1;
  int status_ = -1;
  bool began_ = false;
  bool fileFailed_ = false;
  bool committed_ = false;
  uint64_t written_ = 0;
  uint64_t received_ = 0;
  std::optional<uint64_t> announced_;  // Content-Length of an unchunked answer
  bool encoded_ = false;               // Content-Encoding other than identity

  Utils::DownloadResume* const resume_;
  std::optional<Utils::DownloadResume::Kept> asked_;  // what the range request continues
  bool restart_ = false;
  uint64_t offset_ = 0;
  std::string validator_;          // of the file being written: strong ETag, else Last-Modified
  std::optional<uint64_t> total_;  // length of the whole file, when known
};
