// GetWmiValue on Linux: each supported class and property is answered from the file, folder or
// system call that holds the same fact, so the getters keep their query, rows and result codes.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>

#include "utils/string/stringconversion.h"
#include "utils/system/identification.h"
#include "utils/system/identification_sources.h"

namespace {

using identification_internal::ReadSourceFile;
using identification_internal::TrimTrailingNewlines;

// The status a failed WMI query reports for a class it does not know (WBEM_E_INVALID_CLASS),
// and for a property or filter it cannot answer (WBEM_E_INVALID_QUERY).
constexpr unsigned long kInvalidClass = 0x80041010UL;
constexpr unsigned long kInvalidQuery = 0x80041017UL;

using Rows = std::vector<std::u16string>;

std::string Lower(const std::string& text) {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return lower;
}

void AddRow(Rows& rows, const std::string& utf8) { rows.push_back(Utils::Utf8ToWide(utf8)); }

// One row with the file's value when it can be read.
void SysfsValueRow(const std::string& relative, Rows& rows) {
  if (auto value = ReadSourceFile(relative)) AddRow(rows, TrimTrailingNewlines(*value));
}

bool IsVirtualBlockDevice(const std::string& name) {
  for (const char* prefix : {"loop", "ram", "zram", "dm-"}) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// ID_SERIAL_SHORT of the udev record "run/udev/data/b<major>:<minor>".
std::optional<std::string> UdevShortSerial(const std::string& disk) {
  auto dev = ReadSourceFile("sys/block/" + disk + "/dev");
  if (!dev) return std::nullopt;
  const std::string number = TrimTrailingNewlines(*dev);
  if (number.empty() || number.find('/') != std::string::npos) return std::nullopt;
  auto record = ReadSourceFile("run/udev/data/b" + number);
  if (!record) return std::nullopt;
  const std::string key = "E:ID_SERIAL_SHORT=";
  size_t at = 0;
  while (at < record->size()) {
    size_t end = record->find('\n', at);
    if (end == std::string::npos) end = record->size();
    if (record->compare(at, key.size(), key) == 0) {
      return record->substr(at + key.size(), end - at - key.size());
    }
    at = end + 1;
  }
  return std::nullopt;
}

// One row per disk; a disk whose serial number cannot be found gives an empty row.
void DiskSerialRows(Rows& rows) {
  for (const std::string& disk : identification_internal::ListSourceFolder("sys/block")) {
    if (IsVirtualBlockDevice(disk)) continue;
    std::optional<std::string> serial = UdevShortSerial(disk);
    // Without udev data: the device's own attribute (SCSI, NVMe), then the one virtio disks have.
    if (!serial) serial = ReadSourceFile("sys/block/" + disk + "/device/serial");
    if (!serial) serial = ReadSourceFile("sys/block/" + disk + "/serial");
    AddRow(rows, serial ? TrimTrailingNewlines(*serial) : std::string());
  }
}

// "17-<instance>" folders in instance order (17-2 before 17-10).
std::vector<std::string> MemoryDeviceEntries() {
  std::vector<std::pair<unsigned long, std::string>> numbered;
  for (const std::string& name :
       identification_internal::ListSourceFolder("sys/firmware/dmi/entries")) {
    if (name.rfind("17-", 0) != 0 || name.size() == 3 || name.size() > 12) continue;
    if (name.find_first_not_of("0123456789", 3) != std::string::npos) continue;
    numbered.emplace_back(std::stoul(name.substr(3)), name);
  }
  std::sort(numbered.begin(), numbered.end());
  std::vector<std::string> names;
  for (auto& entry : numbered) names.push_back(std::move(entry.second));
  return names;
}

void MemoryPartNumberRows(Rows& rows) {
  for (const std::string& entry : MemoryDeviceEntries()) {
    auto raw = ReadSourceFile("sys/firmware/dmi/entries/" + entry + "/raw");
    if (!raw) continue;
    if (auto part = identification_internal::MemoryPartNumberFromSmbios(*raw)) AddRow(rows, *part);
  }
}

std::string FormatHardwareAddress(const std::vector<unsigned char>& address) {
  std::string text;
  for (unsigned char byte : address) {
    char part[4];
    std::snprintf(part, sizeof part, text.empty() ? "%02X" : ":%02X", byte);
    text += part;
  }
  return text;
}

// Adapters that carry IP traffic: up, not loopback, holding an address. One that has no
// hardware address contributes nothing, as a null MACAddress does.
void IpEnabledMacRows(Rows& rows) {
  std::vector<NetworkInterfaceInfo> interfaces = CurrentIdentificationSources().NetworkInterfaces();
  std::stable_sort(interfaces.begin(), interfaces.end(),
                   [](const NetworkInterfaceInfo& a, const NetworkInterfaceInfo& b) {
                     return a.index < b.index;
                   });
  for (const NetworkInterfaceInfo& adapter : interfaces) {
    if (!adapter.up || adapter.loopback || !adapter.hasIpAddress) continue;
    if (adapter.address.empty()) continue;
    AddRow(rows, FormatHardwareAddress(adapter.address));
  }
}

void OsVersionRows(Rows& rows) {
  if (auto kernel = CurrentIdentificationSources().Kernel()) AddRow(rows, kernel->release);
}

void OsNameRows(Rows& rows) {
  std::optional<std::string> content = ReadSourceFile("etc/os-release");
  if (!content) content = ReadSourceFile("usr/lib/os-release");
  if (content) {
    if (auto name = identification_internal::NameFromOsRelease(*content)) {
      AddRow(rows, *name);
      return;
    }
  }
  if (auto kernel = CurrentIdentificationSources().Kernel()) AddRow(rows, kernel->sysname);
}

struct Source {
  const char* cls;       // lower case
  const char* property;  // lower case
  const char* filter;    // lower case, exactly as the getter writes it
  void (*rows)(Rows&);
};

const Source kSources[] = {
    {"win32_computersystemproduct", "uuid", "",
     [](Rows& rows) { SysfsValueRow("sys/class/dmi/id/product_uuid", rows); }},
    {"win32_bios", "serialnumber", "",
     [](Rows& rows) { SysfsValueRow("sys/class/dmi/id/product_serial", rows); }},
    {"win32_diskdrive", "serialnumber", "", DiskSerialRows},
    {"win32_physicalmemory", "partnumber", "", MemoryPartNumberRows},
    {"win32_networkadapterconfiguration", "macaddress", "where ipenabled = 'true'",
     IpEnabledMacRows},
    {"win32_operatingsystem", "version", "", OsVersionRows},
    {"win32_operatingsystem", "name", "", OsNameRows},
};

int QueryFailed(unsigned long status) {
  std::cout << "Query for operating system name failed."
            << " Error code = 0x" << std::hex << status << std::dec << std::endl;
  errno = EINVAL;
  return WMI_ERROR_QUERY;
}

}  // namespace

int GetWmiValue(const std::u16string& cls, const std::u16string& property,
                const std::u16string& filter, std::vector<std::u16string>& values) {
  const std::string wantedClass = Lower(Utils::WideToUtf8(cls));
  const std::string wantedProperty = Lower(Utils::WideToUtf8(property));
  const std::string wantedFilter = Lower(Utils::WideToUtf8(filter));
  bool classKnown = false;
  for (const Source& source : kSources) {
    if (wantedClass != source.cls) continue;
    classKnown = true;
    if (wantedProperty != source.property || wantedFilter != source.filter) continue;
    source.rows(values);
    return WMI_OK;
  }
  return QueryFailed(classKnown ? kInvalidQuery : kInvalidClass);
}
