// Where the device record (Services::GetDeviceInfo) and the installation identifier
// (Services::CreateUUID) take their values from, and the identifier cache's reset for tests.
#pragma once

#include <string>

// The getters the device record and the identifier are built from, in the clock's shape: the
// system's unless a test installed others. A test derives from SystemDeviceIdentitySources and
// overrides only the getters it controls (tests/support/device_sources_override.h).
class DeviceIdentitySources {
 public:
  virtual ~DeviceIdentitySources() = default;
  // Each has the contract of its Utils getter (utils/system/identification.h), named in the
  // same order under SystemDeviceIdentitySources.
  virtual int MainboardUuid(std::string& out) = 0;
  virtual int CpuId(std::string& out) = 0;
  virtual int BiosId(std::string& out) = 0;
  virtual int DiskId(std::string& out) = 0;
  virtual int MemoryId(std::string& out) = 0;
  virtual int OsFullName(std::string& out) = 0;
  virtual int OsVersion(std::string& out) = 0;
  virtual int Mac(std::string& out) = 0;
  virtual int SystemBits() = 0;
  virtual int MachineSid(std::string& out) = 0;
  virtual bool RandomUuid(std::string& out) = 0;
};

// The machine itself: Utils::GetMainboardUUID, GetCpuID2, GetBiosID, GetDiskID, GetMemoryID,
// GetOSFullName, GetOSVersion, GetMac, GetSystemBits, GetMachineSID and RandomUuid.
class SystemDeviceIdentitySources : public DeviceIdentitySources {
 public:
  int MainboardUuid(std::string& out) override;
  int CpuId(std::string& out) override;
  int BiosId(std::string& out) override;
  int DiskId(std::string& out) override;
  int MemoryId(std::string& out) override;
  int OsFullName(std::string& out) override;
  int OsVersion(std::string& out) override;
  int Mac(std::string& out) override;
  int SystemBits() override;
  int MachineSid(std::string& out) override;
  bool RandomUuid(std::string& out) override;
};

// The sources in use: the system's unless a test installed others.
DeviceIdentitySources& CurrentDeviceIdentitySources();
// Installs `sources` (nullptr restores the system's). Install before any thread asks for the
// record; the sources must outlive their use and may be called from the worker and the window
// thread.
void SetDeviceIdentitySourcesForTesting(DeviceIdentitySources* sources);

// Empties the process-wide identifier cache, as at process start. Tests only.
void ResetDeviceInfoCacheForTesting();
