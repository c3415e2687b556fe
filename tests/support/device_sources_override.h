#pragma once

#include "services/device_identity.h"

namespace testing_support {

// The system's device identity sources, installed for the object's lifetime; a test derives
// from it and overrides the getters it controls. The identifier cache is emptied when it is
// installed and again when it goes, so no record gathered from other sources is seen through it
// or outlives it. Install before any thread asks for the record.
class DeviceSourcesOverride : public SystemDeviceIdentitySources {
 public:
  DeviceSourcesOverride();
  ~DeviceSourcesOverride() override;
  DeviceSourcesOverride(const DeviceSourcesOverride&) = delete;
  DeviceSourcesOverride& operator=(const DeviceSourcesOverride&) = delete;
};

}  // namespace testing_support
