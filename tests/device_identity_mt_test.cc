/*
 * Checks that two threads calling Services::GetDeviceInfo at once on an empty cache make the
 * sources fill it only once, and that both threads get the same record. A DeviceSourcesOverride
 * subclass counts mainboard reads and stalls inside each one. A file tree supplies the machine,
 * and an atomic flag starts both threads together. Twenty rounds repeat the race.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "services/services.h"
#include "support/device_sources_override.h"
#include "support/identification_fixture.h"

namespace {

// Compares every field the cache fills, one by one, so any field that differs between the two
// threads fails the round.
bool SameRecord(const DeviceInfo& a, const DeviceInfo& b) {
  return a.mainboardId == b.mainboardId && a.cpuId == b.cpuId && a.biosId == b.biosId &&
         a.diskId == b.diskId && a.memoryId == b.memoryId && a.os == b.os &&
         a.coreVer == b.coreVer && a.macAddr == b.macAddr && a.ins == b.ins;
}

// Counts the fills of the cache; the first caller lingers in it so that the other thread arrives
// while it is filling.
class SlowMainboard : public testing_support::DeviceSourcesOverride {
 public:
  int MainboardUuid(std::string& out) override {
    // Atomic because both threads may enter here. The yield loop holds the first filler inside the
    // read so that the second thread arrives while the fill is still going on.
    ++fills;
    for (int i = 0; i < 200; ++i) std::this_thread::yield();
    return DeviceSourcesOverride::MainboardUuid(out);
  }
  std::atomic<int> fills{0};
};

TEST(DeviceInfoCache, TwoThreadsOnAFreshCacheFillItOnce) {
  testing_support::IdentificationTree tree;
  tree.Write("sys/class/dmi/id/product_uuid", "4C4C4544-0042-3510-8052-B4C04F564433\n");
  tree.Write("sys/class/dmi/id/product_serial", "BX52\n");
  tree.Write("sys/block/sda/device/serial", "S3Z\n");
  tree.Write("etc/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
  for (int round = 0; round < 20; ++round) {
    SlowMainboard sources;  // installed with an empty cache

    std::atomic<bool> go{false};
    DeviceInfo first, second;
    // Each thread spins on go, so both reach GetDeviceInfo as close together as the scheduler
    // allows.
    auto call = [&go](DeviceInfo& info) {
      while (!go.load()) std::this_thread::yield();
      Services::GetDeviceInfo(info);
    };
    std::thread a(call, std::ref(first));
    std::thread b(call, std::ref(second));
    go = true;
    a.join();
    b.join();
    EXPECT_EQ(sources.fills.load(), 1) << "round " << round;
    EXPECT_EQ(first.mainboardId, "4C4C4544-0042-3510-8052-B4C04F564433");
    EXPECT_EQ(first.biosId, "BX52");
    EXPECT_EQ(first.os, "Debian GNU/Linux 12 (bookworm)");
    EXPECT_TRUE(SameRecord(first, second)) << "round " << round;
  }
}

}  // namespace
