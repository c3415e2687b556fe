/*
 * Stands in for the system identification sources while the object lives: the constructor
 * registers it through SetIdentificationSourcesForTesting and the destructor unregisters it. In
 * between, the overridden queries answer from a private temporary folder, a pinned kernel identity
 * and interface list, and an optional random function. Setters and queries take one mutex, so a
 * test thread can change a source while another thread queries. Write and MakeFolder fill the
 * folder before the code under test reads it, and MemoryDeviceStructure builds raw table bytes for
 * such files.
 */
#include "support/identification_fixture.h"

#include <filesystem>
#include <utility>

namespace testing_support {

IdentificationTree::IdentificationTree() : kernel_(DefaultKernel()) {
  SetIdentificationSourcesForTesting(this);
}

IdentificationTree::~IdentificationTree() { SetIdentificationSourcesForTesting(nullptr); }

void IdentificationTree::SetKernel(KernelIdentity kernel) {
  std::lock_guard<std::mutex> lock(mutex_);
  kernel_ = std::move(kernel);
}

void IdentificationTree::SetNetworkInterfaces(std::vector<NetworkInterfaceInfo> interfaces) {
  std::lock_guard<std::mutex> lock(mutex_);
  interfaces_ = std::move(interfaces);
}

void IdentificationTree::SetRandomBytes(RandomBytesFunction function) {
  std::lock_guard<std::mutex> lock(mutex_);
  randomBytes_ = function;
}

// A trailing "/" is appended to the folder path.
std::string IdentificationTree::Root() { return dir_.path() + "/"; }

std::optional<KernelIdentity> IdentificationTree::Kernel() {
  std::lock_guard<std::mutex> lock(mutex_);
  return kernel_;
}

std::vector<NetworkInterfaceInfo> IdentificationTree::NetworkInterfaces() {
  std::lock_guard<std::mutex> lock(mutex_);
  return interfaces_;
}

// The function pointer is copied under the lock and called outside it, so a slow or blocking
// random source does not hold the mutex against the setters and other queries.
ssize_t IdentificationTree::RandomBytes(void* buffer, size_t length, unsigned int flags) {
  RandomBytesFunction function = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    function = randomBytes_;
  }
  // With no function set, this falls back to the base class's RandomBytes.
  return function != nullptr ? function(buffer, length, flags)
                             : SystemIdentificationSources::RandomBytes(buffer, length, flags);
}

KernelIdentity IdentificationTree::DefaultKernel() {
  return KernelIdentity{"Linux", "6.1.0-18-amd64", "x86_64", std::string("testhost")};
}

// Missing parent folders are created first, so a deep relative path can be written in one call.
void IdentificationTree::Write(const std::string& relative, const std::string& content) const {
  const std::filesystem::path file = std::filesystem::path(dir_.path()) / relative;
  std::filesystem::create_directories(file.parent_path());
  WriteFile(file.string(), content);
}

void IdentificationTree::MakeFolder(const std::string& relative) const {
  std::filesystem::create_directories(std::filesystem::path(dir_.path()) / relative);
}

std::string MemoryDeviceStructure(unsigned sizeMiB, unsigned char partNumberIndex,
                                  const std::vector<std::string>& strings) {
  // The formatted area is 0x28 bytes, zero-filled except the fields set below.
  std::string raw(0x28, '\0');  // formatted area of SMBIOS 2.8
  raw[0] = 17;
  raw[1] = 0x28;
  raw[2] = 0x11;  // handle
  // The size is stored little-endian in two bytes: 4096 MiB (0x1000) gives 0x00 at 0x0C and 0x10
  // at 0x0D.
  raw[0x0C] = static_cast<char>(sizeMiB & 0xFF);
  raw[0x0D] = static_cast<char>((sizeMiB >> 8) & 0xFF);
  raw[0x1A] = static_cast<char>(partNumberIndex);
  // Each string gets its own NUL. The set then ends with one more NUL, and an empty set gets two
  // NULs in total, so the structure always ends with a double NUL.
  for (const std::string& text : strings) raw += text + '\0';
  if (strings.empty()) raw += '\0';
  raw += '\0';
  return raw;
}

}  // namespace testing_support
