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
// The channel width by phy mode, halved by the half-rate flag (bit 0) and
// quartered by the quarter-rate flag (bit 1), in MHz and as a code.
TEST_F(DevUtils, ChannelBandwidthByPhyModeAndRateFlags) {
  struct Case {
    uint32_t mode, flags, mhz, code;
  } cases[] = {
      {0, 0, 20, 0}, {5, 0, 20, 0}, {8, 0, 20, 0}, {11, 0, 20, 0},
      {6, 0, 40, 1}, {7, 0, 40, 1}, {9, 0, 40, 1}, {12, 0, 40, 1},
      {10, 0, 80, 2}, {13, 0, 80, 2}, {14, 0, 160, 3}, {15, 0, 160, 3},
      {16, 0, 0, 0}, {0xffffffff, 0, 0, 0},
      {0, 0x1, 10, 6}, {0, 0x2, 5, 5}, {6, 0x1, 20, 0}, {10, 0x2, 20, 0}, {14, 0x1, 80, 2},
  };
  for (const Case& c : cases) {
    wal_channel ch{};
    ch.phy_mode = c.mode;
    ch.flags = (uint16_t)c.flags;
    EXPECT_EQ(c.mhz, wlan_chan_get_bandwidth(&ch, 0)) << c.mode << " flags " << c.flags;
    EXPECT_EQ(c.code, wlan_chan_get_bandwidth(&ch, 1)) << c.mode << " flags " << c.flags;
  }
  EXPECT_EQ(0u, wlan_chan_get_bandwidth(nullptr, 1));
}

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

// The service bitmaps: services 0 to 127 four to a word (bit s mod 4 of
// word s div 4), 128 to 255 and 256 to 369 thirty-two to a word; each
// service sets its one bit and is announced alone, its neighbours not. A
// service above 369 is fatal and sets nothing.
TEST_F(DevUtilsOnThreads, EachServiceSetsItsOneBit) {
  const struct {
    uint32_t service;
    int bitmap;  // 0 low, 1 first extension, 2 second extension
    uint32_t word, bit;
  } cases[] = {{0, 0, 0, 0},     {3, 0, 0, 3},     {4, 0, 1, 0},     {127, 0, 31, 3},  {128, 1, 0, 0},
               {159, 1, 0, 31},  {160, 1, 1, 0},   {255, 1, 3, 31},  {256, 2, 0, 0},   {287, 2, 0, 31},
               {288, 2, 1, 0},   {369, 2, 3, 17}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.service);
    memset(d.svc_low, 0, sizeof d.svc_low);
    memset(d.svc_ext, 0, sizeof d.svc_ext);
    memset(d.svc_ext2, 0, sizeof d.svc_ext2);
    wlan_pdev_register_wmi_service(&d, c.service);
    const uint32_t* maps[] = {d.svc_low, d.svc_ext, d.svc_ext2};
    const size_t words[] = {std::size(d.svc_low), std::size(d.svc_ext), std::size(d.svc_ext2)};
    for (int b = 0; b < 3; ++b)
      for (size_t w = 0; w < words[b]; ++w)
        EXPECT_EQ(b == c.bitmap && w == c.word ? 1u << c.bit : 0u, maps[b][w]) << "bitmap " << b << " word " << w;
    EXPECT_TRUE(wlan_pdev_wmi_service_set(&d, c.service));
    if (c.service > 0) {
      EXPECT_FALSE(wlan_pdev_wmi_service_set(&d, c.service - 1));
    }
    EXPECT_FALSE(wlan_pdev_wmi_service_set(&d, c.service + 1));
  }
  memset(d.svc_ext2, 0, sizeof d.svc_ext2);
  expect_assert([&] { wlan_pdev_register_wmi_service(&d, 370); }, "wlan_pdev_register_wmi_service");
  for (uint32_t w : d.svc_ext2) EXPECT_EQ(0u, w);
  EXPECT_FALSE(wlan_pdev_wmi_service_set(&d, 370));
}

