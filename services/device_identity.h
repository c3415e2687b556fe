// Seams of the device identity (Services::GetDeviceInfo, Services::CreateUUID) for tests.
#pragma once

#include <functional>
#include <string>

#include "utils/system/identification.h"

// Where the device record and the derived identifier come from. Every member defaults to the
// real getter; a test replaces the ones it needs to control.
struct DeviceIdentitySources {
  std::function<int(std::string&)> mainboardUuid = Utils::GetMainboardUUID;
  std::function<int(std::string&)> cpuId = Utils::GetCpuID2;
  std::function<int(std::string&)> biosId = Utils::GetBiosID;
  std::function<int(std::string&)> diskId = Utils::GetDiskID;
  std::function<int(std::string&)> memoryId = Utils::GetMemoryID;
  std::function<int(std::string&)> osFullName = Utils::GetOSFullName;
  std::function<int(std::string&)> osVersion = Utils::GetOSVersion;
  std::function<int(std::string&)> mac = Utils::GetMac;
  std::function<int()> systemBits = Utils::GetSystemBits;
  std::function<int(std::string&)> machineSid = Utils::GetMachineSID;
  std::function<bool(std::string&)> randomUuid = Utils::RandomUuid;
};

// Replaces the sources (a copy is kept); nullptr restores the real ones. Tests only.
void SetDeviceIdentitySourcesForTesting(const DeviceIdentitySources* sources);

// Empties the process-wide identifier cache, as at process start. Tests only.
void ResetDeviceInfoCacheForTesting();
