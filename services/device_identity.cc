// The device record, gathered once per process, and the installation identifier.
#include "services/device_identity.h"

#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/clock.h"
#include "services/services.h"
#include "utils/encrypt/hmac.h"
#include "utils/json/jsonutils.h"
#include "utils/log/log.h"
#include "utils/log/log_errno.h"
#include "utils/string/stringconversion.h"
#include "utils/system/files.h"
#include "utils/system/identification.h"

namespace {

// The raw values of every source, kept until the process ends (the system name before its
// conversion to UTF-8).
struct IdentifierCache {
  std::string mainboard, cpu, bios, disk, memory, osName, osVersion, mac;
  bool is64 = false;
};

// The cache and the lock that keeps two threads from filling it at once. The worker fills it;
// the window's final report reads it again later, so the lock is almost never contended.
struct CacheState {
  std::mutex mutex;
  IdentifierCache cache;
};

CacheState& TheCache() {
  static CacheState state;
  return state;
}

SystemDeviceIdentitySources g_systemSources;
std::atomic<DeviceIdentitySources*> g_sources{nullptr};

void Collect(DeviceIdentitySources& sources, IdentifierCache& cache) {
  // The order is fixed; the result codes do not matter, an empty value is the failure.
  sources.MainboardUuid(cache.mainboard);
  sources.CpuId(cache.cpu);
  sources.BiosId(cache.bios);
  sources.DiskId(cache.disk);
  sources.MemoryId(cache.memory);
  sources.OsFullName(cache.osName);
  sources.OsVersion(cache.osVersion);
  sources.Mac(cache.mac);
  cache.is64 = sources.SystemBits() == 64;
}

// The "guid" string of the browser's configuration file, or "" when there is none.
std::string GuidOfEarlierInstallation() {
  const std::string installDir = GetInstallDir();
  // Without a data home there is no installation folder; "/config.ini" is not the browser's.
  if (installDir.empty()) return std::string();
  const std::string path = installDir + "/config.ini";
  if (Utils::CheckFileA(path) != 0) return std::string();
  Json::Value config;
  if (Utils::JsonReadFile(path, config) != JSON_OK || !config.isObject()) return std::string();
  const Json::Value& guid = config["guid"];
  return guid.isString() ? guid.asString() : std::string();
}

}  // namespace

int SystemDeviceIdentitySources::MainboardUuid(std::string& out) {
  return Utils::GetMainboardUUID(out);
}
int SystemDeviceIdentitySources::CpuId(std::string& out) { return Utils::GetCpuID2(out); }
int SystemDeviceIdentitySources::BiosId(std::string& out) { return Utils::GetBiosID(out); }
int SystemDeviceIdentitySources::DiskId(std::string& out) { return Utils::GetDiskID(out); }
int SystemDeviceIdentitySources::MemoryId(std::string& out) { return Utils::GetMemoryID(out); }
int SystemDeviceIdentitySources::OsFullName(std::string& out) { return Utils::GetOSFullName(out); }
int SystemDeviceIdentitySources::OsVersion(std::string& out) { return Utils::GetOSVersion(out); }
int SystemDeviceIdentitySources::Mac(std::string& out) { return Utils::GetMac(out); }
int SystemDeviceIdentitySources::SystemBits() { return Utils::GetSystemBits(); }
int SystemDeviceIdentitySources::MachineSid(std::string& out) { return Utils::GetMachineSID(out); }
bool SystemDeviceIdentitySources::RandomUuid(std::string& out) { return Utils::RandomUuid(out); }

DeviceIdentitySources& CurrentDeviceIdentitySources() {
  DeviceIdentitySources* sources = g_sources.load();
  return sources != nullptr ? *sources : g_systemSources;
}

void SetDeviceIdentitySourcesForTesting(DeviceIdentitySources* sources) {
  g_sources.store(sources);
}

void ResetDeviceInfoCacheForTesting() {
  CacheState& state = TheCache();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.cache = IdentifierCache();
}

std::string GetInstallDir() {
  std::string dataHome;
  if (!Utils::GetLocalAppDataPath(dataHome)) return std::string();
  return dataHome + "/Velkora/Application";
}

int32_t Services::GetDeviceInfo(DeviceInfo& info) {
  LOG_SCOPE_ENTRY();
  CacheState& state = TheCache();
  std::lock_guard<std::mutex> lock(state.mutex);
  IdentifierCache& cache = state.cache;
  // A machine whose mainboard cannot be identified is asked again on every call.
  if (cache.mainboard.empty()) Collect(CurrentDeviceIdentitySources(), cache);
  info.mainboardId = cache.mainboard;
  info.cpuId = cache.cpu;
  info.biosId = cache.bios;
  info.diskId = cache.disk;
  info.memoryId = cache.memory;
  info.macAddr = cache.mac;
  info.coreVer = cache.osVersion;
  info.os = Utils::AnsiToUtf8(cache.osName);
  info.ins = cache.is64;
  if (cache.osName.empty()) info.os = "Windows 7 Default";
  if (cache.osVersion.empty()) info.coreVer = "6.1";
  return 0;
}

int32_t Services::CreateUUID(std::string& uuid) {
  LOG_SCOPE_ENTRY();
  uuid.clear();
  DeviceInfo info;
  Services::GetDeviceInfo(info);

  uuid = GuidOfEarlierInstallation();
  if (!uuid.empty()) {
    LOG_INFO("use old guid:", uuid);
    return 0;
  }

  DeviceIdentitySources& sources = CurrentDeviceIdentitySources();
  std::string sid;
  const int sidResult = sources.MachineSid(sid);
  if (sidResult != 0) {
    const int error = errno;
    LOG_ERROR_CODE(error, "GetMachineSID error:", std::to_string(sidResult));
    sid.clear();
  }

  std::string seed = info.mainboardId + info.cpuId + info.biosId + info.macAddr + sid;
  if (seed.empty() && !sources.RandomUuid(seed)) seed = std::to_string(GetTickCount());

  static const unsigned char kEmptyKey[1] = {0};
  std::string digest;
  if (!HMACString("MD5", reinterpret_cast<const unsigned char*>(seed.data()),
                  static_cast<int>(seed.size()), kEmptyKey, 0, digest)) {
    return STATUS_CREATE_UUID_FAILED;
  }
  uuid = digest;
  return 0;
}
