/*
 * Checks the machine-identification getters and GetWmiValue, which answers a fixed set of WMI
 * class and property queries from Linux sources. Each test builds an IdentificationTree, writes
 * files under its root or sets the network interfaces and kernel identity, and then compares the
 * query rows or the getter output. Each getter returns 0 even when nothing is found, leaving an
 * empty string. A query it cannot answer returns WMI_ERROR_QUERY, prints a diagnostic line to
 * stdout and leaves the caller's vector unchanged. Only the final test reads the real machine, and
 * there only the format of the results is checked.
 */
#include "utils/system/identification.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "support/identification_fixture.h"
#include "support/log_capture.h"
#include "utils/string/stringconversion.h"
#include "utils/system/identification_sources.h"

namespace {

using testing_support::IdentificationTree;
using testing_support::LogCapture;
using testing_support::MemoryDeviceStructure;

// Requires WMI_OK and converts each UTF-16 row to UTF-8 so that rows compare as plain strings; the
// filter is empty unless one is given.
std::vector<std::string> Rows(const std::u16string& cls, const std::u16string& property,
                              const std::u16string& filter = u"") {
  std::vector<std::u16string> values;
  EXPECT_EQ(GetWmiValue(cls, property, filter, values), WMI_OK);
  std::vector<std::string> rows;
  for (const auto& value : values) rows.push_back(Utils::WideToUtf8(value));
  return rows;
}

using Getter = int (*)(std::string&);

// Only the trailing line end is removed; leading and inner blanks are kept, as "  BX52 " shows.
// Class and property names match in any case.
TEST(WmiQuery, DmiValuesLoseTheirLineEndAndClassNamesIgnoreCase) {
  IdentificationTree tree;
  tree.Write("sys/class/dmi/id/product_uuid", "4C4C4544-0042-3510-8052-B4C04F564433\n");
  tree.Write("sys/class/dmi/id/product_serial", "  BX52 \n");
  EXPECT_EQ(Rows(u"Win32_ComputerSystemProduct", u"UUID"),
            std::vector<std::string>{"4C4C4544-0042-3510-8052-B4C04F564433"});
  EXPECT_EQ(Rows(u"WIN32_COMPUTERSYSTEMPRODUCT", u"uuid"),
            std::vector<std::string>{"4C4C4544-0042-3510-8052-B4C04F564433"});
  EXPECT_EQ(Rows(u"win32_bios", u"SerialNumber"), std::vector<std::string>{"  BX52 "});

  // Prefilled so the check shows the getter overwrote it with the first row.
  std::string out = "stale";
  EXPECT_EQ(Utils::GetMainboardUUID(out), 0);
  EXPECT_EQ(out, "4C4C4544-0042-3510-8052-B4C04F564433");
  EXPECT_EQ(Utils::GetBiosID(out), 0);
  EXPECT_EQ(out, "  BX52 ");
}

// A missing file, or a folder where a file is expected, gives zero rows with WMI_OK; every getter
// then returns 0 and clears its output.
TEST(WmiQuery, MissingOrUnusableSourcesGiveNoRowAndSucceed) {
  IdentificationTree tree;
  tree.MakeFolder("sys/class/dmi/id/product_serial");  // not a regular file
  EXPECT_TRUE(Rows(u"Win32_ComputerSystemProduct", u"UUID").empty());
  EXPECT_TRUE(Rows(u"Win32_BIOS", u"SerialNumber").empty());
  EXPECT_TRUE(Rows(u"Win32_DiskDrive", u"SerialNumber").empty());
  EXPECT_TRUE(Rows(u"Win32_PhysicalMemory", u"PartNumber").empty());
  EXPECT_TRUE(Rows(u"Win32_NetworkAdapterConfiguration", u"MACAddress", u"WHERE IPEnabled = 'TRUE'")
                  .empty());
  const Getter getters[] = {Utils::GetMainboardUUID, Utils::GetBiosID, Utils::GetDiskID,
                            Utils::GetMemoryID, Utils::GetMac};
  for (Getter getter : getters) {
    std::string out = "stale";
    EXPECT_EQ(getter(out), 0);
    EXPECT_EQ(out, "");
  }
}

// A file that cannot be opened counts as absent. Root is skipped because it can read the file
// despite mode 0.
TEST(WmiQuery, FileOnlyRootMayReadGivesNoRow) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  IdentificationTree tree;
  tree.Write("sys/class/dmi/id/product_serial", "SECRET\n");
  ASSERT_EQ(chmod((tree.path() + "/sys/class/dmi/id/product_serial").c_str(), 0), 0);
  EXPECT_TRUE(Rows(u"Win32_BIOS", u"SerialNumber").empty());
  std::string out = "stale";
  EXPECT_EQ(Utils::GetBiosID(out), 0);
  EXPECT_EQ(out, "");
}

