#include "platform/fd_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform/scoped_fd.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ReadFile;
using testing_support::ScopedTempDir;
using testing_support::WriteFile;

std::string Pattern(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 23);
  return text;
}

// Both ends of a pipe; either end may be closed early to show EOF or a broken pipe.
class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0); }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void CloseRead() { Close(0); }
  void CloseWrite() { Close(1); }

 private:
  void Close(int end) {
    if (fds_[end] >= 0) close(fds_[end]);
    fds_[end] = -1;
  }
  int fds_[2] = {-1, -1};
};

// Larger than any pipe buffer: both loops must carry on across many partial transfers.
TEST(FdIoTest, WriteAllAndReadAllMoveMoreThanThePipeHolds) {
  Pipe pipe;
  ASSERT_GT(fcntl(pipe.write_end(), F_SETPIPE_SZ, 4096), 0);
  const std::string payload = Pattern(1 << 20);
  std::string received = "kept:";
  bool readOk = false;
  std::thread reader([&] { readOk = platform::ReadAll(pipe.read_end(), received); });
  const bool writeOk = platform::WriteAll(pipe.write_end(), payload);
  pipe.CloseWrite();
  reader.join();
  EXPECT_TRUE(writeOk);
  EXPECT_TRUE(readOk);
  EXPECT_EQ(received, "kept:" + payload);  // appended, not replaced
}

