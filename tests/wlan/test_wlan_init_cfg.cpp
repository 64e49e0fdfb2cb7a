// The resource-configuration check of WMI init: the derived vdev count, peer
// rows and table size, the bounds of every host count that sizes a pool or
// a table, the hardware mode and the band-to-MAC entries. The device is a
// two-MAC one built by hand: mode 0 one PHY on both bands (pdev 1), mode 1
// two PHYs (pdev 1 on 2.4 GHz, pdev 2 on 5 GHz), mode 2 no PHY.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "hostif/wmi/wmi_wire.h"
#include "wal/core/obj/wal_soc.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/wlan_init_cfg.h"
#include "wlan/device/wlan_dev_api.h"

namespace {

constexpr uint32_t kBands5g = 0x1, kBands2g = 0x2;  // of the capability entry

std::unique_ptr<wlan_dev> two_mac_device() {
  auto d = std::make_unique<wlan_dev>();
  std::memset(d.get(), 0, sizeof *d);
  d->mac_count = 2;
  d->phy_count = 2;
  wal_phy_cap_entry both{}, low{}, high{};
  both.bands = kBands5g | kBands2g;
  low.bands = kBands2g;
  high.bands = kBands5g;
  d->hw_modes[0].phy_bitmap = 0x1;
  wlan_dev_fill_phy_record(d->hw_modes[0].phy[0], both, 0, 1, 0);
  d->hw_modes[1].phy_bitmap = 0x3;
  wlan_dev_fill_phy_record(d->hw_modes[1].phy[0], low, 1, 1, 0);
  wlan_dev_fill_phy_record(d->hw_modes[1].phy[1], high, 1, 2, 1);
  return d;
}

// The command as the checker leaves it: entry 1 the resource configuration
// (word 0 its TLV header, padded to 328 bytes), entry 3 the hardware mode,
// entry 4 the band-to-MAC array.
struct InitCmd {
  std::vector<uint8_t> cfg = std::vector<uint8_t>(WMITLV_RES_CFG_BYTES);
  std::vector<uint8_t> hw_mode = std::vector<uint8_t>(12);
  std::vector<uint8_t> b2m;
  bool send_hw_mode = false;
  wmitlv_array_entry tlvs[WMITLV_MAX_TLVS] = {};

