// The per-vdev notification list: registration refuses a duplicate pair,
// removal reports an absent one, and delivery reaches every handler in
// order even when a handler removes its own entry (or the last one) while
// it runs; freed entries go back to the device's pool.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tests/support/fw_boot.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {

struct Seen {
  std::vector<int> order;
  wlan_vdev_notif_handler remove_self = nullptr;  // handler that unregisters itself when called
};
Seen g_seen;

template <int N>
void handler(wlan_vdev* v, wlan_vdev_event* ev, void* ctx) {
  g_seen.order.push_back(N * 100 + (int)(intptr_t)ctx + (int)ev->code * 1000);
  if (g_seen.remove_self == &handler<N>) {
    EXPECT_EQ(0, wlan_vdev_unregister_notif_handler(v, &handler<N>, ctx));
  }
}

class VdevNotif : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    test_boot::arenas_setup();
    dev = std::make_unique<wlan_dev>();
    std::memset(dev.get(), 0, sizeof *dev);
    dev->vdev_count = 1;
    ASSERT_EQ(0, wlan_vdev_slots_init(dev.get()));
    v = dev->vdevs[0];
    ASSERT_NE(v, nullptr);
    g_seen = {};
  }
  std::vector<int> deliver(uint32_t code) {
    g_seen.order.clear();
    wlan_vdev_event ev{code, 0, 0};
    wlan_vdev_deliver_notif(v, &ev);
    return g_seen.order;
  }
  std::unique_ptr<wlan_dev> dev;
  wlan_vdev* v = nullptr;
};

void* ctx(int n) { return (void*)(intptr_t)n; }

TEST_F(VdevNotif, RegisterRefusesADuplicatePairAndUnregisterAnAbsentOne) {
  EXPECT_EQ(WLAN_VDEV_NOTIF_OK, wlan_vdev_register_notif_handler(v, &handler<1>, ctx(1)));
  EXPECT_EQ(11, wlan_vdev_register_notif_handler(v, &handler<1>, ctx(1))) << "the same pair again";
  // The same handler with another context, and another handler with the same one, are new pairs.
  EXPECT_EQ(WLAN_VDEV_NOTIF_OK, wlan_vdev_register_notif_handler(v, &handler<1>, ctx(2)));
  EXPECT_EQ(WLAN_VDEV_NOTIF_OK, wlan_vdev_register_notif_handler(v, &handler<2>, ctx(1)));
  EXPECT_EQ((std::vector<int>{101, 102, 201}), deliver(0));  // the duplicate added nothing

  EXPECT_EQ(10, wlan_vdev_unregister_notif_handler(v, &handler<2>, ctx(2))) << "a pair never registered";
  EXPECT_EQ(WLAN_VDEV_NOTIF_OK, wlan_vdev_unregister_notif_handler(v, &handler<1>, ctx(2)));
  EXPECT_EQ(WLAN_VDEV_NOTIF_ABSENT, wlan_vdev_unregister_notif_handler(v, &handler<1>, ctx(2)));
  EXPECT_EQ((std::vector<int>{1101, 1201}), deliver(1));
  // Removing the last entry keeps the tail: a new entry lands at the end.
  EXPECT_EQ(WLAN_VDEV_NOTIF_OK, wlan_vdev_unregister_notif_handler(v, &handler<2>, ctx(1)));
  EXPECT_EQ(WLAN_VDEV_NOTIF_OK, wlan_vdev_register_notif_handler(v, &handler<3>, ctx(1)));
  EXPECT_EQ((std::vector<int>{2101, 2301}), deliver(2));
  // Emptied again, an unregister finds nothing.
  EXPECT_EQ(0, wlan_vdev_unregister_notif_handler(v, &handler<1>, ctx(1)));
  EXPECT_EQ(0, wlan_vdev_unregister_notif_handler(v, &handler<3>, ctx(1)));
  EXPECT_EQ(10, wlan_vdev_unregister_notif_handler(v, &handler<3>, ctx(1))) << "an empty list";
  EXPECT_TRUE(deliver(3).empty());
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(VdevNotif, DeliverySurvivesAHandlerRemovingItself) {
  for (int n : {1, 2, 3}) ASSERT_EQ(0, wlan_vdev_register_notif_handler(v, &handler<1>, ctx(n)));
  ASSERT_EQ(0, wlan_vdev_register_notif_handler(v, &handler<2>, ctx(0)));
  // handler<1> leaves on its first call for each of its three entries,
  // the middle ones and the head among them; handler<2> stays.
  g_seen.remove_self = &handler<1>;
  EXPECT_EQ((std::vector<int>{101, 102, 103, 200}), deliver(0));
  EXPECT_EQ((std::vector<int>{200}), deliver(0));
  // The last entry removing itself leaves an empty list that takes new entries.
  g_seen.remove_self = &handler<2>;
  EXPECT_EQ((std::vector<int>{200}), deliver(0));
  EXPECT_TRUE(deliver(0).empty());
  g_seen.remove_self = nullptr;
  EXPECT_EQ(0, wlan_vdev_register_notif_handler(v, &handler<3>, ctx(4)));
  EXPECT_EQ((std::vector<int>{304}), deliver(0));
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(VdevNotif, RemovedEntriesReturnToThePool) {
  // 40 entries per vdev: far more register-remove cycles than that keep working.
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(0, wlan_vdev_register_notif_handler(v, &handler<1>, ctx(i)));
    ASSERT_EQ(0, wlan_vdev_unregister_notif_handler(v, &handler<1>, ctx(i)));
  }
  for (int i = 0; i < 40; ++i) ASSERT_EQ(0, wlan_vdev_register_notif_handler(v, &handler<1>, ctx(i)));
  EXPECT_EQ(40u, deliver(0).size());
  EXPECT_EQ(0, sim::fatal_count());
}

}  // namespace
