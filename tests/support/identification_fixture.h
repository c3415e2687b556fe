#pragma once

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "utils/system/identification.h"

namespace testing_support {

// A private file tree that the identification sources read instead of "/", with the kernel
// identity and the interface list pinned (an x86_64 Linux host named "testhost" without
// adapters). Everything returns to the live sources when it goes.
class IdentificationTree {
 public:
  IdentificationTree();
  ~IdentificationTree();
  IdentificationTree(const IdentificationTree&) = delete;
  IdentificationTree& operator=(const IdentificationTree&) = delete;

  // Writes `content` to `relative` under the tree, creating the folders on the way.
  void Write(const std::string& relative, const std::string& content) const;
  void MakeFolder(const std::string& relative) const;
  const std::string& path() const { return dir_.path(); }

  static KernelIdentity DefaultKernel();

 private:
  ScopedTempDir dir_;
};

// One SMBIOS memory device (type 17) structure of the SMBIOS 2.8 layout: `sizeMiB` in the size
// field (0 marks an empty slot), `partNumberIndex` at its offset, then the string set.
std::string MemoryDeviceStructure(unsigned sizeMiB, unsigned char partNumberIndex,
                                  const std::vector<std::string>& strings);

}  // namespace testing_support