// An unknown or empty class fails with one code. A known class asked for another property, or
// given a filter other than the one it accepts, fails with the other code; the adapter query fails
// even without its IPEnabled filter. The message text is the same for every class.
TEST(WmiQuery, UnanswerableQueriesFailWithTheDiagnosticLine) {
  IdentificationTree tree;
  struct Case {
    std::u16string cls, property, filter;
    std::string code;
  } const cases[] = {
      {u"Win32_Processor", u"ProcessorId", u"", "80041010"},
      {u"", u"UUID", u"", "80041010"},
      {u"Win32_BIOS", u"Manufacturer", u"", "80041017"},
      {u"Win32_BIOS", u"SerialNumber", u"WHERE Primary = 'TRUE'", "80041017"},
      {u"Win32_NetworkAdapterConfiguration", u"MACAddress", u"", "80041017"},
  };
  for (const Case& c : cases) {
    std::vector<std::u16string> values{u"kept"};
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetWmiValue(c.cls, c.property, c.filter, values), WMI_ERROR_QUERY);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Query for operating system name failed. Error code = 0x" + c.code + "\n");
    EXPECT_EQ(values, std::vector<std::u16string>{u"kept"});
  }
}

// Rows come in block-device name order: nvme0n1, sda, sr0, vda; the dm, loop, ram and zram devices
// give no row. The device's "dev" major:minor locates the udev record, and ID_SERIAL_SHORT there
// is taken over device/serial. With no record, device/serial is used with its trailing blanks. sr0
// has no serial and still gives an empty row.
TEST(DiskSerial, RowsPerDiskInNameOrderFromUdevOrSysfs) {
  IdentificationTree tree;
  // Virtual devices are not disks, whatever they report.
  tree.Write("sys/block/dm-0/device/serial", "DM\n");
  tree.Write("sys/block/loop0/device/serial", "LOOP\n");
  tree.Write("sys/block/ram0/device/serial", "RAM\n");
  tree.Write("sys/block/zram0/device/serial", "ZRAM\n");
  // udev's short serial wins over the device attribute.
  tree.Write("sys/block/sda/dev", "8:0\n");
  tree.Write("run/udev/data/b8:0",
             "S:disk/by-id/x\nE:ID_SERIAL=Samsung_SSD_S3Z\nE:ID_SERIAL_SHORT=S3Z\n");
  tree.Write("sys/block/sda/device/serial", "OTHER\n");
  tree.Write("sys/block/nvme0n1/dev", "259:0\n");  // no udev record
  tree.Write("sys/block/nvme0n1/device/serial", "NV123   \n");
  tree.Write("sys/block/vda/serial", "VIRT9\n");
  tree.MakeFolder("sys/block/sr0");
  EXPECT_EQ(Rows(u"Win32_DiskDrive", u"SerialNumber"),
            (std::vector<std::string>{"NV123   ", "S3Z", "", "VIRT9"}));
}

