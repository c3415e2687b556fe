// GET /files/NAME: files of one folder, with Range and If-Range, and the download conditions
// tests need (gzip, a rate limit, a body cut short, a server without ranges).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "gzip.h"
#include "platform/fd_io.h"
#include "service_state.h"
#include "utils/string/string_utils.h"

namespace {

// Files above this size are never gzipped (the whole file is compressed in memory).
constexpr uint64_t kMaxGzipSize = 64ull << 20;
constexpr size_t kSendChunk = 256 * 1024;

struct OpenFile {
  explicit OpenFile(int descriptor) : fd(descriptor) {}
  ~OpenFile() { close(fd); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd;
};

// One name inside the folder: no separators, not "." or "..".
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

bool AcceptsGzip(const httplib::Request& request) {
  return request.get_header_value("Accept-Encoding").find("gzip") != std::string::npos;
}

// The query's "disposition" parameter, read from the raw target: the library's own parameter
// parsing splits at ";", which a Content-Disposition value holds.
std::optional<std::string> DispositionParameter(const std::string& target) {
  const size_t question = target.find('?');
  if (question == std::string::npos) return std::nullopt;
  const std::string key = "disposition=";
  size_t at = question + 1;
  while (at <= target.size()) {
    size_t end = target.find('&', at);
    if (end == std::string::npos) end = target.size();
    if (target.compare(at, key.size(), key) == 0) {
      return Utils::PercentDecode(target.substr(at + key.size(), end - at - key.size()), true);
    }
    at = end + 1;
  }
  return std::nullopt;
}

void NotFound(httplib::Response& response) {
  response.status = 404;
  response.set_content("not found", "text/plain");
}

bool ReadAll(int fd, uint64_t size, std::string& data) {
  data.resize(size);
  return platform::PreadExact(fd, data.data(), size, 0);
}

// A strong validator that changes whenever the file is replaced or rewritten: inode, size and
// modification time to the nanosecond.
std::string EntityTag(const struct stat& info) {
  char tag[96];
  snprintf(tag, sizeof tag, "\"%" PRIx64 "-%" PRIx64 "-%" PRIx64 "%09" PRIu64 "\"",
           static_cast<uint64_t>(info.st_ino), static_cast<uint64_t>(info.st_size),
           static_cast<uint64_t>(info.st_mtim.tv_sec), static_cast<uint64_t>(info.st_mtim.tv_nsec));
  return tag;
}

std::string HttpDate(time_t when) {
  struct tm parts {};
  gmtime_r(&when, &parts);
  char text[64];
  strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
  return text;
}

bool ParseNumber(const std::string& text, uint64_t& value) {
  if (text.empty() || text.size() > 19 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  value = std::stoull(text);
  return true;
}

// One range "bytes=FIRST-" or "bytes=FIRST-LAST" (LAST >= FIRST). Anything else (several
// ranges, a suffix range) is not understood and the whole file is sent, as RFC 9110 allows.
struct ByteRange {
  uint64_t first = 0;
  std::optional<uint64_t> last;
};
std::optional<ByteRange> ParseRange(const std::string& header) {
  const std::string unit = "bytes=";
  if (header.compare(0, unit.size(), unit) != 0) return std::nullopt;
  const std::string spec = header.substr(unit.size());
  const size_t dash = spec.find('-');
  if (dash == std::string::npos) return std::nullopt;
  ByteRange range;
  if (!ParseNumber(spec.substr(0, dash), range.first)) return std::nullopt;
  const std::string last = spec.substr(dash + 1);
  if (!last.empty()) {
    uint64_t value = 0;
    if (!ParseNumber(last, value) || value < range.first) return std::nullopt;
    range.last = value;
  }
  return range;
}

void HandleFile(ServiceState& state, const httplib::Request& request, httplib::Response& response,
                const Fault* fault) {
  if (fault && AnswerWithFault(*fault, response)) return;
  const std::string name = request.matches[1];
  if (state.filesDir.get() < 0 || !IsPlainName(name)) return NotFound(response);
  // O_NOFOLLOW: a symbolic link in the folder cannot point the service elsewhere.
  const int fd = openat(state.filesDir.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return NotFound(response);
  auto file = std::make_shared<OpenFile>(fd);
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return NotFound(response);
  const uint64_t size = static_cast<uint64_t>(info.st_size);

  const std::string disposition =
      DispositionParameter(request.target).value_or(state.options.contentDisposition);
  if (!disposition.empty()) response.set_header("Content-Disposition", disposition);
  const std::string etag = EntityTag(info);
  const std::string lastModified = HttpDate(info.st_mtim.tv_sec);
  if (!(fault && fault->noEtag)) response.set_header("ETag", etag);
  if (!(fault && fault->noLastModified)) response.set_header("Last-Modified", lastModified);

  const bool gzip = (fault && fault->gzip) || (state.options.gzipFiles && AcceptsGzip(request));
  if (gzip && size <= kMaxGzipSize) {
    std::string data, compressed;
    if (!ReadAll(fd, size, data) || !GzipCompress(data, compressed)) {
      response.status = 500;
      return;
    }
    response.set_header("Content-Encoding", "gzip");
    response.set_content(compressed, "application/octet-stream");
    state.fileBytesSent += compressed.size();
    return;
  }

  // Range, honoured only while If-Range (when sent) still names this file.
  uint64_t first = 0, length = size;
  const bool ranges = !(fault && fault->ignoreRange);
  if (ranges) response.set_header("Accept-Ranges", "bytes");
  const std::optional<ByteRange> range = request.has_header("Range") && ranges
                                             ? ParseRange(request.get_header_value("Range"))
                                             : std::nullopt;
  const std::string ifRange = request.get_header_value("If-Range");
  if (range && (ifRange.empty() || ifRange == etag || ifRange == lastModified)) {
    if (range->first >= size) {
      response.status = 416;
      response.set_header("Content-Range", "bytes */" + std::to_string(size));
      return;
    }
    first = range->first;
    length = std::min(range->last.value_or(size - 1), size - 1) - first + 1;
    response.status = 206;
    response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                             std::to_string(first + length - 1) + "/" +
                                             std::to_string(size));
  }

  // A cut body announces more than it sends, then the connection closes.
  const std::optional<uint64_t> cut =
      fault && fault->cutBody ? fault->cutBody : state.options.cutBody;
  const uint64_t sendable = cut ? std::min(length, *cut) : length;
  const uint64_t announced = cut ? std::max(length, *cut + 1) : length;
  const uint64_t rate = fault && fault->rateLimit ? *fault->rateLimit : state.options.rateLimit;
  const auto start = std::chrono::steady_clock::now();
  auto buffer = std::make_shared<std::vector<char>>(kSendChunk);
  const std::atomic<bool>* stopping = &state.stopping;
  std::atomic<uint64_t>* sent = &state.fileBytesSent;

  // `offset` counts from the start of this answer's body, which begins at `first` in the file.
  response.set_content_provider(
      announced, "application/octet-stream",
      [file, buffer, sendable, rate, start, stopping, sent, first](size_t offset, size_t length,
                                                                   httplib::DataSink& sink) {
        if (offset >= sendable || *stopping) return false;  // closes the connection
        size_t n = std::min<uint64_t>({length, buffer->size(), sendable - offset});
        if (rate > 0) {
          // Small pieces, each sent once the time for all bytes up to its end has come.
          n = std::min<uint64_t>(n, std::max<uint64_t>(rate / 20, 1));
          const auto due = start + std::chrono::microseconds((offset + n) * 1000000 / rate);
          const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
              due - std::chrono::steady_clock::now());
          if (wait.count() > 0 && !SleepUnlessStopping(wait.count(), *stopping)) return false;
        }
        ssize_t got;
        do {
          got = pread(file->fd, buffer->data(), n, static_cast<off_t>(first + offset));
        } while (got < 0 && errno == EINTR);
        if (got <= 0) return false;
        if (!sink.write(buffer->data(), static_cast<size_t>(got))) return false;
        *sent += static_cast<uint64_t>(got);
        return true;
      });
}

}  // namespace

void RegisterFileHandlers(httplib::Server& server, ServiceState& state) {
  server.Get("/files/(.*)",
             WithFaults(state, [&state](const httplib::Request& request,
                                        httplib::Response& response, const Fault* fault) {
               HandleFile(state, request, response, fault);
             }));
}