// A file size limit makes the kernel accept part of a write and refuse the rest: a real short
// write followed by a failure. Run in a child so the limit and the ignored SIGXFSZ stay there.
TEST(FdIoTest, WritesContinueAfterAShortWriteAndReportTheFailingErrno) {
  const struct {
    const char* name;
    bool (*write)(int fd, const std::string& data);
    std::string expected;  // the file once the limit of 10000 bytes stopped the write
  } cases[] = {
      {"WriteAll", [](int fd, const std::string& data) { return platform::WriteAll(fd, data); },
       Pattern(10000)},
      {"PwriteAll at 4000",
       [](int fd, const std::string& data) {
         return platform::PwriteAll(fd, data.data(), data.size(), 4000);
       },
       std::string(4000, '\0') + Pattern(6000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    const std::string path = dir.Join("limited");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{10000, 10000};
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
      errno = 0;
      const bool ok = c.write(fd, Pattern(16384));
      _exit(!ok && errno == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write did not fail with EFBIG; 2: setup failed";
    EXPECT_EQ(ReadFile(path), c.expected);  // the accepted part was written once, in order
  }
}

TEST(FdIoTest, WriteAllReportsTheErrnoOfARefusedWrite) {
  // SIGPIPE ignored for the broken pipe case so that write returns EPIPE.
  struct sigaction ignore = {};
  struct sigaction previous = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous), 0);
  {
    Pipe broken;
    broken.CloseRead();
    platform::ScopedFd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_GE(full.get(), 0);
    const struct {
      const char* name;
      int fd;
      int expectedErrno;
    } cases[] = {
        {"device full", full.get(), ENOSPC},
        {"reader gone", broken.write_end(), EPIPE},
        {"closed descriptor", -1, EBADF},
    };
    for (const auto& c : cases) {
      errno = 0;
      EXPECT_FALSE(platform::WriteAll(c.fd, "data")) << c.name;
      EXPECT_EQ(errno, c.expectedErrno) << c.name;
    }
    // Nothing to write is not a failure, even on a descriptor that would refuse.
    EXPECT_TRUE(platform::WriteAll(full.get(), ""));

    // PwriteAll refuses the same way; a pipe has no offsets to write at.
    const struct {
      const char* name;
      int fd;
      int expectedErrno;
    } positioned[] = {
        {"device full", full.get(), ENOSPC},
        {"pipe", broken.write_end(), ESPIPE},
        {"closed descriptor", -1, EBADF},
    };
    for (const auto& c : positioned) {
      errno = 0;
      EXPECT_FALSE(platform::PwriteAll(c.fd, "data", 4, 0)) << c.name;
      EXPECT_EQ(errno, c.expectedErrno) << c.name;
    }
    EXPECT_TRUE(platform::PwriteAll(full.get(), "", 0, 0));
  }
  sigaction(SIGPIPE, &previous, nullptr);
}

TEST(FdIoTest, ReadAllStopsAtEndOfFileOrAtTheLimit) {
  const struct {
    size_t size;
    size_t limit;
    size_t expected;
  } cases[] = {
      {0, SIZE_MAX, 0},      {20000, SIZE_MAX, 20000}, {20000, 5000, 5000},
      {20000, 20000, 20000}, {20000, 20001, 20000},    {100, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " limit " << c.limit);
    Pipe pipe;
    const std::string payload = Pattern(c.size);
    ASSERT_TRUE(platform::WriteAll(pipe.write_end(), payload));  // fits the pipe buffer
    pipe.CloseWrite();
    std::string out;
    EXPECT_TRUE(platform::ReadAll(pipe.read_end(), out, c.limit));
    EXPECT_EQ(out, payload.substr(0, c.expected));
    // Nothing past the limit was consumed: the rest is still in the pipe.
    std::string rest;
    ASSERT_TRUE(platform::ReadAll(pipe.read_end(), rest));
    EXPECT_EQ(rest, payload.substr(c.expected));
  }
}

TEST(FdIoTest, ReadAllReportsTheErrnoAndKeepsWhatItHad) {
  Pipe pipe;
  std::string out = "before";
  errno = 0;
  EXPECT_FALSE(platform::ReadAll(pipe.write_end(), out));  // a write end cannot be read
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(out, "before");
}

TEST(FdIoTest, PreadExactReadsWholeRangesAndRefusesOnesPastTheEnd) {
  ScopedTempDir dir;
  const std::string content = Pattern(100);
  WriteFile(dir.Join("file"), content);
  platform::ScopedFd fd(open(dir.Join("file").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(fd.get(), 0);
  const struct {
    uint64_t offset;
    size_t size;
    bool ok;
  } cases[] = {
      {0, 100, true},  {90, 10, true},
      {100, 0, true},  {90, 11, false},  // the file ends one byte early
      {100, 1, false},                   // at the end
      {500, 1, false},                   // beyond it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " size " << c.size);
    std::string out(c.size, '\0');
    errno = ENOTTY;  // a stale value: end of file must leave it alone
    EXPECT_EQ(platform::PreadExact(fd.get(), out.data(), c.size, c.offset), c.ok);
    if (c.ok) {
      EXPECT_EQ(out, content.substr(c.offset, c.size));
    } else {
      EXPECT_EQ(errno, ENOTTY);
    }
  }
  char byte;
  errno = 0;
  EXPECT_FALSE(platform::PreadExact(-1, &byte, 1, 0));
  EXPECT_EQ(errno, EBADF);
}

// Each write lands at its offset, past the end leaves a hole of zeros, and the descriptor's own
// offset stays where it was (the appended signature is written this way after reading the file).
TEST(FdIoTest, PwriteAllWritesAtTheOffsetWithoutMovingTheDescriptor) {
  ScopedTempDir dir;
  platform::ScopedFd fd(open(dir.Join("file").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_GE(fd.get(), 0);
  const std::string base = Pattern(100);
  ASSERT_TRUE(platform::WriteAll(fd.get(), base));
  ASSERT_EQ(lseek(fd.get(), 10, SEEK_SET), 10);
  const struct {
    uint64_t offset;
    std::string data;
  } writes[] = {{0, "AB"}, {98, "YZ+"}, {120, "end"}};
  for (const auto& w : writes) {
    EXPECT_TRUE(platform::PwriteAll(fd.get(), w.data.data(), w.data.size(), w.offset)) << w.offset;
  }
  EXPECT_EQ(lseek(fd.get(), 0, SEEK_CUR), 10);
  std::string expected = "AB" + base.substr(2, 96) + "YZ+" + std::string(19, '\0') + "end";
  EXPECT_EQ(ReadFile(dir.Join("file")), expected);
}

}  // namespace
