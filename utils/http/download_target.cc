/*
 * Runs one streamed download through a fixed order of calls: AskForTheRest before the request,
 * Begin on the headers, Write for each decoded body chunk, then Commit after a complete answer or
 * Abandon or Discard otherwise. Begin either opens a fresh mkostemp partial file in the folder or,
 * when a range request gets a 206 that exactly continues the kept bytes, reopens the kept file for
 * appending. Writes are gathered into 256 KiB chunks, and Commit checks the lengths, closes the
 * file and renames it onto the target. The DownloadResume object is the state shared across
 * attempts: Abandon hands it the partial file and AskForTheRest reads it back.
 */
#include "utils/http/download_target.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fd_io.h"
#include "utils/http/http.h"
#include "utils/log/log.h"
#include "utils/log/log_errno.h"
#include "utils/string/stringconversion.h"
#include "utils/system/files.h"
#include "utils/system/module.h"

namespace {

// The file steps belong to the evaluation of the download, which logs under this name.
constexpr char kScope[] = "Utils::HttpHandleDownloadResult";
// Body bytes gathered before one write to the file.
constexpr size_t kWriteChunk = 256 * 1024;

// Only the tail is matched, case-insensitively, so "gzip, chunked" counts too; when it matches,
// callers ignore any Content-Length.
bool EndsWithChunked(const std::string& transferEncoding) {
  const std::string chunked = "chunked";
  return transferEncoding.size() >= chunked.size() &&
         strcasecmp(transferEncoding.c_str() + transferEncoding.size() - chunked.size(),
                    chunked.c_str()) == 0;
}

bool IsEncoded(const httplib::Response& response) {
  const std::string encoding = response.get_header_value("Content-Encoding");
  return !encoding.empty() && strcasecmp(encoding.c_str(), "identity") != 0;
}

// A strong ETag (a weak one, W/"...", may not be used in If-Range), else Last-Modified, else "".
std::string ValidatorOf(const httplib::Response& response) {
  const std::string etag = response.get_header_value("ETag");
  if (!etag.empty() && etag.compare(0, 2, "W/") != 0) return etag;
  return response.get_header_value("Last-Modified");
}

bool ParseDigits(const std::string& text, uint64_t& value) {
  // At most 19 digits keeps the value below 10^19, under the 64-bit maximum, so stoull cannot
  // throw; a sign, a space or an empty field is refused.
  if (text.empty() || text.size() > 19 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  value = std::stoull(text);
  return true;
}

// "bytes FIRST-LAST/TOTAL" with three numbers; false for anything else ("bytes */TOTAL", "*").
bool ParseContentRange(const std::string& value, uint64_t& first, uint64_t& last, uint64_t& total) {
  const std::string unit = "bytes ";
  // Example: "bytes 100-199/200" gives 100, 199 and 200; "bytes 100-99/200" fails first <= last,
  // and "bytes 0-200/200" fails last < total.
  if (value.compare(0, unit.size(), unit) != 0) return false;
  const size_t dash = value.find('-', unit.size());
  const size_t slash = value.find('/', unit.size());
  // A dash after the slash would lie inside the total, not between the two positions.
  if (dash == std::string::npos || slash == std::string::npos || slash < dash) return false;
  return ParseDigits(value.substr(unit.size(), dash - unit.size()), first) &&
         ParseDigits(value.substr(dash + 1, slash - dash - 1), last) &&
         ParseDigits(value.substr(slash + 1), total) && first <= last && last < total;
}

}  // namespace

DownloadTarget::DownloadTarget(std::string url, std::string folder, std::string givenName,
                               Utils::DownloadResume* resume)
    : url_(std::move(url)),
      folder_(std::move(folder)),
      givenName_(std::move(givenName)),
      resume_(resume) {}

// Abandon has already cleared partial_ and createdFolders_ when it kept the file, so this leaves a
// kept file alone.
DownloadTarget::~DownloadTarget() {
  if (!committed_) Discard();
}

void DownloadTarget::AskForTheRest(httplib::Headers& headers) {
  if (resume_ == nullptr) return;
  // Reset on every attempt so that resumedFrom() never reports an earlier attempt's offset.
  resume_->SetResumedFrom(0);
  if (!resume_->holdsPartial()) return;
  const Utils::DownloadResume::Kept& kept = resume_->kept_;
  // Only our own file, as the earlier attempt left it, continues the same download.
  struct stat info {};
  // If-Range needs a validator, and zero or all bytes leave nothing to ask for; lstat refuses a
  // symlink placed at the path, and the owner and size must match what was recorded.
  if (kept.url != url_ || kept.folder != folder_ || kept.validator.empty() || kept.bytes == 0 ||
      kept.bytes >= kept.total || (!givenName_.empty() && givenName_ != kept.name) ||
      lstat(kept.partial.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_uid != geteuid() || static_cast<uint64_t>(info.st_size) != kept.bytes) {
    LOG_INFO_AS(kScope, "The kept partial download cannot be continued: ", kept.partial);
    resume_->Forget();
    return;
  }
  // The resume object still holds the file; Begin decides whether it is continued or dropped.
  asked_ = kept;
  headers.emplace("Range", "bytes=" + std::to_string(kept.bytes) + "-");
  // A server whose file changed since the validator was taken answers 200 with the whole file
  // instead of a 206.
  headers.emplace("If-Range", kept.validator);
  LOG_INFO_AS(kScope, "Asking for the rest of the download from byte ", std::to_string(kept.bytes),
              " of ", std::to_string(kept.total));
}

// Clearing asked_ sends Begin down the fresh-download path.
void DownloadTarget::StartOver(const std::string& why) {
  LOG_INFO_AS(kScope, "The kept partial download is dropped, starting over: ", why);
  resume_->Forget();
  asked_.reset();
}

bool DownloadTarget::ContinuesKeptBytes(const httplib::Response& response, std::string& why) const {
  const std::string contentRange = response.get_header_value("Content-Range");
  uint64_t first = 0, last = 0, total = 0;
  if (!ParseContentRange(contentRange, first, last, total)) {
    why = "206 with Content-Range '" + contentRange + "'";
  } else if (first != asked_->bytes || total != asked_->total || last + 1 != total) {
    why = "206 with Content-Range '" + contentRange + "' for " + std::to_string(asked_->bytes) +
          " of " + std::to_string(asked_->total);
  } else if (IsEncoded(response)) {
    why = "206 with Content-Encoding " + response.get_header_value("Content-Encoding");
  } else if (response.has_header("ETag") && asked_->validator.front() == '"' &&
             response.get_header_value("ETag") != asked_->validator) {
    why = "206 with ETag " + response.get_header_value("ETag");
  } else if (!EndsWithChunked(response.get_header_value("Transfer-Encoding")) &&
             response.has_header("Content-Length") &&
             response.get_header_value<uint64_t>("Content-Length") != total - first) {
    why = "206 with Content-Length " + response.get_header_value("Content-Length");
  } else {
    return true;
  }
  return false;
}

bool DownloadTarget::AppendToKeptFile() {
  // Ownership leaves resume_ here, so every failure below must hand the file back.
  Utils::DownloadResume::Kept kept = resume_->Release();
  // O_NOFOLLOW refuses a symlink at the kept path, and O_APPEND puts every write after the kept
  // bytes.
  const int fd = open(kept.partial.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  struct stat info {};
  // The size is checked again on the open descriptor, because the file can change between the
  // request and its answer.
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uint64_t>(info.st_size) != kept.bytes) {
    if (fd >= 0) close(fd);
    resume_->Keep(std::move(kept));  // so that StartOver removes it
    return false;
  }
  fd_ = fd;
  partial_ = kept.partial;
  name_ = kept.name;
  // AskForTheRest only continued when givenName_ was empty or equal to the kept name, so the kept
  // name is the target's name.
  target_ = folder_ + name_;
  offset_ = kept.bytes;
  validator_ = kept.validator;
  total_ = kept.total;
  buffer_.reserve(kWriteChunk);
  resume_->SetResumedFrom(offset_);
  return true;
}

bool DownloadTarget::Begin(const httplib::Response& response) {
  began_ = true;
  status_ = response.status;
  if (asked_) {
    if (status_ == 206) {
      std::string why;
      LOG_INFO_AS(kScope, "Check fstream begin");
      if (ContinuesKeptBytes(response, why) && AppendToKeptFile()) {
        if (response.has_header("Content-Length") &&
            !EndsWithChunked(response.get_header_value("Transfer-Encoding"))) {
          announced_ = response.get_header_value<uint64_t>("Content-Length");
        }
        LOG_INFO_AS(kScope, "check fs.fail begin");
        LOG_INFO_AS(kScope, "write fstream begin");
        return true;
      }
      // An empty reason means the range fitted but the kept file could not be reopened.
      StartOver(why.empty() ? "the kept file changed" : why);
      // Returning false stops this transfer, and the flag tells the caller to ask again without a
      // range.
      restart_ = true;
      return false;
    }
    if (status_ == 416) {
      StartOver("416 Range Not Satisfiable");
      restart_ = true;
      return false;
    }
    // The body is dropped, because fd_ stays -1, while asked_ and the kept file stay untouched.
    if (status_ != 200) return true;  // the kept bytes stay for a later attempt
    // A 200 after a range request means the range was ignored or If-Range failed; the old file
    // goes and the answer is taken as a fresh download.
    StartOver("the server sent the whole file");
  }
  if (status_ != 200) return true;

  name_ = givenName_.empty() ? ChooseDownloadName(url_, response) : givenName_;
  // The file length is known only from an unencoded, unchunked answer; an encoded Content-Length
  // counts encoded bytes.
  if (!EndsWithChunked(response.get_header_value("Transfer-Encoding")) &&
      response.has_header("Content-Length")) {
    announced_ = response.get_header_value<uint64_t>("Content-Length");
    encoded_ = IsEncoded(response);
    if (!encoded_) total_ = announced_;
  }
  // Recorded so that Abandon can offer it as If-Range on the next attempt.
  validator_ = ValidatorOf(response);

  LOG_INFO_AS(kScope, "CheckFileA begin");
  // The missing levels are recorded before CreateDirectories makes them, so that Discard removes
  // only folders this download created.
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
  // The NAME_MAX test applies to the last component, since a given name may contain "/".
  const size_t lastSlash = name_.rfind('/');
  if (name_.size() - (lastSlash == std::string::npos ? 0 : lastSlash + 1) > NAME_MAX ||
      target_.size() >= PATH_MAX) {
    FileFailure("File name too long:", target_, ENAMETOOLONG);
    return false;
  }
  struct stat info {};
  // Renaming a file onto a folder fails, so it is refused before any body is read.
  if (stat(target_.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    FileFailure("The target is a folder:", target_, EISDIR);
    return false;
  }
  // A fresh private file (O_EXCL, mode 0600) that no other process can have prepared.
  std::string pattern = folder_ + ".partial-XXXXXX";
  // mkostemp replaces the six X's with a unique suffix and returns the open descriptor.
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
  // fd_ is -1 for answers Begin did not open a file for.
  if (fd_ < 0) return true;  // the body of another answer is dropped
  buffer_.insert(buffer_.end(), data, data + size);
  written_ += size;
  // written_ already counts bytes still in the buffer; the buffer goes out in one WriteAll once it
  // reaches 256 KiB.
  return buffer_.size() < kWriteChunk || Flush();
}

bool DownloadTarget::Flush() {
  // On failure the buffer stays, and fileFailed_ stops Abandon from keeping a file of unsure
  // content.
  if (!platform::WriteAll(fd_, std::string_view(buffer_.data(), buffer_.size()))) {
    FileFailure("Writing the download file failed:", partial_, errno);
    return false;
  }
  buffer_.clear();
  return true;
}

int DownloadTarget::Commit() {
  // Nothing open means Begin opened no file; Flush writes the last partial chunk.
  if (fd_ < 0 || !Flush()) {
    Discard();
    return HTTP_ERROR_FILE_WRITE;
  }
  if (announced_) {
    // Encoded bodies are announced in their encoded length, which the wire count measures.
    const uint64_t arrived = encoded_ ? received_ : written_;
    // Example: 4000 announced unencoded but 3990 written fails as a read error.
    if (arrived != *announced_) {
      LOG_ERROR_AS(kScope, "The answer ended early:", std::to_string(arrived), " of ",
                   std::to_string(*announced_));
      Discard();
      return static_cast<int>(httplib::Error::Read);
    }
  }
  // AppendToKeptFile always sets total_ when offset_ is nonzero: kept 1000 of 5000 needs exactly
  // 4000 written.
  if (offset_ != 0 && offset_ + written_ != *total_) {
    // A continued file must come out exactly as long as the first answer announced.
    LOG_ERROR_AS(kScope, "The continued download ended early:", std::to_string(offset_ + written_),
                 " of ", std::to_string(*total_));
    Discard();
    return static_cast<int>(httplib::Error::Read);
  }
  LOG_INFO_AS(kScope, "close fstream begin");
  const int fd = fd_;
  // fd_ is cleared first so that Discard never closes it a second time when close fails.
  fd_ = -1;
  if (close(fd) != 0) {
    FileFailure("Closing the download file failed:", partial_, errno);
    Discard();
    return HTTP_ERROR_FILE_WRITE;
  }
  if (rename(partial_.c_str(), target_.c_str()) != 0) {
    FileFailure("Moving the download into place failed:", target_, errno);
    Discard();
    return HTTP_ERROR_FILE_WRITE;
  }
  partial_.clear();
  // committed_ stops the destructor from discarding, and the cleared partial_ keeps the target
  // from being unlinked.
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
  // Deepest first, so each parent is already empty when rmdir reaches it.
  for (const std::string& folder : createdFolders_) rmdir(folder.c_str());  // only when empty
  createdFolders_.clear();
  buffer_.clear();
}

void DownloadTarget::Abandon() {
  const uint64_t have = offset_ + written_;
  // A failed write, an encoded body or an unknown length or validator leaves nothing a range
  // request could continue; Flush runs only after the cheaper tests, and have already counts the
  // bytes it writes.
  if (resume_ == nullptr || fd_ < 0 || fileFailed_ || encoded_ || validator_.empty() || !total_ ||
      !Flush() || have == 0 || have >= *total_) {
    Discard();
    return;
  }
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) {
    Discard();
    return;
  }
  LOG_INFO_AS(kScope, "The partial download is kept for the next attempt: ", std::to_string(have),
              " of ", std::to_string(*total_));
  Utils::DownloadResume::Kept kept;
  kept.url = url_;
  kept.folder = folder_;
  kept.name = name_;
  kept.partial = partial_;
  kept.bytes = have;
  kept.validator = validator_;
  kept.total = *total_;
  // Keep first removes any file the resume object still held.
  resume_->Keep(std::move(kept));
  partial_.clear();
  createdFolders_.clear();  // they hold the kept file
  buffer_.clear();
}

void DownloadTarget::RememberMissingFolders() {
  std::string path = folder_;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || path[0] != '/') return;  // CreateDirectories makes only absolute paths
  // Example: folder "/a/b/c/" with only "/a" present records "/a/b/c" then "/a/b", and stops at
  // "/a".
  while (path.size() > 1 && access(path.c_str(), F_OK) != 0) {
    createdFolders_.push_back(path);
    path.erase(path.rfind('/'));
    // "/a" cut at its slash leaves "", which ends the loop.
    if (path.empty()) break;
  }
}

void DownloadTarget::FileFailure(const char* what, const std::string& value, int errorNumber) {
  // The flag lets the caller report HTTP_ERROR_FILE_WRITE and keeps Abandon from keeping the file.
  fileFailed_ = true;
  LOG_ERROR_CODE_AS(kScope, errorNumber, what, value);
}