// ---- the PHY record ------------------------------------------------------------------
// A PHY capability entry with a distinct value in every field, and the
// record the device builds from it (mode 4, pdev 2, PHY 1), word by byte
// offset as the record's table gives it.
wal_phy_cap_entry full_entry() {
  wal_phy_cap_entry e{};
  e.rx_ldpc = 1, e.ht_flag13 = 1, e.rx_stbc = 2, e.tx_stbc = 1, e.feature_bits = 0xff, e.ht_flag2 = 1;
  e.chainmask_2g[0] = 0x3, e.chainmask_2g[1] = 0x1, e.chainmask_5g[0] = 0x7, e.chainmask_5g[1] = 0x3;
  e.bands = 3, e.bandwidth = 2, e.cap_value = 0x01234567, e.supported_modes = 0x1f;
  e.max_ampdu_exp = 5, e.max_mpdu_len = 1, e.bfee_sts = 3, e.sounding_dims = 2;
  e.rx_ant_pattern = 1, e.tx_ant_pattern = 1, e.mode_bits_28_31 = 0xa, e.last_word = 0xdeadbeef;
  return e;
}
// HT flags: bit 0 always, bit 1 feature bit 4, bit 2 field 6 = 1, bit 3
// transmit STBC, bits 4-5 receive STBC (2), bit 11 feature bit 5, bit 12
// receive LDPC, bit 13 the flag of field 2.
constexpr uint32_t kHt = 1u | 1u << 1 | 1u << 2 | 1u << 3 | 2u << 4 | 1u << 11 | 1u << 12 | 1u << 13;
// VHT: bits 0-1 MPDU length code (1), bit 4 LDPC, bit 7 transmit STBC, bits
// 8-9 receive STBC (2), bits 11, 12, 19, 20 feature bits 0-3, bits 13-15
// beamformee STS (3), 16-18 sounding dimensions (2), 23-25 A-MPDU exponent
// (5), bits 28 and 29 the antenna-pattern flags.
constexpr uint32_t kVhtFb = 1u << 11 | 1u << 12 | 1u << 19 | 1u << 20;
constexpr uint32_t kVht = 1u | 1u << 4 | 1u << 7 | 2u << 8 | kVhtFb | 3u << 13 | 2u << 16 | 5u << 23 | 1u << 28 |
                          1u << 29;
// 5 GHz adds bit 5 (feature bit 6) and bit 6 (feature bit 7); bit 2 and 3
// come with bandwidth values 3 and 4.
constexpr uint32_t kVht5 = kVht | 1u << 5 | 1u << 6;
// MCS maps for 1, 2 and 8 streams: two bits per stream, 2 up to n, else 3.
constexpr uint32_t kMcs1 = 0xfffe, kMcs2 = 0xfffa, kMcs8 = 0xaaaa;

std::vector<std::pair<uint32_t, uint32_t>> full_record() {
  return {{4, 4},          {8, 2},           {12, 1},      {16, 0xa000001f}, {20, 3},     {24, 0x01234567},
          {28, 1},         {32, kHt},        {36, kVht},   {40, kMcs1},      {52, 0x3},   {56, 0x1},
          {60, 2},         {64, kHt},        {68, kVht5},  {72, kMcs2},      {84, 0x7},   {88, 0x3},
          {196, 0xdeadbeef}, {200, 3}};
}

struct PhyRecordCase {
  const char* what;
  void (*edit)(wal_phy_cap_entry&);
  std::vector<std::pair<uint32_t, uint32_t>> changed;  // offset, value; the rest as the full record
};
void PrintTo(const PhyRecordCase& c, std::ostream* os) { *os << c.what; }

