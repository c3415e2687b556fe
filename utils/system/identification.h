// Hardware and operating-system identification. The WMI-style query reads Linux sources
// (sysfs, udev data, os-release, machine-id, live interfaces) through IdentificationSources,
// which tests replace.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

enum WmiResult : int {
  WMI_OK = 0,
  WMI_ERROR_COM_INIT = 11,
  WMI_ERROR_LOCATOR = 13,
  WMI_ERROR_CONNECT = 14,
  WMI_ERROR_PROXY_BLANKET = 15,
  WMI_ERROR_QUERY = 16,
};

enum SidResult : int { SID_OK = 0, SID_ERROR_COMPUTER_NAME = 20, SID_ERROR_LOOKUP = 21 };

// Appends one value per result row of `cls`.`property` (with `filter`) to `values`.
// Class and property names compare without regard to case. The rows and their sources:
//   Win32_ComputerSystemProduct.UUID      sys/class/dmi/id/product_uuid (one row)
//   Win32_BIOS.SerialNumber               sys/class/dmi/id/product_serial (one row)
//   Win32_DiskDrive.SerialNumber          one row per disk of sys/block in name order
//   Win32_PhysicalMemory.PartNumber       one row per populated SMBIOS memory device
//   Win32_NetworkAdapterConfiguration.MACAddress, filter "WHERE IPEnabled = 'TRUE'":
//                                         one row per live adapter, in interface-index order
//   win32_operatingsystem.Version / .name the kernel release / the os-release name (one row)
// A source that is missing or unreadable gives no row; that is still a successful query.
// Anything else is a failed query: 16, with the diagnostic line on standard output.
int GetWmiValue(const std::u16string& cls, const std::u16string& property,
                const std::u16string& filter, std::vector<std::u16string>& values);

namespace Utils {

// Each WMI getter empties `out`, takes its row and returns 0 or the GetWmiValue result.
int GetMainboardUUID(std::string& out);
// EDX then EAX of CPUID leaf 1, "%08X%08X"; "0000000000000000" off x86. Always 0.
int GetCpuID2(std::string& out);
int GetBiosID(std::string& out);
int GetDiskID(std::string& out);
int GetMemoryID(std::string& out);
int GetMac(std::string& out);
int GetOSVersion(std::string& out);
int GetOSFullName(std::string& out);
// 64 for x86_64 and ia64 machines, 32 for every other one (aarch64 included).
int GetSystemBits();
// The machine identifier (etc/machine-id). 0, SID_ERROR_COMPUTER_NAME when the host name
// cannot be read, SID_ERROR_LOOKUP when the identifier cannot be read; `out` is untouched on
// failure.
int GetMachineSID(std::string& out);
// 32 hexadecimal digits of a new version-4 GUID (third group in lower case). False, with an
// error entry and `out` untouched, when no random bytes can be had.
bool RandomUuid(std::string& out);

}  // namespace Utils

// ---- Where the getters read the machine from ----

// What uname and gethostname report.
struct KernelIdentity {
  std::string sysname;                  // e.g. "Linux"
  std::string release;                  // e.g. "6.1.0-18-amd64"
  std::string machine;                  // e.g. "x86_64"
  std::optional<std::string> hostName;  // nullopt: the host name cannot be read
};

// One network interface as the system lists it.
struct NetworkInterfaceInfo {
  unsigned index = 0;
  std::string name;
  bool up = false;
  bool loopback = false;
  bool hasIpAddress = false;           // holds an IPv4 or IPv6 address
  std::vector<unsigned char> address;  // hardware address; empty when it has none
};

// The sources of every identification getter. Tests install their own for a scope
// (tests/support/identification_fixture.h), as they do with the clock; a test's sources may
// derive from SystemIdentificationSources to replace only some.
class IdentificationSources {
 public:
  virtual ~IdentificationSources() = default;
  // The folder under which every file source is read, ending in "/".
  virtual std::string Root() = 0;
  // What uname and gethostname report; nullopt when uname fails.
  virtual std::optional<KernelIdentity> Kernel() = 0;
  // The live interfaces, in no particular order.
  virtual std::vector<NetworkInterfaceInfo> NetworkInterfaces() = 0;
  // Random bytes, with getrandom's contract.
  virtual ssize_t RandomBytes(void* buffer, size_t length, unsigned int flags) = 0;
};

// The system itself: "/", uname and gethostname, getifaddrs, getrandom.
class SystemIdentificationSources : public IdentificationSources {
 public:
  std::string Root() override;
  std::optional<KernelIdentity> Kernel() override;
  std::vector<NetworkInterfaceInfo> NetworkInterfaces() override;
  ssize_t RandomBytes(void* buffer, size_t length, unsigned int flags) override;
};

// The sources in use: the system's unless a test installed others.
IdentificationSources& CurrentIdentificationSources();
// Installs `sources` (nullptr restores the system's). Install before any thread queries; the
// sources must outlive their use.
void SetIdentificationSourcesForTesting(IdentificationSources* sources);