// GetDiskID takes the first row that is not empty, then removes blanks and control bytes anywhere
// in it. In the third case, 0x01 and 0x1f go while 0x7f stays. A row of blanks only counts as
// non-empty, so it is chosen and then cleaned down to "".
TEST(DiskSerial, FirstNonEmptyRowThenBlanksAndControlsRemoved) {
  struct Case {
    const char* name;
    std::string first, second, expected;
  } const cases[] = {
      {"first empty, second taken", "", "WD-WX41", "WD-WX41"},
      {"blanks only are not empty: taken, then cleaned to nothing", "  \t ", "WD-WX41", ""},
      {"blanks and controls removed anywhere",
       "  A\x01 B\x1f"
       "C \x7f",
       "X", "ABC\x7f"},
  };
  for (const Case& c : cases) {
    IdentificationTree tree;
    tree.Write("sys/block/sda/device/serial", c.first + "\n");
    tree.Write("sys/block/sdb/device/serial", c.second + "\n");
    std::string out = "stale";
    EXPECT_EQ(Utils::GetDiskID(out), 0) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

// Only type-17 entries with a numeric instance count, ordered by number, so 17-2 comes before
// 17-10. 17-0 reports size 0 and is dropped, and 17-1 has string index 0, so it gives no row. The
// part-number index is 1-based: index 3 picks "M378A1K43CB2-CTD  ".
TEST(MemoryPartNumber, PopulatedDevicesInInstanceOrderWithBlanksKept) {
  IdentificationTree tree;
  const std::string dir = "sys/firmware/dmi/entries/";
  tree.Write(dir + "17-0/raw", MemoryDeviceStructure(0, 1, {"NO DIMM"}));
  tree.Write(dir + "17-1/raw", MemoryDeviceStructure(8192, 0, {"BANK 1"}));
  tree.Write(dir + "17-10/raw", MemoryDeviceStructure(8192, 2, {"BANK 10", "LATER"}));
  tree.Write(dir + "17-2/raw",
             MemoryDeviceStructure(8192, 3, {"DIMM2", "Samsung", "M378A1K43CB2-CTD  "}));
  tree.Write(dir + "16-0/raw", MemoryDeviceStructure(8192, 1, {"NOT A DEVICE"}));
  tree.Write(dir + "17-x/raw", MemoryDeviceStructure(8192, 1, {"BAD NAME"}));
  EXPECT_EQ(Rows(u"Win32_PhysicalMemory", u"PartNumber"),
            (std::vector<std::string>{"M378A1K43CB2-CTD  ", "LATER"}));
  std::string out;
  EXPECT_EQ(Utils::GetMemoryID(out), 0);
  EXPECT_EQ(out, "M378A1K43CB2-CTD  ");
}

// Each case breaks one rule of the structure: type, declared length, presence of the field, string
// index, string termination, or a non-zero size.
TEST(MemoryPartNumber, MalformedStructuresGiveNothing) {
  using identification_internal::MemoryPartNumberFromSmbios;
  const std::string good = MemoryDeviceStructure(4096, 2, {"A", "PN-1"});
  ASSERT_EQ(MemoryPartNumberFromSmbios(good), std::optional<std::string>("PN-1"));
  std::string wrongType = good;
  wrongType[0] = 16;
  // The header declares 0x28 bytes, but only 0x20 bytes are present.
  std::string longerThanData = good.substr(0, 0x20);  // header says 0x28 bytes
  std::string oldLayout = good;
  oldLayout[1] = 0x15;  // SMBIOS 2.1 structure: no part number field
  // Drops the final two bytes, so the last string no longer ends in a NUL.
  std::string unterminated = good.substr(0, good.size() - 2);  // "PN-1" without its NUL
  const struct {
    const char* name;
    std::string raw;
  } cases[] = {
      {"empty", ""},
      {"header cut", std::string("\x11\x28", 2)},
      {"wrong type", wrongType},
      {"formatted area beyond the data", longerThanData},
      {"length below the header", std::string("\x11\x02\x00\x00", 4)},
      {"structure without the field", oldLayout},
      {"index beyond the strings", MemoryDeviceStructure(4096, 3, {"A", "B"})},
      {"no strings at all", MemoryDeviceStructure(4096, 1, {})},
      {"unterminated string", unterminated},
      {"empty slot", MemoryDeviceStructure(0, 1, {"NO DIMM"})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MemoryPartNumberFromSmbios(c.raw), std::nullopt) << c.name;
  }
}

// Fields in order: index, name, up, loopback, has an IP address, hardware address.
NetworkInterfaceInfo Adapter(unsigned index, const char* name, bool up, bool loopback, bool ip,
                             std::vector<unsigned char> address) {
  return NetworkInterfaceInfo{index, name, up, loopback, ip, std::move(address)};
}

// Only adapters that are up, not loopback, have an IP address and have a hardware address give
// rows, sorted by index, so 5 comes before 6. Rows are upper-case hex joined by colons. GetMac
// takes the first row and joins with dashes.
TEST(MacAddress, LiveAdaptersInIndexOrderFirstReportingOneTaken) {
  IdentificationTree tree;
  tree.SetNetworkInterfaces(std::vector<NetworkInterfaceInfo>{
      Adapter(6, "eth2", true, false, true, {0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54}),
      Adapter(1, "lo", true, true, true, {0, 0, 0, 0, 0, 0}),
      Adapter(2, "eth0", false, false, true, {0x02, 0, 0, 0, 0, 0x02}),  // down
      Adapter(3, "eth1", true, false, false, {0x02, 0, 0, 0, 0, 0x03}),  // no address
      Adapter(4, "wg0", true, false, true, {}),                          // no hardware address
      Adapter(5, "wlan0", true, false, true, {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}),
  });
  EXPECT_EQ(Rows(u"Win32_NetworkAdapterConfiguration", u"MACAddress", u"WHERE IPEnabled = 'TRUE'"),
            (std::vector<std::string>{"00:1A:2B:3C:4D:5E", "FE:DC:BA:98:76:54"}));
  std::string out;
  EXPECT_EQ(Utils::GetMac(out), 0);
  EXPECT_EQ(out, "00-1A-2B-3C-4D-5E");
}

// The Version row is the raw kernel release. GetOSVersion keeps "major.minor" only when both
// numbers lead the string: "6.1.0-18-amd64" gives "6.1", while "10", "v6.1" and "6." give "".
TEST(OsVersion, MajorAndMinorOfTheKernelRelease) {
  const struct {
    std::string release, expected;
  } cases[] = {
      {"6.1.0-18-amd64", "6.1"},
      {"6.1.7601", "6.1"},
      {"10.0.19045", "10.0"},
      {"5.15", "5.15"},
      {"10", ""},
      {"", ""},
      {"v6.1", ""},
      {"6.", ""},
  };
  for (const auto& c : cases) {
    IdentificationTree tree;
    KernelIdentity kernel = IdentificationTree::DefaultKernel();
    kernel.release = c.release;
    tree.SetKernel(kernel);
    EXPECT_EQ(Rows(u"win32_operatingsystem", u"Version"), std::vector<std::string>{c.release});
    std::string out = "stale";
    EXPECT_EQ(Utils::GetOSVersion(out), 0) << c.release;
    EXPECT_EQ(out, c.expected) << c.release;
  }
}

// /etc/os-release is read first and /usr/lib/os-release only when the first is missing.
// PRETTY_NAME is taken, or NAME when it is absent or empty, with quotes and backslash escapes
// removed. With no name at all, the kernel's name is used, and the result is cut at the first "|".
TEST(OsName, FromOsReleaseWithFallbacksAndCutAtTheFirstBar) {
  const struct {
    const char* name;
    const char* etc;  // nullptr: no file
    const char* usrLib;
    std::string expected;
  } cases[] = {
      {"pretty name, quoted",
       "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       "PRETTY_NAME=Other", "Debian GNU/Linux 12 (bookworm)"},
      {"single quotes and escapes", "PRETTY_NAME='Arch Linux'\n", nullptr, "Arch Linux"},
      {"escaped quote", "PRETTY_NAME=\"Say \\\"hi\\\" \\$HOME\"\n", nullptr, "Say \"hi\" $HOME"},
      {"unquoted", "PRETTY_NAME=Alpine\n", nullptr, "Alpine"},
      {"NAME without PRETTY_NAME", "ID=x\nNAME=Fedora Linux\n", nullptr, "Fedora Linux"},
      {"empty PRETTY_NAME falls to NAME", "PRETTY_NAME=\"\"\nNAME=Gentoo\n", nullptr, "Gentoo"},
      {"usr/lib when etc is missing", nullptr, "PRETTY_NAME=\"openSUSE Tumbleweed\"\n",
       "openSUSE Tumbleweed"},
      {"no name at all: the kernel's", "ID=x\n", nullptr, "Linux"},
      {"no file: the kernel's", nullptr, nullptr, "Linux"},
      {"cut at the first bar", "PRETTY_NAME=\"Distro 10 Pro|C:\\\\WINDOWS|x\"\n", nullptr,
       "Distro 10 Pro"},
      {"bar first", "PRETTY_NAME=\"|rest\"\n", nullptr, ""},
  };
  for (const auto& c : cases) {
    IdentificationTree tree;
    if (c.etc != nullptr) tree.Write("etc/os-release", c.etc);
    if (c.usrLib != nullptr) tree.Write("usr/lib/os-release", c.usrLib);
    std::string out = "stale";
    EXPECT_EQ(Utils::GetOSFullName(out), 0) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

// Each getter logs exactly one INFO message, its own scope. The "-scope-(" check finds the scope
// in the formatted log content.
TEST(Getters, EachLogsItsOwnScopeOnEntry) {
  IdentificationTree tree;
  const struct {
    Getter getter;
    const char* scope;
  } cases[] = {
      {Utils::GetMainboardUUID, "Utils::GetMainboardUUID"},
      {Utils::GetCpuID2, "Utils::GetCpuID2"},
      {Utils::GetBiosID, "Utils::GetBiosID"},
      {Utils::GetDiskID, "Utils::GetDiskID"},
      {Utils::GetMemoryID, "Utils::GetMemoryID"},
      {Utils::GetMac, "Utils::GetMac"},
      {Utils::GetOSVersion, "Utils::GetOSVersion"},
      {Utils::GetOSFullName, "Utils::GetOSFullName"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    std::string out;
    c.getter(out);
    EXPECT_EQ(log.Messages(), std::vector<std::string>{std::string("INFO:") + c.scope});
    EXPECT_TRUE(log.Contains(std::string("-") + c.scope + "-(")) << log.Content();
  }
}

// No tree here, so only formats are checked: digits.digits for the version, a name without "|", an
// empty or dash-joined hex MAC, and a disk ID without blanks or control bytes.
TEST(Getters, GiveSensibleValuesOnThisMachine) {
  std::string out;
  EXPECT_EQ(Utils::GetOSVersion(out), 0);
  EXPECT_TRUE(std::regex_match(out, std::regex(R"(\d+\.\d+)"))) << out;
  EXPECT_EQ(Utils::GetOSFullName(out), 0);
  EXPECT_FALSE(out.empty());
  EXPECT_EQ(out.find('|'), std::string::npos);
  EXPECT_EQ(Utils::GetMac(out), 0);
  EXPECT_TRUE(out.empty() || std::regex_match(out, std::regex("[0-9A-F]{2}(-[0-9A-F]{2})+")))
      << out;
  EXPECT_EQ(Utils::GetDiskID(out), 0);
  for (char c : out) EXPECT_GT(static_cast<unsigned char>(c), 0x20) << out;
  const Getter others[] = {Utils::GetMainboardUUID, Utils::GetBiosID, Utils::GetMemoryID};
  for (Getter getter : others) EXPECT_EQ(getter(out), 0);
}

}  // namespace