const PhyRecordCase kPhyRecordCases[] = {
    {"FullEntry", [](wal_phy_cap_entry&) {}, {}},
    // The bandwidth value counts from 1 to 4; 0 and 5 give code 0 in both bands.
    {"Bandwidth0", [](wal_phy_cap_entry& e) { e.bandwidth = 0; }, {{28, 0}, {60, 0}}},
    {"Bandwidth1", [](wal_phy_cap_entry& e) { e.bandwidth = 1; }, {{60, 1}}},
    {"Bandwidth3", [](wal_phy_cap_entry& e) { e.bandwidth = 3; }, {{60, 3}, {68, kVht5 | 1u << 2}}},
    {"Bandwidth4", [](wal_phy_cap_entry& e) { e.bandwidth = 4; }, {{60, 4}, {68, kVht5 | 1u << 3}}},
    {"Bandwidth5", [](wal_phy_cap_entry& e) { e.bandwidth = 5; }, {{28, 0}, {60, 0}}},
    // Receive STBC: the HT bits take 1 to 3 only; the VHT bits its low two bits.
    {"RxStbc0", [](wal_phy_cap_entry& e) { e.rx_stbc = 0; },
     {{32, kHt & ~(3u << 4)}, {64, kHt & ~(3u << 4)}, {36, kVht & ~(3u << 8)}, {68, kVht5 & ~(3u << 8)}}},
    {"RxStbc1", [](wal_phy_cap_entry& e) { e.rx_stbc = 1; },
     {{32, (kHt & ~(3u << 4)) | 1u << 4}, {64, (kHt & ~(3u << 4)) | 1u << 4},
      {36, (kVht & ~(3u << 8)) | 1u << 8}, {68, (kVht5 & ~(3u << 8)) | 1u << 8}}},
    {"RxStbc3", [](wal_phy_cap_entry& e) { e.rx_stbc = 3; },
     {{32, kHt | 3u << 4}, {64, kHt | 3u << 4}, {36, kVht | 3u << 8}, {68, kVht5 | 3u << 8}}},
    {"RxStbc4", [](wal_phy_cap_entry& e) { e.rx_stbc = 4; },
     {{32, kHt & ~(3u << 4)}, {64, kHt & ~(3u << 4)}, {36, kVht & ~(3u << 8)}, {68, kVht5 & ~(3u << 8)}}},
    // Field 6 sets HT bit 2 only when it is 1.
    {"HtFlag2Is0", [](wal_phy_cap_entry& e) { e.ht_flag2 = 0; }, {{32, kHt & ~(1u << 2)}, {64, kHt & ~(1u << 2)}}},
    {"HtFlag2Is2", [](wal_phy_cap_entry& e) { e.ht_flag2 = 2; }, {{32, kHt & ~(1u << 2)}, {64, kHt & ~(1u << 2)}}},
    // One flag at a time.
    {"NoRxLdpc", [](wal_phy_cap_entry& e) { e.rx_ldpc = 0; },
     {{32, kHt & ~(1u << 12)}, {64, kHt & ~(1u << 12)}, {36, kVht & ~(1u << 4)}, {68, kVht5 & ~(1u << 4)}}},
    {"NoTxStbc", [](wal_phy_cap_entry& e) { e.tx_stbc = 0; },
     {{32, kHt & ~(1u << 3)}, {64, kHt & ~(1u << 3)}, {36, kVht & ~(1u << 7)}, {68, kVht5 & ~(1u << 7)}}},
    {"NoHtFlag13", [](wal_phy_cap_entry& e) { e.ht_flag13 = 0; }, {{32, kHt & ~(1u << 13)}, {64, kHt & ~(1u << 13)}}},
    {"NoRxAntennaPattern", [](wal_phy_cap_entry& e) { e.rx_ant_pattern = 0; },
     {{36, kVht & ~(1u << 28)}, {68, kVht5 & ~(1u << 28)}}},
    {"NoTxAntennaPattern", [](wal_phy_cap_entry& e) { e.tx_ant_pattern = 0; },
     {{36, kVht & ~(1u << 29)}, {68, kVht5 & ~(1u << 29)}}},
    // Each feature bit alone: bits 0-3 VHT 11, 12, 19, 20; 4-5 HT 1 and 11; 6-7 5 GHz VHT 5 and 6.
    {"FeatureBit0", [](wal_phy_cap_entry& e) { e.feature_bits = 0x01; },
     {{32, kHt & ~0x802u}, {64, kHt & ~0x802u}, {36, (kVht & ~kVhtFb) | 1u << 11}, {68, (kVht & ~kVhtFb) | 1u << 11}}},
    {"FeatureBit1", [](wal_phy_cap_entry& e) { e.feature_bits = 0x02; },
     {{32, kHt & ~0x802u}, {64, kHt & ~0x802u}, {36, (kVht & ~kVhtFb) | 1u << 12}, {68, (kVht & ~kVhtFb) | 1u << 12}}},
    {"FeatureBit2", [](wal_phy_cap_entry& e) { e.feature_bits = 0x04; },
     {{32, kHt & ~0x802u}, {64, kHt & ~0x802u}, {36, (kVht & ~kVhtFb) | 1u << 19}, {68, (kVht & ~kVhtFb) | 1u << 19}}},
    {"FeatureBit3", [](wal_phy_cap_entry& e) { e.feature_bits = 0x08; },
     {{32, kHt & ~0x802u}, {64, kHt & ~0x802u}, {36, (kVht & ~kVhtFb) | 1u << 20}, {68, (kVht & ~kVhtFb) | 1u << 20}}},
    {"FeatureBit4", [](wal_phy_cap_entry& e) { e.feature_bits = 0x10; },
     {{32, kHt & ~(1u << 11)}, {64, kHt & ~(1u << 11)}, {36, kVht & ~kVhtFb}, {68, kVht & ~kVhtFb}}},
    {"FeatureBit5", [](wal_phy_cap_entry& e) { e.feature_bits = 0x20; },
     {{32, kHt & ~(1u << 1)}, {64, kHt & ~(1u << 1)}, {36, kVht & ~kVhtFb}, {68, kVht & ~kVhtFb}}},
    {"FeatureBit6", [](wal_phy_cap_entry& e) { e.feature_bits = 0x40; },
     {{32, kHt & ~0x802u}, {64, kHt & ~0x802u}, {36, kVht & ~kVhtFb}, {68, (kVht & ~kVhtFb) | 1u << 5}}},
    {"FeatureBit7", [](wal_phy_cap_entry& e) { e.feature_bits = 0x80; },
     {{32, kHt & ~0x802u}, {64, kHt & ~0x802u}, {36, kVht & ~kVhtFb}, {68, (kVht & ~kVhtFb) | 1u << 6}}},
    // Values wider than their bits keep to them.
    {"WideFields", [](wal_phy_cap_entry& e) {
       e.max_mpdu_len = 0x7, e.bfee_sts = 0xf, e.sounding_dims = 0xf, e.max_ampdu_exp = 0xf;
       e.supported_modes = 0xff, e.mode_bits_28_31 = 0x1f; },
     {{16, 0xf000001f}, {36, kVht | 3u | 7u << 13 | 7u << 16 | 7u << 23},
      {68, kVht5 | 3u | 7u << 13 | 7u << 16 | 7u << 23}}},
    // Without HT or VHT support their words are 0 (5 GHz keeps its own bits).
    {"NoHt", [](wal_phy_cap_entry& e) { e.supported_modes = 0x17; }, {{16, 0xa0000017}, {32, 0}, {64, 0}}},
    {"NoVht", [](wal_phy_cap_entry& e) { e.supported_modes = 0x0f; },
     {{16, 0xa000000f}, {36, 0}, {68, 1u << 5 | 1u << 6}}},
    // The bands swap their bits.
    {"Only5GHz", [](wal_phy_cap_entry& e) { e.bands = 1; }, {{20, 2}}},
    {"Only24GHz", [](wal_phy_cap_entry& e) { e.bands = 2; }, {{20, 1}}},
    // Streams are the second mask's bits, eight at most.
    {"EightStreams", [](wal_phy_cap_entry& e) { e.chainmask_2g[1] = 0xff, e.chainmask_5g[1] = 0x1ff; },
     {{40, kMcs8}, {56, 0xff}, {72, kMcs8}, {88, 0x1ff}}},
    // Either mask of a band at 0 clears that band's four words, not the masks.
    {"No24GHzFirstMask", [](wal_phy_cap_entry& e) { e.chainmask_2g[0] = 0; },
     {{28, 0}, {32, 0}, {36, 0}, {40, 0}, {52, 0}}},
    {"No24GHzSecondMask", [](wal_phy_cap_entry& e) { e.chainmask_2g[1] = 0; },
     {{28, 0}, {32, 0}, {36, 0}, {40, 0}, {56, 0}}},
    {"No5GHzFirstMask", [](wal_phy_cap_entry& e) { e.chainmask_5g[0] = 0; },
     {{60, 0}, {64, 0}, {68, 0}, {72, 0}, {84, 0}}},
    {"No5GHzSecondMask", [](wal_phy_cap_entry& e) { e.chainmask_5g[1] = 0; },
     {{60, 0}, {64, 0}, {68, 0}, {72, 0}, {88, 0}}},
};

class PhyRecord : public ::testing::TestWithParam<PhyRecordCase> {};

TEST_P(PhyRecord, EachFieldGoesToItsWord) {
  const PhyRecordCase& c = GetParam();
  wal_phy_cap_entry e = full_entry();
  c.edit(e);
  uint8_t rec[WLAN_PHY_RECORD_BYTES];
  memset(rec, 0x5a, sizeof rec);
  wlan_dev_fill_phy_record(rec, e, 4, 2, 1);
  std::vector<uint32_t> want(WLAN_PHY_RECORD_BYTES / 4, 0);
  for (auto [off, v] : full_record()) want[off / 4] = v;
  for (auto [off, v] : c.changed) want[off / 4] = v;
  for (uint32_t off = 0; off < WLAN_PHY_RECORD_BYTES; off += 4)
    EXPECT_EQ(want[off / 4], wlan_get_le32(rec + off)) << "offset " << off;
}
INSTANTIATE_TEST_SUITE_P(Entries, PhyRecord, ::testing::ValuesIn(kPhyRecordCases),
                         [](const ::testing::TestParamInfo<PhyRecordCase>& i) { return std::string(i.param.what); });

}  // namespace
