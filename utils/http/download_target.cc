#include "utils/http/download_target.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "utils/log/log.h"
#include "utils/string/stringconversion.h"
#include "utils/system/files.h"
#include "utils/system/module.h"

namespace {

// The file steps belong to the evaluation of the download, which logs under this name.
constexpr char kScope[] = "Utils::HttpHandleDownloadResult";
// Body bytes gathered before one write to the file.
constexpr size_t kWriteChunk = 256 * 1024;

bool EndsWithChunked(const std::string& transferEncoding) {
  const std::string chunked = "chunked";
  return transferEncoding.size() >= chunked.size() &&
         strcasecmp(transferEncoding.c_str() + transferEncoding.size() - chunked.size(),
                    chunked.c_str()) == 0;
}

}  // namespace

DownloadTarget::DownloadTarget(std::string url, std::string folder, std::string givenName)
    : url_(std::move(url)), folder_(std::move(folder)), givenName_(std::move(givenName)) {}

DownloadTarget::~DownloadTarget() {
  if (!committed_) Discard();
}

bool DownloadTarget::Begin(const httplib::Response& response) {
  began_ = true;
  status_ = response.status;
  if (status_ != 200) return true;

  name_ = givenName_.empty() ? ChooseDownloadName(url_, response) : givenName_;
  if (!EndsWithChunked(response.get_header_value("Transfer-Encoding")) &&
      response.has_header("Content-Length")) {
    announced_ = response.get_header_value<uint64_t>("Content-Length");
    const std::string encoding = response.get_header_value("Content-Encoding");
    encoded_ = !encoding.empty() && strcasecmp(encoding.c_str(), "identity") != 0;
  }

  LOG_INFO_AS(kScope, "CheckFileA begin");
  if (!folder_.empty() && Utils::CheckFileA(folder_) != 0) {
    LOG_INFO_AS(kScope, "CreateDirA begin");
    RememberMissingFolders();
    Utils::CreateDirectories(folder_);
  }
  LOG_INFO_AS(kScope, "Check fstream begin");
  const bool opened = OpenPartial();
  LOG_INFO_AS(kScope, "check fs.fail begin");
  if (!opened) return false;
  LOG_INFO_AS(kScope, "write fstream begin");
  return true;
}

bool DownloadTarget::OpenPartial() {
  // The name must be a file inside the folder: "", "." and ".." would name the folder itself
  // or its parent.
  if (name_.empty() || name_ == "." || name_ == "..") {
    FileFailure("Not a file name:", "'" + name_ + "'", EISDIR);
    return false;
  }
  target_ = folder_ + name_;
  const size_t lastSlash = name_.rfind('/');
  if (name_.size() - (lastSlash == std::string::npos ? 0 : lastSlash + 1) > NAME_MAX ||
      target_.size() >= PATH_MAX) {
    FileFailure("File name too long:", target_, ENAMETOOLONG);
    return false;
  }
  struct stat info {};
  if (stat(target_.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    FileFailure("The target is a folder:", target_, EISDIR);
    return false;
  }
  // A fresh private file (O_EXCL, mode 0600) that no other process can have prepared.
  std::string pattern = folder_ + ".partial-XXXXXX";
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    FileFailure("Cannot create the download file:", pattern, errno);
    return false;
  }
  fd_ = fd;
  partial_ = pattern;
  buffer_.reserve(kWriteChunk);
  return true;
}

bool DownloadTarget::Write(const char* data, size_t size) {
  if (status_ != 200 || fd_ < 0) return true;  // the body of another answer is dropped
  buffer_.insert(buffer_.end(), data, data + size);
  written_ += size;
  return buffer_.size() < kWriteChunk || Flush();
}

bool DownloadTarget::Flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      FileFailure("Writing the download file failed:", partial_, n < 0 ? errno : ENOSPC);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
  return true;
}

int DownloadTarget::Commit() {
  if (fd_ < 0 || !Flush()) {
    Discard();
    return 1001;
  }
  if (announced_) {
    // Encoded bodies are announced in their encoded length, which the wire count measures.
    const uint64_t arrived = encoded_ ? received_ : written_;
    if (arrived != *announced_) {
      LOG_ERROR_AS(kScope, "The answer ended early:", std::to_string(arrived), " of ",
                   std::to_string(*announced_));
      Discard();
      return static_cast<int>(httplib::Error::Read);
    }
  }
  LOG_INFO_AS(kScope, "close fstream begin");
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) {
    FileFailure("Closing the download file failed:", partial_, errno);
    Discard();
    return 1001;
  }
  if (rename(partial_.c_str(), target_.c_str()) != 0) {
    FileFailure("Moving the download into place failed:", target_, errno);
    Discard();
    return 1001;
  }
  partial_.clear();
  committed_ = true;
  LOG_INFO_AS(kScope, "close fstream end");
  return 0;
}

void DownloadTarget::Discard() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (!partial_.empty()) {
    unlink(partial_.c_str());
    partial_.clear();
  }
  for (const std::string& folder : createdFolders_) rmdir(folder.c_str());  // only when empty
  createdFolders_.clear();
  buffer_.clear();
}

void DownloadTarget::RememberMissingFolders() {
  std::string path = folder_;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || path[0] != '/') return;  // CreateDirectories makes only absolute paths
  while (path.size() > 1 && access(path.c_str(), F_OK) != 0) {
    createdFolders_.push_back(path);
    path.erase(path.rfind('/'));
    if (path.empty()) break;
  }
}

void DownloadTarget::FileFailure(const char* what, const std::string& value, int errorNumber) {
  fileFailed_ = true;
  LOG_ERROR_AS(kScope, what, value, "\n", SystemErrorToString(static_cast<uint32_t>(errorNumber)));
}
