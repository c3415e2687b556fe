#include "support/identification_fixture.h"

#include <filesystem>

namespace testing_support {

IdentificationTree::IdentificationTree() {
  SetIdentificationRootForTesting(dir_.path());
  SetKernelIdentityForTesting(DefaultKernel());
  SetNetworkInterfacesForTesting(std::vector<NetworkInterfaceInfo>{});
}

IdentificationTree::~IdentificationTree() {
  SetIdentificationRootForTesting("");
  SetKernelIdentityForTesting(std::nullopt);
  SetNetworkInterfacesForTesting(std::nullopt);
}

KernelIdentity IdentificationTree::DefaultKernel() {
  return KernelIdentity{"Linux", "6.1.0-18-amd64", "x86_64", std::string("testhost")};
}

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
  std::string raw(0x28, '\0');  // formatted area of SMBIOS 2.8
  raw[0] = 17;
  raw[1] = 0x28;
  raw[2] = 0x11;  // handle
  raw[0x0C] = static_cast<char>(sizeMiB & 0xFF);
  raw[0x0D] = static_cast<char>((sizeMiB >> 8) & 0xFF);
  raw[0x1A] = static_cast<char>(partNumberIndex);
  for (const std::string& text : strings) raw += text + '\0';
  if (strings.empty()) raw += '\0';
  raw += '\0';
  return raw;
}

}  // namespace testing_support
