#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "utils/system/identification.h"

namespace testing_support {

// The random source's signature (getrandom's).
using RandomBytesFunction = ssize_t (*)(void* buffer, size_t length, unsigned int flags);

// The identification sources of a test, installed for the object's lifetime: a private file tree
// read instead of "/", the kernel identity and the interface list pinned (an x86_64 Linux host
// named "testhost" without adapters), and getrandom unless the test gives another random source.
// Everything returns to the system's sources when it goes.
class IdentificationTree : public SystemIdentificationSources {
 public:
  IdentificationTree();
  ~IdentificationTree() override;
  IdentificationTree(const IdentificationTree&) = delete;
  IdentificationTree& operator=(const IdentificationTree&) = delete;

  // Writes `content` to `relative` under the tree, creating the folders on the way.
  void Write(const std::string& relative, const std::string& content) const;
  void MakeFolder(const std::string& relative) const;
  const std::string& path() const { return dir_.path(); }

  // What uname and gethostname report from now on.
  void SetKernel(KernelIdentity kernel);
  // The live interface list from now on.
  void SetNetworkInterfaces(std::vector<NetworkInterfaceInfo> interfaces);
  // The random source from now on; nullptr is getrandom.
  void SetRandomBytes(RandomBytesFunction function);

  static KernelIdentity DefaultKernel();

  std::string Root() override;
  std::optional<KernelIdentity> Kernel() override;
  std::vector<NetworkInterfaceInfo> NetworkInterfaces() override;
  ssize_t RandomBytes(void* buffer, size_t length, unsigned int flags) override;

 private:
  ScopedTempDir dir_;
  // A test may change a source while another thread queries.
  std::mutex mutex_;
  KernelIdentity kernel_;
  std::vector<NetworkInterfaceInfo> interfaces_;
  RandomBytesFunction randomBytes_ = nullptr;
};

// One SMBIOS memory device (type 17) structure of the SMBIOS 2.8 layout: `sizeMiB` in the size
// field (0 marks an empty slot), `partNumberIndex` at its offset, then the string set.
std::string MemoryDeviceStructure(unsigned sizeMiB, unsigned char partNumberIndex,
                                  const std::vector<std::string>& strings);

}  // namespace testing_support
