/*
 * Tests how the device record and the installation identifier are built from a fake machine: files
 * in an IdentificationTree, source overrides that change single readings, a fake clock and log
 * capture. The fixture points XDG_DATA_HOME at a temporary folder and clears the identifier cache
 * around each test. So GetDeviceInfo collects afresh, and CreateUUID looks for an earlier
 * installation's config.ini only under that folder. Expected identifiers are recomputed here with
 * OpenSSL as HMAC-MD5 of the joined readings, so a test fails when the seed, its order or its
 * fallbacks change.
 */
#include "services/device_identity.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "services/services.h"
#include "support/device_sources_override.h"
#include "support/fake_clock.h"
#include "support/identification_fixture.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"

namespace {

using testing_support::DeviceSourcesOverride;
using testing_support::IdentificationTree;
using testing_support::LogCapture;
using testing_support::ScopedTempDir;

// HMAC-MD5 under an empty key, computed here with OpenSSL directly, in upper-case hex.
std::string HmacMd5EmptyKey(const std::string& seed) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  static const unsigned char key[1] = {0};
  HMAC(EVP_md5(), key, 0, reinterpret_cast<const unsigned char*>(seed.data()), seed.size(), digest,
       &length);
  std::string hex;
  // HMAC sets length to the digest size, 16 bytes for MD5, so the result is 32 upper-case hex
  // digits, two per byte.
  for (unsigned int i = 0; i < length; ++i) {
    char part[3];
    std::snprintf(part, sizeof part, "%02X", digest[i]);
    hex += part;
  }
  return hex;
}

using testing_support::ScopedEnv;

// A machine in a file tree, a fresh identifier cache and a private data home.
class DeviceIdentity : public testing::Test {
 protected:
  // dataHome_ is declared after data_, and members are built in declaration order, so the
  // temporary folder exists before XDG_DATA_HOME names it.
  DeviceIdentity() : dataHome_("XDG_DATA_HOME", data_.path().c_str()) {
    // The cache is cleared on construction and on destruction, so no cached record carries over
    // between tests in the same process.
    ResetDeviceInfoCacheForTesting();
  }
  ~DeviceIdentity() override { ResetDeviceInfoCacheForTesting(); }

