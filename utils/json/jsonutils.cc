#include "utils/json/jsonutils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <new>
#include <sstream>

#include "platform/fd_io.h"
#include "utils/log/log.h"
#include "utils/log/log_errno.h"
#include "utils/string/stringconversion.h"

namespace {

// Owns a file descriptor for the length of one read.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

// Entries allocate. When memory is exhausted the entry is dropped and the result code alone
// reports the failure: losing a log line is better than an exception leaving the operation.
#define LOG_NOTHROW(statement)        \
  do {                                \
    try {                             \
      statement;                      \
    } catch (const std::bad_alloc&) { \
    }                                 \
  } while (0)

namespace Utils {

std::string JsonErrorToStringA(int code) {
  LOG_NOTHROW(LOG_SCOPE_ENTRY());
  switch (code) {
    case JSON_OK:
      return "JSON_OK";
    case JSON_ERROR_PARSE:
      return "JSON_ERROR_PARSE";
    case JSON_ERROR_FILE_OPEN:
      return "JSON_ERROR_FILE_OPEN";
    case JSON_ERROR_FILE_READ:
      return "JSON_ERROR_FILE_READ";
    case JSON_ERROR_FILE_WRITE:
      return "JSON_ERROR_FILE_WRITE";
    case JSON_ERROR_UNKNOWN:
    default:
      return "JSON_ERROR_UNKNOWN";
  }
}

int JsonParse(const std::string& text, Json::Value& out) {
  LOG_NOTHROW(LOG_SCOPE_ENTRY());
  try {
    const Json::CharReaderBuilder builder;  // the library's defaults, unchanged
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (reader->parse(text.data(), text.data() + text.size(), &out, &errors)) return JSON_OK;
    LOG_NOTHROW(PLOG_ERROR(errors));
    return JSON_ERROR_PARSE;
  } catch (const std::exception& e) {
    // The reader throws instead of failing when the nesting exceeds its depth limit, and a
    // large enough text exhausts memory. Both are unusable input, never a crash. The partial
    // value is dropped first so that the entry has memory to work with.
    out = Json::Value();
    LOG_NOTHROW(PLOG_ERROR(e.what()));
    return JSON_ERROR_PARSE;
  }
}

int JsonStringify(const Json::Value& value, std::string& out) {
  LOG_NOTHROW(LOG_SCOPE_ENTRY());
  try {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["precision"] = 15;
    // What Json::writeString does, with the stream's state checked: an output stream turns a
    // failed allocation into its bad bit, and writeString would hand back the truncated text.
    std::ostringstream stream;
    const std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
    writer->write(value, &stream);
    if (!stream) throw std::bad_alloc();
    out = stream.str();
    return JSON_OK;
  } catch (const std::exception& e) {
    // Only exhausted memory gets here: a value too large to write out.
    std::string().swap(out);
    LOG_NOTHROW(PLOG_ERROR(e.what()));
    return JSON_ERROR_UNKNOWN;
  }
}

int JsonReadFile(const std::string& path, Json::Value& out) {
  LOG_NOTHROW(LOG_SCOPE_ENTRY());
  // A plain descriptor rather than a file stream: file streams cannot be opened close-on-exec,
  // and a program started by the other thread must not inherit the file.
  // O_NONBLOCK: a FIFO or device under the file's name must not hang the open; only regular
  // files (and folders, whose read fails with EISDIR) are read.
  const FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) {
    LOG_NOTHROW(PLOG_ERROR("Failed to open file:", path));
    return JSON_ERROR_FILE_OPEN;
  }
  struct stat info {};
  bool readable = fstat(file.get(), &info) == 0;
  if (readable && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    readable = false;
    errno = EINVAL;
  }
  std::string content;
  bool read = false;
  try {
    read = readable && platform::ReadAll(file.get(), content);
  } catch (const std::bad_alloc&) {
    std::string().swap(content);  // a file too large for memory is a failed read
    errno = ENOMEM;
  }
  if (!read) {
    LOG_NOTHROW(PLOG_ERROR("Failed to read file:", path));
    return JSON_ERROR_FILE_READ;
  }

  const int code = JsonParse(content, out);
  if (code == JSON_OK) return JSON_OK;
  LOG_NOTHROW(PLOG_ERROR(JsonErrorToStringA(code)));
  return code;
}

}  // namespace Utils
