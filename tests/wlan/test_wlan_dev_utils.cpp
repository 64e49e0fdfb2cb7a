// The device's utility operations: the band MACs of a hardware mode, the
// off-channel limit handlers, the random addresses, the hardware-mode
// transition record, the preferred channel groups and the
// memory-statistics timer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/sim_core.h"
#include "os/cmnos_assert.h"
#include "os/wlan_bits.h"
#include "tests/support/fw_boot.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_pdev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_pdev_api.h"
#include "wlan/device/wlan_dev_api.h"

namespace {

// A PHY serving 5 GHz (band bit 0), 2.4 GHz (bit 1) or both.
wal_phy_cap_entry phy(uint32_t bands) {
  wal_phy_cap_entry e{};
  e.bands = bands;
  e.chainmask_2g[0] = e.chainmask_2g[1] = 3;
  e.chainmask_5g[0] = e.chainmask_5g[1] = 3;
  return e;
}

// A two-MAC device: mode 0 one PHY for both bands, mode 1 PHY 0 5 GHz and
// PHY 1 2.4 GHz, mode 3 empty.
class DevUtils : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&d, 0, sizeof d);
    d.mac_count = 2;
    d.phy_count = 2;
    d.hw_modes[0].phy_bitmap = 0x1;
    wlan_dev_fill_phy_record(d.hw_modes[0].phy[0], phy(0x3), 0, 1, 0);
    d.hw_modes[1].phy_bitmap = 0x3;
    wlan_dev_fill_phy_record(d.hw_modes[1].phy[0], phy(0x1), 1, 1, 0);
    wlan_dev_fill_phy_record(d.hw_modes[1].phy[1], phy(0x2), 1, 2, 1);
    const uint8_t addr[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    memcpy(d.mac_addr, addr, 6);
    memset(d.addr_mask, 0xff, 6);
    g_wlan_dev = &d;
  }
  void TearDown() override { g_wlan_dev = nullptr; }
  static wlan_dev d;
};
wlan_dev DevUtils::d;

TEST_F(DevUtils, BandMacsOfEachHardwareMode) {
  const struct {
    uint32_t mode;
    int32_t mac_2g, mac_5g;
  } cases[] = {{0, 0, 0}, {1, 1, 0}, {3, -1, -1}, {6, -1, -1}};
  for (const auto& c : cases) {
    int32_t m2 = 7, m5 = 7;
    wlan_pdev_get_band_macs_for_hw_mode(&d, c.mode, &m2, &m5);
    EXPECT_EQ(c.mac_2g, m2) << c.mode;
    EXPECT_EQ(c.mac_5g, m5) << c.mode;
  }
  EXPECT_TRUE(wlan_pdev_mac_supports_5g(0));
  EXPECT_FALSE(wlan_pdev_mac_supports_5g(1));
}

TEST_F(DevUtils, PdevOfALowerMacDeviceAndUpVdevsPerMac) {
  wlan_pdev p0{}, p1{};
  d.pdev[0] = &p0, d.pdev[1] = &p1;
  p0.wal = reinterpret_cast<wal_pdev*>(0x1000);
  p1.wal = reinterpret_cast<wal_pdev*>(0x2000);
  EXPECT_EQ(&p1, wlan_pdev_find_by_wal_pdev(reinterpret_cast<wal_pdev*>(0x2000)));
  EXPECT_EQ(nullptr, wlan_pdev_find_by_wal_pdev(reinterpret_cast<wal_pdev*>(0x3000)));
  EXPECT_EQ(nullptr, wlan_pdev_find_by_wal_pdev(nullptr));

  // Vdevs 0 and 2 up on MAC 1, vdev 1 started only, vdev 3 free.
  static wlan_vdev v[4];
  memset(v, 0, sizeof v);
  const uint16_t st[4] = {WLAN_VDEV_ST_UP | WLAN_VDEV_ST_STARTED, WLAN_VDEV_ST_STARTED,
                          WLAN_VDEV_ST_UP | WLAN_VDEV_ST_STARTED, WLAN_VDEV_ST_FREE | WLAN_VDEV_ST_UP};
  for (uint32_t i = 0; i < 4; ++i) {
    v[i].id = (uint8_t)i;
    v[i].mac_id = 1;
    v[i].state_flags = st[i];
    d.vdevs[i] = &v[i];
  }
  d.vdev_count = 4;
  EXPECT_EQ(2u, wlan_vdev_get_active_vdev_count_per_mac(1));
  EXPECT_EQ(0u, wlan_vdev_get_active_vdev_count_per_mac(0));

  // The transition record: header tag 0x207 length 16, a zero word, the old
  // and new modes, the count; then tag 0x12 with {tag 0x19c length 8, pdev
  // id, vdev id} per started vdev in slot order.
  const uint32_t len = wlan_pdev_hw_mode_transition_event_len(&d);
  ASSERT_EQ(24u + 12u * 3u, len);
  std::vector<uint8_t> buf(len);
  EXPECT_EQ(len, wlan_pdev_get_hw_mode_transition_event(&d, buf.data(), len, 0, 1));
  std::vector<uint32_t> w(len / 4);
  for (uint32_t i = 0; i < w.size(); ++i) w[i] = wlan_get_le32(&buf[4 * i]);
  const std::vector<uint32_t> expect = {0x207u << 16 | 16, 0, 0, 1, 3, 0x12u << 16 | 36,
                                        0x19cu << 16 | 8,  2, 0, 0x19cu << 16 | 8, 2, 1,
                                        0x19cu << 16 | 8,  2, 2};
  EXPECT_EQ(expect, w);
  d.vdev_count = 0;
  EXPECT_EQ(20u, wlan_pdev_hw_mode_transition_event_len(&d));
  d.pdev[0] = d.pdev[1] = nullptr;
  memset(d.vdevs, 0, sizeof d.vdevs);
}