  // Everything a full machine reports.
  void FullMachine() {
    tree_.Write("sys/class/dmi/id/product_uuid", "4C4C4544-0042-3510-8052-B4C04F564433\n");
    tree_.Write("sys/class/dmi/id/product_serial", "BX52\n");
    // The spaces around the disk serial are there to show that they get trimmed to "S3Z".
    tree_.Write("sys/block/sda/device/serial", " S3Z \n");
    tree_.Write("sys/firmware/dmi/entries/17-0/raw",
                testing_support::MemoryDeviceStructure(8192, 1, {"M378A1K43CB2-CTD"}));
    tree_.Write("etc/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    tree_.Write("etc/machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
    tree_.SetNetworkInterfaces(std::vector<NetworkInterfaceInfo>{
        {2, "eth0", true, false, true, {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}}});
  }

  std::string InstallDir() {
    // The folder where an earlier installation leaves its config.ini, under the private data home.
    const std::string dir = data_.path() + "/Velkora/Application";
    std::filesystem::create_directories(dir);
    return dir;
  }

  // Read through Utils::GetCpuID2 rather than written to the tree, so the expected value is
  // whatever the host reports.
  static std::string CpuId() {
    std::string cpu;
    Utils::GetCpuID2(cpu);
    return cpu;
  }

  IdentificationTree tree_;
  ScopedTempDir data_;
  ScopedEnv dataHome_;
};

TEST_F(DeviceIdentity, RecordFromEverySource) {
  FullMachine();
  DeviceInfo info;
  EXPECT_EQ(Services::GetDeviceInfo(info), 0);
  EXPECT_EQ(info.mainboardId, "4C4C4544-0042-3510-8052-B4C04F564433");
  EXPECT_EQ(info.cpuId, CpuId());
  EXPECT_EQ(info.biosId, "BX52");
  EXPECT_EQ(info.diskId, "S3Z");
  EXPECT_EQ(info.memoryId, "M378A1K43CB2-CTD");
  EXPECT_EQ(info.os, "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(info.coreVer, "6.1");  // kernel 6.1.0-18-amd64
  EXPECT_EQ(info.macAddr, "00-1A-2B-3C-4D-5E");
  EXPECT_TRUE(info.ins);
}

TEST_F(DeviceIdentity, DefaultsForMissingSystemNameAndVersion) {
  KernelIdentity kernel{"", "", "aarch64", std::string("host")};
  tree_.SetKernel(kernel);
  DeviceInfo info;
  // A field set before the call must be overwritten: with no disk source, the record ends with an
  // empty diskId.
  info.diskId = "stale";
  EXPECT_EQ(Services::GetDeviceInfo(info), 0);
  EXPECT_EQ(info.os, "Windows 7 Default");
  EXPECT_EQ(info.coreVer, "6.1");
  EXPECT_EQ(info.mainboardId, "");
  EXPECT_EQ(info.diskId, "");
  EXPECT_FALSE(info.ins);

  kernel.release = "10";  // not major.minor: as unavailable
  tree_.SetKernel(kernel);
  tree_.Write("etc/os-release", "PRETTY_NAME=\"银河麒麟 V10\"\n");
  // Called again with the same DeviceInfo. The sources are still read again, because no mainboard
  // identifier is known yet.
  EXPECT_EQ(Services::GetDeviceInfo(info), 0);
  EXPECT_EQ(info.coreVer, "6.1");
  EXPECT_EQ(info.os, "银河麒麟 V10");
}

TEST_F(DeviceIdentity, CollectedAgainOnlyWhileTheMainboardIsUnknown) {
  tree_.Write("sys/class/dmi/id/product_serial", "FIRST\n");
  DeviceInfo info;
  Services::GetDeviceInfo(info);
  EXPECT_EQ(info.biosId, "FIRST");

  // No mainboard identifier yet: the next call asks every source again.
  tree_.Write("sys/class/dmi/id/product_serial", "SECOND\n");
  tree_.Write("sys/class/dmi/id/product_uuid", "UUID-1\n");
  Services::GetDeviceInfo(info);
  EXPECT_EQ(info.biosId, "SECOND");
  EXPECT_EQ(info.mainboardId, "UUID-1");

  // Known now: nothing is asked again.
  tree_.Write("sys/class/dmi/id/product_serial", "THIRD\n");
  tree_.Write("sys/class/dmi/id/product_uuid", "UUID-2\n");
  tree_.Write("etc/os-release", "NAME=Changed\n");
  // The cache now holds a mainboard identifier, so this call returns the record from the second
  // call unchanged.
  Services::GetDeviceInfo(info);
  EXPECT_EQ(info.biosId, "SECOND");
  EXPECT_EQ(info.mainboardId, "UUID-1");
  // os is the value collected before os-release existed, not the new NAME, which shows that the
  // sources were skipped.
  EXPECT_EQ(info.os, "Linux");
}

// The machine itself, counting the reads of its identifier.
class CountedSid : public DeviceSourcesOverride {
 public:
  int MachineSid(std::string& out) override {
    // Counts reads, so a test can show that the machine identifier was never consulted.
    ++reads;
    return DeviceSourcesOverride::MachineSid(out);
  }
  int reads = 0;
};

TEST_F(DeviceIdentity, GuidOfAnEarlierInstallationIsReusedWithoutReadingTheSid) {
  FullMachine();
  CountedSid sources;
  // A JSON object with a string guid; the extra member shows that other keys are ignored.
  testing_support::WriteFile(InstallDir() + "/config.ini", R"({"guid": "ABC", "other": 1})");
  LogCapture log;
  std::string uuid = "stale";
  EXPECT_EQ(Services::CreateUUID(uuid), 0);
  EXPECT_EQ(uuid, "ABC");
  // The guid from the earlier installation is used without any derivation, so the machine
  // identifier is never read.
  EXPECT_EQ(sources.reads, 0);
  const auto messages = log.Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), "INFO:Services::CreateUUID");
  EXPECT_EQ(messages.back(), "INFO:use old guid:ABC");
}

