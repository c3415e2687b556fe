// Hardware and operating-system identification. The WMI-style query reads Linux sources
// (sysfs, udev data, os-release, machine-id, live interfaces) under a root that tests can move.
#pragma once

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
int GetWmiValue(const std::u16string& cls, const std::u16string& property,
                const std::u16string& filter, std::vector<std::u16string>& values);

namespace Utils {

int GetMainboardUUID(std::string& out);
int GetCpuID2(std::string& out);
int GetBiosID(std::string& out);
int GetDiskID(std::string& out);
int GetMemoryID(std::string& out);
int GetMac(std::string& out);
int GetOSVersion(std::string& out);
int GetOSFullName(std::string& out);
int GetSystemBits();
int GetMachineSID(std::string& out);
bool RandomUuid(std::string& out);

}  // namespace Utils