// Bits set in the mask come from the base; the first address is locally
// administered and no group address unless the mask keeps those bits; the
// second differs from the device address in exactly two bits (one low, one
// high nibble) of every byte outside the mask, which the filter mask leaves out.
TEST_F(DevUtils, RandomAddressesKeepTheMaskedBits) {
  const uint8_t base[6] = {0x01, 0xaa, 0xbb, 0xcc, 0xdd, 0xee};
  const struct {
    uint8_t mask[6];
  } cases[] = {{{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
               {{0xff, 0xff, 0xff, 0x00, 0x00, 0x00}},
               {{0x03, 0xf0, 0x0f, 0xff, 0x00, 0xff}}};
  for (const auto& c : cases) {
    for (int round = 0; round < 8; ++round) {
      uint8_t a[6], a2[6], fm[6];
      wlan_dev_gen_random_mac(base, c.mask, a, a2, fm);
      for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(base[i] & c.mask[i], a[i] & c.mask[i]) << i;
        EXPECT_EQ(base[i] & c.mask[i], a2[i] & c.mask[i]) << i;
        const uint8_t diff = (uint8_t)((a2[i] ^ d.mac_addr[i]) & ~c.mask[i]);
        EXPECT_EQ((uint8_t)~(a2[i] ^ d.mac_addr[i]), fm[i]) << i;
        if (c.mask[i] == 0) {
          EXPECT_EQ(1, __builtin_popcount(diff & 0x0f)) << i;
          EXPECT_EQ(1, __builtin_popcount(diff & 0xf0)) << i;
        }
      }
      if (!(c.mask[0] & 0x02)) {
        EXPECT_TRUE(a[0] & 0x02);
      }
      // The group bit: the base's when the mask keeps it, else clear.
      EXPECT_EQ((c.mask[0] & 0x01) ? 1 : 0, a[0] & 0x01);
    }
  }
  // The device's address mask narrows the filter mask.
  d.addr_mask[5] = 0x0f;
  const uint8_t zero[6] = {};
  uint8_t a[6], a2[6], fm[6];
  wlan_dev_gen_random_mac(base, zero, a, a2, fm);
  EXPECT_EQ(0, fm[5] & 0xf0);
  for (int i = 0; i < 64; ++i) EXPECT_GT(0x800u, wlan_get_random_11bit());
}

TEST_F(DevUtils, PreferredChannelGroups) {
  wlan_pdev_state& s = g_wlan_pdev_state;
  const wlan_pdev_state saved = s;
  // Group 0: 2412, 2437; group 1 empty; group 2: 5180, 2437; groups 3, 4 empty.
  const uint16_t chans[] = {2412, 2437, 5180, 2437};
  memcpy(s.pcl_chans, chans, sizeof chans);
  const uint8_t first[WLAN_PCL_GROUPS] = {0, 2, 2, 4, 4}, count[WLAN_PCL_GROUPS] = {2, 0, 2, 0, 0};
  memcpy(s.pcl_first, first, sizeof first);
  memcpy(s.pcl_count, count, sizeof count);
  const struct {
    uint32_t mhz, group;
  } groups[] = {{2412, 0}, {2437, 0}, {5180, 2}, {5200, 0}};
  for (const auto& c : groups) EXPECT_EQ(c.group, wlan_pdev_pcl_get_chan_group(&d, c.mhz)) << c.mhz;
  EXPECT_TRUE(wlan_pdev_pcl_is_chan_in_group(&d, 2437, 2));
  EXPECT_FALSE(wlan_pdev_pcl_is_chan_in_group(&d, 5180, 0));
  EXPECT_FALSE(wlan_pdev_pcl_is_chan_in_group(&d, 2412, 5));
  s = saved;
}

class DevUtilsOnThreads : public DevUtils {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test_boot::os_boot());
    sim::fatal_set_test_mode(true);
    DevUtils::SetUp();
  }
  void expect_assert(std::function<void()> body, const char* what) {
    const int before = sim::fatal_count();
    EXPECT_TRUE(test_boot::run_in_thread(std::move(body), "dev_utils"));
    EXPECT_EQ(before + 1, sim::fatal_count()) << what;
    EXPECT_NE(std::string::npos, std::string(cmnos_assert_reason()).find(what)) << cmnos_assert_reason();
  }
};

