#pragma once

#include <string>

// The machine description sent with every request. Field names are the wire names.
struct DeviceInfo {
  std::string mainboardId;
  std::string cpuId;
  std::string biosId;
  std::string diskId;
  std::string memoryId;
  std::string os;  // UTF-8
  std::string coreVer;
  std::string macAddr;
  bool ins = false;  // 64-bit operating system
};
