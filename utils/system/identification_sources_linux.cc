/*
 * Implements the system's identification sources and the file helpers that read under their root.
 * LiveNetworkInterfaces folds the getifaddrs entries into one record per base interface name;
 * because the records pass through a std::map, they come out in name order.
 * CurrentIdentificationSources returns the installed sources or the static system instance, and
 * SetIdentificationSourcesForTesting swaps the atomic pointer between them. SourcePath,
 * ReadSourceFile and ListSourceFolder all resolve through the current sources' Root, so installed
 * sources redirect every file read.
 */
#include <dirent.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <limits.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <memory>

#include "platform/fd_io.h"
#include "platform/scoped_fd.h"
#include "utils/system/identification_sources.h"

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

struct IfAddrsFree {
  void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

// "eth0:1" (a labelled IPv4 address) belongs to "eth0".
std::string BaseInterfaceName(const char* name) {
  std::string base(name);
  const size_t colon = base.find(':');
  if (colon != std::string::npos) base.erase(colon);
  return base;
}

// getifaddrs lists one entry per address, so eth0 with AF_PACKET, AF_INET and AF_INET6 entries,
// plus an "eth0:1" AF_INET entry, merges into the single "eth0" record. When getifaddrs fails, the
// result is an empty list.
std::vector<NetworkInterfaceInfo> LiveNetworkInterfaces() {
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) return {};
  std::unique_ptr<ifaddrs, IfAddrsFree> list(raw);
  std::map<std::string, NetworkInterfaceInfo> byName;
  for (const ifaddrs* entry = raw; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_name == nullptr) continue;
    const std::string name = BaseInterfaceName(entry->ifa_name);
    NetworkInterfaceInfo& info = byName[name];
    info.name = name;
    // Flags come only from the entry named exactly like the base, so a labelled alias such as
    // "eth0:1" adds its address but never overrides the interface's up or loopback state.
    if (name == entry->ifa_name) {
      info.up = (entry->ifa_flags & IFF_UP) != 0;
      info.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
    }
    // An entry without an address has already set the name and flags, so such an interface is
    // still listed.
    if (entry->ifa_addr == nullptr) continue;
    const int family = entry->ifa_addr->sa_family;
    if (family == AF_INET || family == AF_INET6) {
      info.hasIpAddress = true;
    } else if (family == AF_PACKET) {
      // The link-level entry carries the interface index and the hardware address; clamping
      // sll_halen to the size of sll_addr keeps a large reported length from reading past the
      // array.
      const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
      info.index = static_cast<unsigned>(link->sll_ifindex);
      const size_t length = std::min<size_t>(link->sll_halen, sizeof link->sll_addr);
      info.address.assign(link->sll_addr, link->sll_addr + length);
    }
  }
  std::vector<NetworkInterfaceInfo> interfaces;
  for (auto& [name, info] : byName) {
    // An interface with no link-level entry still has index 0 here; if_nametoindex fills it in,
    // and the index stays 0 when that name lookup fails.
    if (info.index == 0) info.index = if_nametoindex(name.c_str());
    interfaces.push_back(std::move(info));
  }
  return interfaces;
}

}  // namespace

namespace {

SystemIdentificationSources g_systemSources;
// A null pointer means no test sources are installed; the pointer is atomic, so a load racing a
// store is not a data race.
std::atomic<IdentificationSources*> g_sources{nullptr};

}  // namespace

std::string SystemIdentificationSources::Root() { return "/"; }

std::optional<KernelIdentity> SystemIdentificationSources::Kernel() {
  struct utsname names {};
  if (uname(&names) != 0) return std::nullopt;
  KernelIdentity identity{names.sysname, names.release, names.machine, std::nullopt};
  char host[HOST_NAME_MAX + 1] = {};
  // Passing one byte less than the buffer keeps the zero-filled final byte as a terminator, even
  // if gethostname truncates without writing one.
  if (gethostname(host, sizeof host - 1) == 0) identity.hostName = std::string(host);
  return identity;
}

std::vector<NetworkInterfaceInfo> SystemIdentificationSources::NetworkInterfaces() {
  return LiveNetworkInterfaces();
}

ssize_t SystemIdentificationSources::RandomBytes(void* buffer, size_t length, unsigned int flags) {
  return getrandom(buffer, length, flags);
}

IdentificationSources& CurrentIdentificationSources() {
  IdentificationSources* sources = g_sources.load();
  return sources != nullptr ? *sources : g_systemSources;
}

void SetIdentificationSourcesForTesting(IdentificationSources* sources) {
  g_sources.store(sources);
}

namespace identification_internal {

std::string SourcePath(const std::string& relative) {
  return CurrentIdentificationSources().Root() + relative;
}

std::optional<std::string> ReadSourceFile(const std::string& relative, size_t limit) {
  const std::string path = SourcePath(relative);
  // O_NONBLOCK: a stray FIFO in the tree must not hang the query; it is refused below.
  platform::ScopedFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return std::nullopt;
  struct stat info {};
  // The open succeeds for folders, devices and FIFOs, so this check is what turns them into
  // nullopt; the ScopedFd still closes the descriptor.
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string content;
  if (!platform::ReadAll(file.get(), content, limit)) return std::nullopt;
  return content;
}

std::vector<std::string> ListSourceFolder(const std::string& relative) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, DirCloser> dir(opendir(SourcePath(relative).c_str()));
  if (!dir) return names;
  // readdir returns entries in no defined order; the sort below gives byte-wise order, for example
  // "sda" < "sdaa" < "sdb", which the per-disk rows follow.
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Strips any run of CR and LF characters, so "abc\r\n\n" becomes "abc"; leading characters are
// kept.
std::string TrimTrailingNewlines(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace identification_internal
