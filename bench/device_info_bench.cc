// Time of the first Services::GetDeviceInfo call of a process on this machine: every source is
// read once (sysfs, udev data, SMBIOS entries, os-release, uname, getifaddrs, CPUID).
// Target: under 20 ms. Later calls are cache hits unless the mainboard identifier is unknown.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "services/device_identity.h"
#include "services/services.h"
#include "support/temp_dir.h"
#include "utils/log/log.h"

namespace {

double FirstCallMs() {
  ResetDeviceInfoCacheForTesting();
  DeviceInfo info;
  const auto begin = std::chrono::steady_clock::now();
  Services::GetDeviceInfo(info);
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(end - begin).count();
}

}  // namespace

int main() {
  constexpr double kTargetMs = 20.0;
  testing_support::ScopedTempDir logFolder;
  ResetLogForTesting(logFolder.path());  // keep the bench's log out of the user's temp folder
  const double coldest = FirstCallMs();  // the process's real first call
  std::vector<double> repeats;
  for (int i = 0; i < 50; ++i) repeats.push_back(FirstCallMs());
  std::sort(repeats.begin(), repeats.end());

  DeviceInfo info;
  Services::GetDeviceInfo(info);
  std::printf(
      "record: mainboard=\"%s\" cpu=%s bios=\"%s\" disk=\"%s\" memory=\"%s\" os=\"%s\" "
      "coreVer=%s mac=%s ins=%d\n",
      info.mainboardId.c_str(), info.cpuId.c_str(), info.biosId.c_str(), info.diskId.c_str(),
      info.memoryId.c_str(), info.os.c_str(), info.coreVer.c_str(), info.macAddr.c_str(),
      info.ins ? 1 : 0);
  std::printf("first call of the process: %.3f ms\n", coldest);
  std::printf("refills after a cache reset (50): median %.3f ms, max %.3f ms\n",
              repeats[repeats.size() / 2], repeats.back());
  const bool met = coldest < kTargetMs;
  std::printf("target < %.0f ms: %s\n", kTargetMs, met ? "met" : "MISSED");
  return met ? 0 : 1;
}
