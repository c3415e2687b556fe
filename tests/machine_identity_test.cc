/*
 * Checks the machine-identification helpers of Utils: the CPU ID text, the bit width taken from
 * the kernel's machine name, the machine SID read from etc/machine-id, and random UUID text. Most
 * cases build an IdentificationTree, which sets the files, kernel identity and random-byte source
 * the helpers see while it lives; a few cases read the real machine instead. The byte-source
 * functions below plug into the tree through SetRandomBytes. Failure cases pre-fill the output
 * with "stale" to show that a failed call leaves it alone.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <set>

#include "support/identification_fixture.h"
#include "support/log_capture.h"
#include "utils/system/identification.h"

namespace {

using testing_support::IdentificationTree;
using testing_support::LogCapture;

TEST(CpuId, SixteenUpperCaseDigitsStableAcrossCalls) {
  std::string first, second;
  EXPECT_EQ(Utils::GetCpuID2(first), 0);
  EXPECT_EQ(Utils::GetCpuID2(second), 0);
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9A-F]{16}"))) << first;
  EXPECT_EQ(first, second);
#if defined(__x86_64__) || defined(__i386__)
  // The second half is the processor signature (family, model, stepping): never zero.
  EXPECT_NE(first.substr(8), "00000000") << first;
#else
  EXPECT_EQ(first, "0000000000000000");
#endif
}

// The bit width follows the machine name only: aarch64, arm64 and riscv64 are expected to give 32
// just like an empty name, and only "x86_64" and "ia64" give 64.
TEST(SystemBits, SixtyFourOnlyForX86_64AndItanium) {
  const struct {
    const char* machine;
    int bits;
  } cases[] = {{"x86_64", 64}, {"ia64", 64},   {"aarch64", 32}, {"arm64", 32},
               {"i686", 32},   {"armv7l", 32}, {"riscv64", 32}, {"", 32}};
  for (const auto& c : cases) {
    IdentificationTree tree;
    KernelIdentity kernel = IdentificationTree::DefaultKernel();
    kernel.machine = c.machine;
    tree.SetKernel(kernel);
    EXPECT_EQ(Utils::GetSystemBits(), c.bits) << c.machine;
  }
}

TEST(MachineSid, TheMachineIdentifierTrimmed) {
  IdentificationTree tree;
  tree.Write("etc/machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
  // Pre-filled so the check below proves the value was replaced and the file's trailing newline
  // dropped.
  std::string out = "stale";
  EXPECT_EQ(Utils::GetMachineSID(out), SID_OK);
  EXPECT_EQ(out, "3d1219c7c4c5404aaa1f6d2a48adfda4");
}

TEST(MachineSid, FailuresLeaveTheOutputAlone) {
  const struct {
    const char* name;
    const char* machineId;  // nullptr: no file
    bool hostName;
    int result;
  } cases[] = {
      {"no identifier file", nullptr, true, SID_ERROR_LOOKUP},
      {"empty identifier (not yet set up)", "\n", true, SID_ERROR_LOOKUP},
      {"host name unreadable", "3d1219c7c4c5404aaa1f6d2a48adfda4\n", false,
       SID_ERROR_COMPUTER_NAME},
  };
  for (const auto& c : cases) {
    IdentificationTree tree;
    if (c.machineId != nullptr) tree.Write("etc/machine-id", c.machineId);
    KernelIdentity kernel = IdentificationTree::DefaultKernel();
    // Clearing the optional host name makes it unreadable; the SID then fails with its own code
    // even though the identifier file is valid, so a SID needs both.
    if (!c.hostName) kernel.hostName.reset();
    tree.SetKernel(kernel);
    std::string out = "stale";
    EXPECT_EQ(Utils::GetMachineSID(out), c.result) << c.name;
    EXPECT_EQ(out, "stale") << c.name;
  }
}

TEST(MachineSid, ReadsThisMachinesIdentifier) {
  std::string out;
  const int result = Utils::GetMachineSID(out);
  // The call runs before this check on every machine; only its assertions are skipped where the
  // file cannot be read.
  if (access("/etc/machine-id", R_OK) != 0) GTEST_SKIP() << "no readable /etc/machine-id here";
  EXPECT_EQ(result, SID_OK);
  EXPECT_FALSE(out.empty());
  EXPECT_EQ(out.find('\n'), std::string::npos);
}

TEST(RandomUuid, VersionFourDigitsThirdGroupLowerCase) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string out;
    ASSERT_TRUE(Utils::RandomUuid(out));
    // 8 + 4 upper, version nibble 4 and 3 lower, variant 10 (8, 9, A, B), then 15 upper.
    EXPECT_TRUE(std::regex_match(out, std::regex("[0-9A-F]{12}4[0-9a-f]{3}[89AB][0-9A-F]{15}")))
        << out;
    seen.insert(out);
  }
  EXPECT_EQ(seen.size(), 50u);
}

// The bytes of GUID 3F2504E0-4F89-41D3-9A0C-0305E82C3301 in memory order.
ssize_t KnownGuidBytes(void* buffer, size_t length, unsigned int) {
  const unsigned char bytes[16] = {0xE0, 0x04, 0x25, 0x3F, 0x89, 0x4F, 0xD3, 0x41,
                                   0x9A, 0x0C, 0x03, 0x05, 0xE8, 0x2C, 0x33, 0x01};
  // Copies at most 16 bytes and returns how many, as a read-style source does.
  std::memcpy(buffer, bytes, length < 16 ? length : 16);
  return static_cast<ssize_t>(length < 16 ? length : 16);
}

// Hands out the 16 bytes in pieces of five, with an interruption first.
ssize_t ChoppedGuidBytes(void* buffer, size_t length, unsigned int) {
  static const unsigned char bytes[16] = {0xE0, 0x04, 0x25, 0x3F, 0x89, 0x4F, 0xD3, 0x41,
                                          0x9A, 0x0C, 0x03, 0x05, 0xE8, 0x2C, 0x33, 0x01};
  // Static, so the interruption happens only on the first call in the test program; later calls
  // hand out 5, 5, 5 and then 1 byte. Matching KnownGuidBytes' text means RandomUuid retries after
  // EINTR and keeps asking until it has 16 bytes.
  static size_t calls = 0, given = 0;
  if (calls++ == 0) {
    errno = EINTR;
    return -1;
  }
  const size_t n = length < 5 ? length : 5;
  std::memcpy(buffer, bytes + given, n);
  given += n;
  return static_cast<ssize_t>(n);
}

// All-ones bytes: the version and variant bits must be forced, not just or-ed in.
ssize_t AllOnes(void* buffer, size_t length, unsigned int) {
  // Worked example: the version byte 0xFF prints as 4f and the variant byte 0xFF as BF, so their
  // high bits become 0100 and 10.
  std::memset(buffer, 0xFF, length);
  return static_cast<ssize_t>(length);
}

ssize_t NoEntropy(void*, size_t, unsigned int) {
  errno = ENOSYS;
  return -1;
}

// The first three fields print in reverse byte order, the rest in memory order: bytes E0 04 25 3F
// print as 3F2504E0, and D3 41 as 41d3, in lower case like the whole third group.
TEST(RandomUuid, FormatsTheGuidFieldsInMemoryOrder) {
  const struct {
    testing_support::RandomBytesFunction source;
    const char* expected;
  } cases[] = {
      {KnownGuidBytes, "3F2504E04F8941d39A0C0305E82C3301"},
      {ChoppedGuidBytes, "3F2504E04F8941d39A0C0305E82C3301"},
      {AllOnes, "FFFFFFFFFFFF4fffBFFFFFFFFFFFFFFF"},
  };
  IdentificationTree tree;
  for (const auto& c : cases) {
    tree.SetRandomBytes(c.source);
    std::string out;
    EXPECT_TRUE(Utils::RandomUuid(out));
    EXPECT_EQ(out, c.expected);
  }
}

TEST(RandomUuid, FailureLogsAndLeavesTheOutputAlone) {
  LogCapture log;
  IdentificationTree tree;
  tree.SetRandomBytes(NoEntropy);
  std::string out = "stale";
  EXPECT_FALSE(Utils::RandomUuid(out));
  EXPECT_EQ(out, "stale");
  const auto messages = log.Messages();
  ASSERT_EQ(messages.size(), 1u);
  // rfind at position 0 is a prefix test: the only entry starts with the message, a newline, the
  // errno value and a comma.
  EXPECT_EQ(messages[0].rfind("ERROR:RandomUuid failed.\n" + std::to_string(ENOSYS) + ",", 0), 0u)
      << messages[0];
  EXPECT_TRUE(log.Contains("-Utils::RandomUuid-(")) << log.Content();
}

}  // namespace