  void set(uint32_t off, uint32_t v) { std::memcpy(cfg.data() + off, &v, 4); }
  void mode(uint32_t m) {
    send_hw_mode = true;
    std::memcpy(hw_mode.data() + 8, &m, 4);
  }
  void band(uint32_t pdev, uint32_t lo, uint32_t hi) {
    const uint32_t e[4] = {0, pdev, lo, hi};
    b2m.insert(b2m.end(), reinterpret_cast<const uint8_t*>(e), reinterpret_cast<const uint8_t*>(e) + 16);
  }
  const void* array() {
    tlvs[1] = {cfg.data(), 1, 1};
    if (send_hw_mode) tlvs[3] = {hw_mode.data(), 1, 0};
    if (!b2m.empty()) tlvs[4] = {b2m.data(), (uint32_t)(b2m.size() / 16), 0};
    return tlvs;
  }
};

struct Case {
  const char* what;
  std::vector<std::pair<uint32_t, uint32_t>> words;  // offset, value
  uint32_t status;
  uint32_t vdevs = 0, peer_rows = 0, table_size = 0;  // checked when the status is 0
};

class InitCfg : public ::testing::TestWithParam<Case> {};

TEST_P(InitCfg, DerivesOrRefuses) {
  const Case& c = GetParam();
  auto d = two_mac_device();
  InitCmd cmd;
  for (auto [off, v] : c.words) cmd.set(off, v);
  wlan_init_request r;
  ASSERT_EQ(c.status, wlan_init_parse(cmd.array(), d.get(), &r)) << c.what;
  if (c.status != WLAN_INIT_OK) return;
  EXPECT_EQ(c.vdevs, r.vdevs);
  EXPECT_EQ(c.peer_rows, r.peer_rows);
  EXPECT_EQ(r.vdevs * 2, r.self_peers);  // one self peer per vdev and MAC
  EXPECT_EQ(c.table_size, r.table_size);
  EXPECT_EQ(-1, r.hw_mode);
}

// Vdevs at 0x04 (one more unless bit 0 of 0x114), peers at 0x08, the table
// hint at 0x5c: a power of two above twice (hint + peer rows), at most 1024.
INSTANTIATE_TEST_SUITE_P(
    Limits, InitCfg,
    ::testing::Values(
        Case{"zero vdevs: the extra one", {}, WLAN_INIT_OK, 1, 2, 8},
        Case{"zero vdevs without the extra one", {{0x114, 1}}, WLAN_INIT_BAD_VDEVS},
        Case{"one vdev without the extra one", {{0x04, 1}, {0x114, 1}}, WLAN_INIT_OK, 1, 2, 8},
        Case{"15 vdevs and the extra one", {{0x04, 15}}, WLAN_INIT_OK, 16, 32, 128},
        Case{"16 vdevs and the extra one", {{0x04, 16}}, WLAN_INIT_BAD_VDEVS},
        Case{"16 vdevs without the extra one", {{0x04, 16}, {0x114, 1}}, WLAN_INIT_OK, 16, 32, 128},
        Case{"17 vdevs", {{0x04, 17}, {0x114, 1}}, WLAN_INIT_BAD_VDEVS},
        Case{"vdev count wrapping", {{0x04, 0xffffffff}}, WLAN_INIT_BAD_VDEVS},
        Case{"peer rows at 255", {{0x04, 1}, {0x08, 251}}, WLAN_INIT_OK, 2, 255, 512},
        Case{"peer rows at 256", {{0x04, 1}, {0x08, 252}}, WLAN_INIT_BAD_PEERS},
        Case{"host peers wrapping", {{0x08, 0xfffffffe}}, WLAN_INIT_BAD_PEERS},
        Case{"table hint", {{0x04, 1}, {0x08, 10}, {0x5c, 20}}, WLAN_INIT_OK, 2, 14, 128},
        Case{"32 peers, 4 vdevs on 2 MACs", {{0x04, 3}, {0x08, 32}}, WLAN_INIT_OK, 4, 40, 128},
        Case{"twice the rows just below a power of two", {{0x04, 1}, {0x08, 27}}, WLAN_INIT_OK, 2, 31, 64},
        Case{"twice the rows at a power of two", {{0x04, 1}, {0x08, 28}}, WLAN_INIT_OK, 2, 32, 128},
        Case{"twice the rows just above a power of two", {{0x04, 1}, {0x08, 29}}, WLAN_INIT_OK, 2, 33, 128},
        Case{"hint and rows just below 512", {{0x04, 1}, {0x08, 10}, {0x5c, 241}}, WLAN_INIT_OK, 2, 14, 512},
        Case{"hint and rows at 512", {{0x04, 1}, {0x08, 10}, {0x5c, 242}}, WLAN_INIT_OK, 2, 14, 1024},
        Case{"hint and rows at 1024", {{0x04, 1}, {0x08, 10}, {0x5c, 498}}, WLAN_INIT_OK, 2, 14, 1024},
        Case{"hint one below the cap", {{0x5c, 1023}}, WLAN_INIT_OK, 1, 2, 1024},
        Case{"14 vdevs and the extra one", {{0x04, 14}}, WLAN_INIT_OK, 15, 30, 64},
        Case{"peer rows at 254", {{0x04, 1}, {0x08, 250}}, WLAN_INIT_OK, 2, 254, 512},
        Case{"group-key offload at 16", {{0x70, 16}}, WLAN_INIT_OK, 1, 2, 8},
        Case{"TDLS peers at 32", {{0x7c, 32}}, WLAN_INIT_OK, 1, 2, 8},
        Case{"TDLS records at 16", {{0x80, 16}}, WLAN_INIT_OK, 1, 2, 8},
        Case{"beacon offload at 16", {{0x84, 16}}, WLAN_INIT_OK, 1, 2, 8},
        Case{"slot entries at 64", {{0x88, 64}}, WLAN_INIT_OK, 1, 2, 8},
        Case{"per-vdev pools at 16", {{0xfc, 16}}, WLAN_INIT_OK, 1, 2, 8},
        Case{"table hint at the cap", {{0x5c, 1024}}, WLAN_INIT_OK, 1, 2, 1024},
        Case{"table hint past the cap", {{0x5c, 0xffffffff}}, WLAN_INIT_OK, 1, 2, 1024},
        Case{"beacon-miss offload at 16", {{0x40, 16}}, WLAN_INIT_OK, 1, 2, 8},
        Case{"beacon-miss offload at 17", {{0x40, 17}}, WLAN_INIT_BAD_POOL},
        Case{"group-key offload at 17", {{0x70, 17}}, WLAN_INIT_BAD_POOL},
        Case{"TDLS peers at 33", {{0x7c, 33}}, WLAN_INIT_BAD_POOL},
        Case{"TDLS records at 17", {{0x80, 17}}, WLAN_INIT_BAD_POOL},
        Case{"beacon offload at 17", {{0x84, 17}}, WLAN_INIT_BAD_POOL},
        Case{"slot entries at 65", {{0x88, 65}}, WLAN_INIT_BAD_POOL},
        Case{"per-vdev pools at 17", {{0xfc, 17}}, WLAN_INIT_BAD_POOL},
        Case{"per-vdev pools at 0xffffffff", {{0xfc, 0xffffffff}}, WLAN_INIT_BAD_POOL}),
    [](const ::testing::TestParamInfo<Case>& i) { return "Case" + std::to_string(i.index); });

TEST(InitCfgDerive, PoolBoundsAtTheirLimitPassAndOneAboveIsRefused) {
  for (uint32_t i = 0; i < wlan_init_cfg_limit_count; ++i) {
    wlan_init_request r{};
    r.words[wlan_init_cfg_limits[i].offset / 4] = wlan_init_cfg_limits[i].max;
    EXPECT_EQ(WLAN_INIT_OK, wlan_init_derive(&r, 2)) << std::hex << wlan_init_cfg_limits[i].offset;
    r.words[wlan_init_cfg_limits[i].offset / 4] = wlan_init_cfg_limits[i].max + 1;
    EXPECT_EQ(WLAN_INIT_BAD_POOL, wlan_init_derive(&r, 2)) << std::hex << wlan_init_cfg_limits[i].offset;
  }
}

TEST(InitCfgDerive, OffloadVdevsKeepaliveAndDeviceFlags) {
  wlan_init_request r{};
  r.words[0x04 / 4] = 3;
  r.words[0x90 / 4] = 9;                    // keep-alive slots, capped at 6
  r.words[0xd8 / 4] = 1;                    // flag 0
  r.words[0xb0 / 4] = 1u << 9 | 1u << 20;   // flags 1 and 6
  r.words[0x114 / 4] = 1u | 1u << 5;        // no extra vdev (flag 7), flag 8
  ASSERT_EQ(WLAN_INIT_OK, wlan_init_derive(&r, 1));
  EXPECT_EQ(3u, r.vdevs);
  EXPECT_EQ(3u, r.offload_vdevs);           // 0xfc zero: one per vdev
  EXPECT_EQ(6u, r.keepalive_slots);
  EXPECT_EQ(1u << 0 | 1u << 1 | 1u << 6 | 1u << 7 | 1u << 8, r.dev_flags);
  r.words[0xfc / 4] = 5;
  ASSERT_EQ(WLAN_INIT_OK, wlan_init_derive(&r, 1));
  EXPECT_EQ(5u, r.offload_vdevs);
}

// Each feature bit of 0xb0 gives its own device flag; the keep-alive slot
// count is lowered to 6.
TEST(InitCfgDerive, EachFeatureBitAndTheKeepaliveCap) {
  const struct {
    uint32_t feature_bit, flag;
  } bits[] = {{9, 1}, {10, 2}, {12, 3}, {14, 4}, {19, 5}, {20, 6}};
  for (const auto& b : bits) {
    wlan_init_request r{};
    r.words[0xb0 / 4] = 1u << b.feature_bit;
    ASSERT_EQ(WLAN_INIT_OK, wlan_init_derive(&r, 1));
    EXPECT_EQ(1u << b.flag, r.dev_flags) << "feature bit " << b.feature_bit;
  }
  // Neighbouring bits give no flag.
  for (uint32_t bit : {8u, 11u, 13u, 15u, 18u, 21u, 27u}) {
    wlan_init_request r{};
    r.words[0xb0 / 4] = 1u << bit;
    ASSERT_EQ(WLAN_INIT_OK, wlan_init_derive(&r, 1));
    EXPECT_EQ(0u, r.dev_flags) << "feature bit " << bit;
  }
  {
    wlan_init_request r{};
    r.words[0x114 / 4] = 1u << 5;
    r.words[0x04 / 4] = 2;
    ASSERT_EQ(WLAN_INIT_OK, wlan_init_derive(&r, 1));
    EXPECT_EQ(1u << 8, r.dev_flags) << "option bit 5 alone";
    EXPECT_EQ(3u, r.vdevs);
  }
  const struct {
    uint32_t sent, kept;
  } slots[] = {{0, 0}, {5, 5}, {6, 6}, {7, 6}, {0xffffffff, 6}};
  for (const auto& k : slots) {
    wlan_init_request r{};
    r.words[0x90 / 4] = k.sent;
    ASSERT_EQ(WLAN_INIT_OK, wlan_init_derive(&r, 1));
    EXPECT_EQ(k.kept, r.keepalive_slots) << k.sent;
  }
}

// What the copy into the device derives: the per-peer totals, the counts
// by vdev and peer, the count limited to 2 (0 counts as 1), the mode word's
// byte and its zero flag, feature bit 27 and the first MAC's two values.
TEST(InitCfgApply, DerivedValuesInTheDevice) {
  const struct {
    uint32_t c128, kept128;
    uint32_t mode;
    uint8_t mode_byte, zero_flag;
    uint32_t features;
    uint8_t byte27;
  } cases[] = {
      {0, 1, 0, 0, 1, 1u << 27, 1}, {1, 1, 0x1234, 0x34, 0, 0, 0}, {2, 2, 0x100, 0, 0, 1u << 26, 0},
      {3, 2, 1, 1, 0, 1u << 28, 0},
  };
  for (const auto& c : cases) {
    auto d = two_mac_device();
    wlan_pdev first{};
    d->pdev[0] = &first;
    wlan_init_request r{};
    r.words[0x04 / 4] = 3;        // 4 device vdevs
    r.words[0x08 / 4] = 20;       // 28 peer rows on 2 MACs
    r.words[0x14 / 4] = 3;
    r.words[0x18 / 4] = 7;
    r.words[0x38 / 4] = c.mode;
    r.words[0x60 / 4] = 0x6060;
    r.words[0x64 / 4] = 0x6464;
    r.words[0xb0 / 4] = c.features;
    r.words[0x128 / 4] = c.c128;
    ASSERT_EQ(WLAN_INIT_OK, wlan_init_derive(&r, 2));
    wlan_init_apply(d.get(), &r);
    EXPECT_EQ(3u, d->cfg.host_vdevs);
    EXPECT_EQ(20u, d->cfg.host_peers);
    EXPECT_EQ(4u, d->vdev_count);
    EXPECT_EQ(28u, d->peer_rows);
    EXPECT_EQ(8u, d->self_peers);
    EXPECT_EQ(3u * (28 + 4), d->cfg.ast_per_peer_total);
    EXPECT_EQ(7u + 2 * 4 * 2, d->cfg.per_peer_b_total);
    EXPECT_EQ(4u * 8, d->cfg.vdevs_x8);
    EXPECT_EQ(5u * 28, d->cfg.peers_x5);
    EXPECT_EQ(1u, d->vdev_bitmap_words);
    EXPECT_EQ(c.kept128, d->cfg.count_128) << c.c128;
    EXPECT_EQ(c.mode_byte, d->cfg.mode_byte) << c.mode;
    EXPECT_EQ(c.zero_flag, d->fw_vdev_flag) << c.mode;
    EXPECT_EQ(c.byte27, d->feature_byte27) << c.features;
    EXPECT_EQ(0x6060u, first.rc_value[0]);
    EXPECT_EQ(0x6464u, first.rc_value[1]);
  }
}

TEST(InitCfgParse, WithoutTheResourceConfigurationIsRefused) {
  auto d = two_mac_device();
  wmitlv_array_entry tlvs[WMITLV_MAX_TLVS] = {};
  wlan_init_request r;
  EXPECT_EQ(WLAN_INIT_NO_CONFIG, wlan_init_parse(tlvs, d.get(), &r));
}

TEST(InitCfgParse, HardwareModeNamesAModeWithOneOrTwoPhys) {
  auto d = two_mac_device();
  const struct {
    uint32_t mode, status;
  } cases[] = {{0, WLAN_INIT_OK}, {1, WLAN_INIT_OK}, {2, WLAN_INIT_BAD_HW_MODE}, {6, WLAN_INIT_BAD_HW_MODE},
               {0xffffffff, WLAN_INIT_BAD_HW_MODE}};
  for (const auto& c : cases) {
    InitCmd cmd;
    cmd.mode(c.mode);
    wlan_init_request r;
    EXPECT_EQ(c.status, wlan_init_parse(cmd.array(), d.get(), &r)) << c.mode;
    if (c.status == WLAN_INIT_OK) {
      EXPECT_EQ((int32_t)c.mode, r.hw_mode);
    }
  }
  // With a PHY in every mode: modes 0 to 2 have a lower-MAC mode to switch
  // to (0, 2 and 3); modes 3 to 5 (lower-MAC modes 1, 4 and 5) do not.
  {
    auto all = two_mac_device();
    wal_phy_cap_entry high{};
    high.bands = kBands5g;
    for (uint32_t m = 2; m < WAL_HW_MODES; ++m) {
      all->hw_modes[m].phy_bitmap = 0x1;
      wlan_dev_fill_phy_record(all->hw_modes[m].phy[0], high, m, 1, 0);
    }
    for (uint32_t m = 0; m < WAL_HW_MODES; ++m) {
      InitCmd cmd;
      cmd.mode(m);
      wlan_init_request r;
      EXPECT_EQ(m <= 2 ? WLAN_INIT_OK : WLAN_INIT_BAD_HW_MODE, wlan_init_parse(cmd.array(), all.get(), &r)) << m;
      EXPECT_EQ(m <= 2 ? (int32_t)m : -1, r.hw_mode) << m;
    }
  }
  // Mode 0 without a PHY (a device whose table is empty) is refused too.
  d->hw_modes[0].phy_bitmap = 0;
  InitCmd cmd;
  wlan_init_request r;
  EXPECT_EQ(WLAN_INIT_BAD_HW_MODE, wlan_init_parse(cmd.array(), d.get(), &r));
}

// The PHY record of a pdev is the one whose pdev id it carries (pdev ids go
// 1, 2, ... over the PHYs present in the mode), not the one in place
// pdev - 1: in a mode whose only PHY is PHY 1 (5 GHz, chain masks 0x3 and
// 0x1), pdev 1 is that PHY for the init check, the band-to-MAC map and the
// transmit chain mask alike.
TEST(InitCfgParse, PdevOneOfAModeWhoseOnlyPhyIsPhyOne) {
  auto d = two_mac_device();
  wal_phy_cap_entry high{};
  high.bands = kBands5g;
  high.chainmask_5g[0] = 0x3;
  high.chainmask_5g[1] = 0x1;
  d->hw_modes[1].phy_bitmap = 0x2;
  std::memset(d->hw_modes[1].phy, 0, sizeof d->hw_modes[1].phy);
  wlan_dev_fill_phy_record(d->hw_modes[1].phy[1], high, 1, 1, 1);
  wlan_pdev pdevs[2] = {};
  d->pdev[0] = &pdevs[0];
  d->pdev[1] = &pdevs[1];
  d->mac_2g = d->mac_5g = 0xff;

  InitCmd cmd;
  cmd.mode(1);
  cmd.band(1, 5100, 5900);
  wlan_init_request r;
  ASSERT_EQ(WLAN_INIT_OK, wlan_init_parse(cmd.array(), d.get(), &r));
  wlan_populate_band_to_mac_mapping(d.get(), 1, r.b2m, r.b2m_count);
  EXPECT_EQ(0, d->mac_5g);      // MAC 0 (pdev 1) serves 5 GHz
  EXPECT_EQ(0xff, d->mac_2g);   // and nothing claimed 2.4 GHz
  EXPECT_EQ(5100, pdevs[0].freq_lo);
  EXPECT_EQ(5900, pdevs[0].freq_hi);
  EXPECT_EQ(0x3u, wlan_dev_pdev_tx_chainmask(d.get(), 1, 1, true));
  EXPECT_EQ(0u, wlan_dev_pdev_tx_chainmask(d.get(), 1, 2, true));  // no pdev 2 in the mode
  // An entry for pdev 2 names no PHY of the mode and is refused.
  InitCmd two;
  two.mode(1);
  two.band(2, 5100, 5900);
  EXPECT_EQ(WLAN_INIT_BAD_B2M, wlan_init_parse(two.array(), d.get(), &r));
}

TEST(InitCfgParse, BandToMacEntriesNameAPdevOfTheModeWithinItsBands) {
  auto d = two_mac_device();
  const struct {
    const char* what;
    uint32_t mode;
    std::vector<std::array<uint32_t, 3>> entries;
    uint32_t status;
  } cases[] = {
      {"both bands on pdev 1", 0, {{1, 2400, 5900}}, WLAN_INIT_OK},
      {"DBS split", 1, {{1, 2400, 2500}, {2, 5100, 5900}}, WLAN_INIT_OK},
      {"pdev 0", 0, {{0, 2400, 5900}}, WLAN_INIT_BAD_B2M},
      {"pdev 3", 1, {{3, 2400, 5900}}, WLAN_INIT_BAD_B2M},
      {"pdev 2 absent in mode 0", 0, {{2, 5100, 5900}}, WLAN_INIT_BAD_B2M},
      {"start above end", 1, {{1, 2500, 2400}}, WLAN_INIT_BAD_B2M},
      {"end above 0x7fff", 0, {{1, 2400, 0x8000}}, WLAN_INIT_BAD_B2M},
      {"2.4 GHz PHY starting above 2999", 1, {{1, 3000, 3100}}, WLAN_INIT_BAD_B2M},
      {"5 GHz PHY ending at 4900", 1, {{2, 4000, 4900}}, WLAN_INIT_BAD_B2M},
      {"three entries", 1, {{1, 2400, 2500}, {2, 5100, 5900}, {2, 5100, 5900}}, WLAN_INIT_BAD_B2M},
      // Each limit is taken at its value.
      {"2.4 GHz PHY starting at 2999", 1, {{1, 2999, 3100}}, WLAN_INIT_OK},
      {"5 GHz PHY ending at 4901", 1, {{2, 4000, 4901}}, WLAN_INIT_OK},
      {"end at 0x7fff", 1, {{2, 5100, 0x7fff}}, WLAN_INIT_OK},
      {"start equal to end", 1, {{1, 2412, 2412}}, WLAN_INIT_OK},
      {"both-band PHY starting at 3000", 0, {{1, 3000, 5900}}, WLAN_INIT_BAD_B2M},
      {"both-band PHY ending at 4900", 0, {{1, 2400, 4900}}, WLAN_INIT_BAD_B2M},
  };
  for (const auto& c : cases) {
    InitCmd cmd;
    cmd.mode(c.mode);
    for (const auto& e : c.entries) cmd.band(e[0], e[1], e[2]);
    wlan_init_request r;
    ASSERT_EQ(c.status, wlan_init_parse(cmd.array(), d.get(), &r)) << c.what;
    if (c.status != WLAN_INIT_OK) continue;
    ASSERT_EQ(c.entries.size(), r.b2m_count) << c.what;
    for (size_t i = 0; i < c.entries.size(); ++i)
      for (size_t k = 0; k < 3; ++k) EXPECT_EQ(c.entries[i][k], r.b2m[i][k]) << c.what;
  }
  // A one-MAC device has no pdev 2.
  d->mac_count = 1;
  InitCmd cmd;
  cmd.mode(1);
  cmd.band(2, 5100, 5900);
  wlan_init_request r;
  EXPECT_EQ(WLAN_INIT_BAD_B2M, wlan_init_parse(cmd.array(), d.get(), &r));
}

// The band-to-MAC map: a host list stores each entry's range in its MAC
// and names the MACs of the bands its PHYs serve; without a list each PHY
// of the mode, from the last to the first, gives its MAC the band's range
// (4915-5925 MHz, or in mode 4 4915-5320 for PHY 0 and 5500-5925 for PHY
// 1; 2412-2484 for a 2.4 GHz PHY).
TEST(InitCfgBandMap, HostListOrTheModesRanges) {
  auto d = two_mac_device();
  wal_phy_cap_entry high{};
  high.bands = kBands5g;
  for (uint32_t mode : {2u, 4u}) {
    d->hw_modes[mode].phy_bitmap = 0x3;
    wlan_dev_fill_phy_record(d->hw_modes[mode].phy[0], high, mode, 1, 0);
    wlan_dev_fill_phy_record(d->hw_modes[mode].phy[1], high, mode, 2, 1);
  }
  wlan_pdev pdevs[2] = {};
  d->pdev[0] = &pdevs[0];
  d->pdev[1] = &pdevs[1];
  const struct {
    const char* what;
    uint32_t mode;
    std::vector<std::array<uint32_t, 3>> list;
    uint8_t mac_2g, mac_5g;
    int16_t lo0, hi0, lo1, hi1;
  } cases[] = {
      {"DBS from the host", 1, {{2, 5170, 5835}, {1, 2407, 2495}}, 0, 1, 2407, 2495, 5170, 5835},
      {"DBS by the mode", 1, {}, 0, 1, 2412, 2484, 4915, 5925},
      {"two 5 GHz PHYs", 2, {}, 0xee, 0, 4915, 5925, 4915, 5925},
      {"mode 4 splits 5 GHz", 4, {}, 0xee, 0, 4915, 5320, 5500, 5925},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pdevs[0].freq_lo = pdevs[0].freq_hi = pdevs[1].freq_lo = pdevs[1].freq_hi = -1;
    d->mac_2g = d->mac_5g = 0xee;
    uint32_t list[2][3] = {};
    for (size_t i = 0; i < c.list.size(); ++i)
      for (size_t k = 0; k < 3; ++k) list[i][k] = c.list[i][k];
    wlan_populate_band_to_mac_mapping(d.get(), c.mode, c.list.empty() ? nullptr : list, (uint32_t)c.list.size());
    EXPECT_EQ(c.mac_2g, d->mac_2g);
    EXPECT_EQ(c.mac_5g, d->mac_5g);
    EXPECT_EQ(c.lo0, pdevs[0].freq_lo);
    EXPECT_EQ(c.hi0, pdevs[0].freq_hi);
    EXPECT_EQ(c.lo1, pdevs[1].freq_lo);
    EXPECT_EQ(c.hi1, pdevs[1].freq_hi);
  }
}

}  // namespace