TEST_F(DeviceIdentity, UnusableConfigurationLeadsToTheDerivedIdentifier) {
  FullMachine();
  DeviceInfo info;
  Services::GetDeviceInfo(info);
  // The seed joins the mainboard, processor, BIOS and MAC values, then the machine-id file's
  // contents without its newline.
  const std::string expected = HmacMd5EmptyKey(info.mainboardId + info.cpuId + info.biosId +
                                               info.macAddr + "3d1219c7c4c5404aaa1f6d2a48adfda4");
  const struct {
    const char* name;
    const char* content;  // nullptr: no file
  } cases[] = {
      {"no file", nullptr},
      {"empty guid", R"({"guid": ""})"},
      {"numeric guid", R"({"guid": 12345})"},
      {"guid object", R"({"guid": {"value": "ABC"}})"},
      {"no guid member", R"({"uuid": "ABC"})"},
      {"array at the top", R"(["ABC"])"},
      {"not JSON", "guid=ABC\n"},
      {"empty file", ""},
  };
  // Each case starts from a removed file, so an earlier case's content cannot be read. Every
  // unusable form must give the same derived value.
  for (const auto& c : cases) {
    const std::string path = InstallDir() + "/config.ini";
    std::remove(path.c_str());
    if (c.content != nullptr) testing_support::WriteFile(path, c.content);
    std::string uuid = "stale";
    EXPECT_EQ(Services::CreateUUID(uuid), 0) << c.name;
    EXPECT_EQ(uuid, expected) << c.name;
  }
  EXPECT_TRUE(std::regex_match(expected, std::regex("[0-9A-F]{32}"))) << expected;
}

TEST_F(DeviceIdentity, SameMachineSameIdentifierAndOnlyItsIdentifiersCount) {
  FullMachine();
  std::string first, second;
  EXPECT_EQ(Services::CreateUUID(first), 0);
  EXPECT_EQ(Services::CreateUUID(second), 0);
  EXPECT_EQ(first, second);
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9A-F]{32}"))) << first;

  // Disk, memory and system take no part; the machine identifier does.
  ResetDeviceInfoCacheForTesting();
  tree_.Write("sys/block/sda/device/serial", "OTHERDISK\n");
  tree_.Write("sys/firmware/dmi/entries/17-0/raw",
              testing_support::MemoryDeviceStructure(8192, 1, {"OTHER"}));
  tree_.Write("etc/os-release", "NAME=Other\n");
  std::string third;
  EXPECT_EQ(Services::CreateUUID(third), 0);
  EXPECT_EQ(third, first);
  // Changing only the machine identifier changes the result, while the disk, memory and system
  // changes above did not.
  tree_.Write("etc/machine-id", "00000000000000000000000000000001\n");
  EXPECT_EQ(Services::CreateUUID(third), 0);
  EXPECT_NE(third, first);
}

TEST_F(DeviceIdentity, FailedSidIsLoggedAndLeftOut) {
  FullMachine();
  // Without etc/machine-id the identifier reading fails, and the seed below ends at the MAC value.
  std::remove((tree_.path() + "/etc/machine-id").c_str());
  DeviceInfo info;
  Services::GetDeviceInfo(info);
  LogCapture log;
  std::string uuid;
  EXPECT_EQ(Services::CreateUUID(uuid), 0);
  EXPECT_EQ(uuid, HmacMd5EmptyKey(info.mainboardId + info.cpuId + info.biosId + info.macAddr));
  // The log entry starts with the code 21, a newline, then the errno value for a missing file
  // followed by a comma. Only that prefix is matched.
  const std::string entry = "ERROR:GetMachineSID error:21\n" + std::to_string(ENOENT) + ",";
  bool found = false;
  // rfind(entry, 0) == 0 is a prefix test, so any text after the comma may vary.
  for (const auto& message : log.Messages()) found |= message.rfind(entry, 0) == 0;
  EXPECT_TRUE(found) << log.Content();
}

