// The file a streamed download writes. The body goes into a private partial file next to the
// target, which is renamed into place only when the whole answer has arrived; on any failure the
// partial file and the folders this download created are removed, so nothing is left behind.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The name a download is saved under when the caller gives none: the "filename" of the answer's
// Content-Disposition (the text between the double quotes that follow it), else the URL's text
// after its last "/"; of either only the part after the last "/" or "\", so that a name can never
// leave the folder.
std::string ChooseDownloadName(const std::string& url, const httplib::Response& response);

class DownloadTarget {
 public:
  // `folder` ends with "/" (or is empty for the current folder); `givenName` is the caller's
  // name, empty to choose one from the answer.
  DownloadTarget(std::string url, std::string folder, std::string givenName);
  ~DownloadTarget();
  DownloadTarget(const DownloadTarget&) = delete;
  DownloadTarget& operator=(const DownloadTarget&) = delete;

  // The library's response handler, called with the status and headers before the body. For a
  // 200 answer: chooses the name, creates the folder when it is missing and opens the partial
  // file; false (the transfer stops) when the file cannot be opened. Other answers are read to
  // their end and dropped.
  bool Begin(const httplib::Response& response);
  // The library's content receiver (decoded body bytes); false when writing failed.
  bool Write(const char* data, size_t size);
  // Body bytes received so far as they came over the wire (before decoding).
  void CountReceived(uint64_t bytes) { received_ = bytes; }

  bool answerBegan() const { return began_; }
  // The file could not be opened or written: the download fails with 1001.
  bool fileFailed() const { return fileFailed_; }
  const std::string& name() const { return name_; }

  // After the library reported a complete 200 answer: checks the length against Content-Length,
  // closes the file and renames it into place. 0; 4 (Read) when fewer bytes arrived than
  // announced; 1001 when the file cannot be completed. Anything but 0 discards the file.
  int Commit();
  // Removes the partial file and the folders this download created. Safe to call again.
  void Discard();

 private:
  bool OpenPartial();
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
};
