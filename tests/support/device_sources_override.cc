/*
 * Installs itself as the device identity sources on construction and removes itself on
 * destruction, clearing the identifier cache both times.
 */
#include "support/device_sources_override.h"

namespace testing_support {

DeviceSourcesOverride::DeviceSourcesOverride() {
  ResetDeviceInfoCacheForTesting();
  SetDeviceIdentitySourcesForTesting(this);
}

DeviceSourcesOverride::~DeviceSourcesOverride() {
  SetDeviceIdentitySourcesForTesting(nullptr);
  ResetDeviceInfoCacheForTesting();
}

}  // namespace testing_support