// At most two (callback, context) pairs: the same pair twice is kept once,
// a third distinct pair is fatal; removal moves the last pair into the gap.
TEST_F(DevUtilsOnThreads, LimitOffchannelHandlers) {
  static std::vector<std::pair<int, uint32_t>> seen;
  seen.clear();
  static int ca = 1, cb = 2, cc = 3;
  auto fn = [](void* ctx, uint32_t bitmap) { seen.push_back({*static_cast<int*>(ctx), bitmap}); };
  EXPECT_TRUE(test_boot::run_in_thread([&] {
    EXPECT_EQ(0, wlan_pdev_register_limit_offchan_notif_handler(&d, fn, &ca));
    EXPECT_EQ(0, wlan_pdev_register_limit_offchan_notif_handler(&d, fn, &ca));
    EXPECT_EQ(1u, d.limit_offchan_notif_count);
    EXPECT_EQ(0, wlan_pdev_register_limit_offchan_notif_handler(&d, fn, &cb));
    d.limit_offchan_bitmap = 0x5;
    wlan_pdev_limit_offchan_notify(&d);
  }, "dev_utils"));
  EXPECT_EQ((std::vector<std::pair<int, uint32_t>>{{1, 5}, {2, 5}}), seen);
  expect_assert([&] { wlan_pdev_register_limit_offchan_notif_handler(&d, fn, &cc); },
                "wlan_pdev_register_limit_offchan_notif_handler");
  seen.clear();
  EXPECT_TRUE(test_boot::run_in_thread([&] {
    EXPECT_EQ(0, wlan_pdev_unregister_limit_offchan_notif_handler(&d, fn, &ca));
    EXPECT_EQ(-1, wlan_pdev_unregister_limit_offchan_notif_handler(&d, fn, &ca));
    wlan_pdev_limit_offchan_notify(&d);
  }, "dev_utils"));
  EXPECT_EQ((std::vector<std::pair<int, uint32_t>>{{2, 5}}), seen);
}

// An expiry counts; one while the host has the device suspended is fatal.
TEST_F(DevUtilsOnThreads, MemoryStatisticsTimer) {
  EXPECT_TRUE(test_boot::run_in_thread([&] {
    memstats_timer_func(&d.memstats_timer, &d);
    memstats_timer_func(&d.memstats_timer, &d);
  }, "dev_utils"));
  EXPECT_EQ(2u, d.memstats_expiries);
  d.memstats_state |= WLAN_MEMSTATS_SUSPENDED;
  expect_assert([&] { memstats_timer_func(&d.memstats_timer, &d); }, "memstats_timer_func");
  EXPECT_EQ(2u, d.memstats_expiries);
}

// The transition record needs room for every started vdev.
TEST_F(DevUtilsOnThreads, TransitionRecordTooSmallIsFatal) {
  uint8_t buf[16];
  expect_assert([&] { wlan_pdev_get_hw_mode_transition_event(&d, buf, sizeof buf, 0, 1); },
                "wlan_pdev_get_hw_mode_transition_event");
}

}  // namespace