// A machine that yields nothing at all: no processor value, no files, no adapters.
class NothingKnown : public DeviceSourcesOverride {
 public:
  int CpuId(std::string& out) override {
    // Reports success with an empty value, so the processor adds nothing to the seed, just like
    // the empty file and adapter sources.
    out.clear();
    return 0;
  }
};

TEST_F(DeviceIdentity, NothingKnownGivesARandomIdentifierEachTime) {
  {
    NothingKnown sources;
    std::string first, second;
    EXPECT_EQ(Services::CreateUUID(first), 0);
    EXPECT_EQ(Services::CreateUUID(second), 0);
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9A-F]{32}"))) << first;
    EXPECT_TRUE(std::regex_match(second, std::regex("[0-9A-F]{32}"))) << second;
    // The two calls give different identifiers, so a random seed is drawn on each call.
    EXPECT_NE(first, second);
  }

  // The seed is the random GUID's 32 digits.
  class FixedGuid : public NothingKnown {
   public:
    bool RandomUuid(std::string& out) override {
      // Mixed-case digits are hashed as given; the expected value below is the HMAC of this exact
      // string.
      out = "3F2504E04F8941d39A0C0305E82C3301";
      return true;
    }
  } sources;
  std::string uuid;
  EXPECT_EQ(Services::CreateUUID(uuid), 0);
  EXPECT_EQ(uuid, HmacMd5EmptyKey("3F2504E04F8941d39A0C0305E82C3301"));
}

TEST_F(DeviceIdentity, NoRandomGuidEitherFallsBackToTheTickCount) {
  // The fake clock's tick count, 4242, becomes the decimal seed "4242" when no random GUID can be
  // made.
  testing_support::FakeClock clock(4242);
  class NoGuid : public NothingKnown {
   public:
    bool RandomUuid(std::string&) override { return false; }
  } sources;
  std::string uuid;
  EXPECT_EQ(Services::CreateUUID(uuid), 0);
  EXPECT_EQ(uuid, HmacMd5EmptyKey("4242"));
}

TEST(InstallDir, UnderTheDataHome) {
  ScopedEnv data("XDG_DATA_HOME", "/srv/users/ann/data");
  EXPECT_EQ(GetInstallDir(), "/srv/users/ann/data/Velkora/Application");
  ScopedEnv home("HOME", "/home/ann");
  // XDG_DATA_HOME now holds a relative path, which is ignored, so the result falls back to HOME
  // plus .local/share.
  ScopedEnv relative("XDG_DATA_HOME", "relative/data");  // not absolute: ignored
  EXPECT_EQ(GetInstallDir(), "/home/ann/.local/share/Velkora/Application");
}

TEST(InstallDir, WithoutHomeOrDataHome) {
  ScopedEnv home("HOME", std::nullopt);
  ScopedEnv data("XDG_DATA_HOME", std::nullopt);
  // The account database is the last place that knows the home folder.
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  std::string expected;
  // Does the same account lookup as the code under test: expected stays empty unless an entry
  // exists with an absolute home folder.
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    expected = std::string(found->pw_dir) + "/.local/share/Velkora/Application";
  }
  EXPECT_EQ(GetInstallDir(), expected);
}

TEST(InstallDir, UnknownDataHomeGivesEmptyAndADerivedIdentifier) {
  // Switching to an unused user id needs root; other runs skip this test.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become a user without an account entry";
  // A child without HOME, XDG_DATA_HOME or an account entry: no data home can be found.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
    // Counts down from a high id until getpwuid finds no entry, giving a uid with no account.
    uid_t uid = 0x7ffffff0;
    while (getpwuid(uid) != nullptr) --uid;
    // The group is set first, since after setuid an unprivileged process can no longer change its
    // group.
    if (setgid(uid) != 0 || setuid(uid) != 0) _exit(10);
    // Distinct exit codes tell the parent which step failed; _exit skips the exit handlers that
    // the forked copy inherited.
    if (!GetInstallDir().empty()) _exit(11);
    std::string uuid;
    if (Services::CreateUUID(uuid) != 0 || uuid.size() != 32) _exit(12);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
