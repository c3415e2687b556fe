// Thousands of damaged copies of a real executable that carries a version block: the reader must
// answer each with true or false and never crash, hang or read past its limits (this program also
// runs under AddressSanitizer and UndefinedBehaviorSanitizer).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/child_report.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "utils/system/version_block.h"
#include "utils/system/version_info.h"

namespace {

// Values that tend to break size and offset arithmetic.
const uint64_t kNastyValues[] = {0,
                                 1,
                                 2,
                                 0x7f,
                                 0x80,
                                 0xff,
                                 0xffff,
                                 0x10000,
                                 0x7fffffff,
                                 0xffffffff,
                                 0x100000000ull,
                                 0x7fffffffffffffffull,
                                 0xffffffffffffffffull};

struct Region {
  size_t begin, end;
};

class Mutator {
 public:
  Mutator(const std::string& original, std::vector<Region> regions)
      : original_(original), regions_(std::move(regions)), random_(20230213u) {}

  std::string Next() {
    std::string bytes = original_;
    const uint32_t kind = random_() % 4;
    if (kind == 0) {  // cut anywhere, biased towards short files
      const size_t length = random_() % 2 ? random_() % 512 : random_() % bytes.size();
      bytes.resize(length);
      return bytes;
    }
    const int edits = 1 + static_cast<int>(random_() % 6);
    for (int i = 0; i < edits; ++i) {
      // Edits fall into the headers, the section-name table and the block most of the time.
      const Region region =
          random_() % 5 == 0 ? Region{0, bytes.size()} : regions_[random_() % regions_.size()];
      const size_t span = region.end - region.begin;
      if (span == 0) continue;
      const size_t at = region.begin + random_() % span;
      if (kind == 1) {
        bytes[at] = static_cast<char>(random_() & 0xff);
      } else if (kind == 2) {
        bytes[at] ^= static_cast<char>(1u << (random_() % 8));
      } else {
        // A nasty number written over 2, 4 or 8 bytes in either byte order.
        const uint64_t value = kNastyValues[random_() % (sizeof kNastyValues / 8)];
        const int width = 2 << (random_() % 3);
        const bool big = random_() % 2;
        for (int b = 0; b < width && at + static_cast<size_t>(b) < bytes.size(); ++b) {
          const int shift = 8 * (big ? width - 1 - b : b);
          bytes[at + static_cast<size_t>(b)] = static_cast<char>((value >> shift) & 0xff);
        }
      }
    }
    return bytes;
  }

 private:
  std::string original_;
  std::vector<Region> regions_;
  std::mt19937 random_;
};

uint64_t Field(const std::string& bytes, size_t at, int width) {
  uint64_t value = 0;  // little-endian: the program was built for this machine (x86_64, aarch64)
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
  }
  return value;
}

TEST(VersionInfoFuzz, DamagedExecutablesNeverCrashTheReader) {
  const std::string child = testing_support::TestChildPath();
  const std::string original = testing_support::ReadFile(child);
  ASSERT_GT(original.size(), 64u);
  ASSERT_EQ(original[4], 2) << "expects a 64-bit little-endian build";
  ASSERT_EQ(original[5], 1);
  std::string version;
  ASSERT_TRUE(Utils::GetProductVersion(child, version));

  // Where the interesting bytes are: file header, section headers, the block.
  const size_t shoff = Field(original, 0x28, 8);
  const size_t shnum = Field(original, 0x3c, 2);
  const size_t blockAt = original.find(Utils::version_block::kMagic);
  ASSERT_NE(blockAt, std::string::npos);
  const size_t blockSize = Field(original, blockAt + 8, 4);
  std::vector<Region> regions = {{0, 64},
                                 {shoff, std::min(original.size(), shoff + shnum * 64)},
                                 {blockAt, blockAt + blockSize}};

  testing_support::LogCapture log;  // keeps the many entries out of the shared log
  // The damaged copies live in memory (a memfd is a regular file), so the disk is not churned.
  const int memory = memfd_create("damaged", MFD_CLOEXEC);
  ASSERT_GE(memory, 0);
  const std::string path = "/proc/self/fd/" + std::to_string(memory);
  Mutator mutator(original, regions);
  int accepted = 0;
  int rejected = 0;
  constexpr int kRounds = 3000;
  for (int round = 0; round < kRounds; ++round) {
    const std::string damaged = mutator.Next();
    ASSERT_EQ(ftruncate(memory, 0), 0);
    ASSERT_EQ(pwrite(memory, damaged.data(), damaged.size(), 0),
              static_cast<ssize_t>(damaged.size()));
    std::string value = "untouched";
    if (Utils::QueryValue(round % 2 ? "ProductVersion" : "FileDescription", path, value)) {
      ++accepted;
      EXPECT_LE(value.size(), Utils::version_block::kMaxSize) << round;
    } else {
      ++rejected;
      EXPECT_EQ(value, "untouched") << round;
    }
  }
  // Both answers occurred, so the damage reached the reader's checks and not just one of them.
  EXPECT_GT(accepted, 0);
  EXPECT_GT(rejected, 0);
  close(memory);
}

}  // namespace
