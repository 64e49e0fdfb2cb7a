// The board-data layer against images of the host-side builder: the
// checksum, the bring-up and its refusals, the initialisation's MAC address
// and derived records, the chip-table edits, the band checks, SAR index,
// CTL groups, RSSI conversion, the register override list and the
// factory-test edits.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/sim_core.h"
#include "halphy/device/comDev_bdf.h"
#include "halphy/halphy_bdf.h"
#include "halphy/halphy_rfa.h"
#include "host/bdf/bdf_image.h"
#include "hw/sim_hw.h"
#include "os/whal_reg_write.h"
#include "tests/support/fw_boot.h"
#include "tests/support/plat_ops_double.h"
#include "whal/whal_main.h"
#include "tests/support/rf_chip.h"

namespace {

using host::bdf::Board;

class Bdf : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    whal_reg_nowait = 1;
    Chip();
    halphy_attach();
  }
  // The RF chip the model presents at the attach (read once by the firmware).
  virtual void Chip() {}
  // Brings the board data up on `img` (kept in the fixture).
  uint32_t BringUp(std::vector<uint8_t> img) {
    img_ = std::move(img);
    return halphy_bdf_BringUp(img_.data(), mac_, &reg_flag_, &tables_);
  }
  uint32_t BringUp(const Board& b = Board{}) { return BringUp(host::bdf::build(b)); }
  // An edit of the image after its build, with the checksum refreshed.
  static std::vector<uint8_t> Edited(const Board& b, uint32_t off, uint8_t v) {
    std::vector<uint8_t> f = host::bdf::build(b);
    f[off] = v;
    host::bdf::refresh_checksum(f);
    return f;
  }
  static void SetChannel(uint16_t mhz, uint32_t mode, uint16_t flags = 0) {
    halphy_channel& c = halphy_phy_state[0].cur_chan;
    c = {};
    c.mhz = c.band_center_freq1 = mhz;
    c.phy_mode = mode;
    c.flags = flags;
  }
  std::vector<uint8_t> img_;
  uint8_t mac_[6] = {};
  uint8_t reg_flag_ = 0;
  halphy_bdf_reg_tables tables_{};
};

// ---- checksum and bring-up ------------------------------------------------------------

TEST_F(Bdf, RefreshedChecksumPassesAndOneChangedByteFails) {
  ASSERT_EQ(1u, BringUp());
  EXPECT_EQ(1u, halphy_bdf_ChecksumOk(img_.data()));
  // The firmware's own edit refreshes it: the XOR of all words is 0xFFFF again.
  halphy_bdf_SetFreqPierEntry(1, 0, 0x70, 1);
  EXPECT_EQ(0u, halphy_bdf_ChecksumOk(img_.data()));
  halphy_bdf_UpdateChecksum();
  EXPECT_TRUE(host::bdf::checksum_ok(img_));
  for (uint32_t off : {0u, 11u, 13163u * 2 + 1}) {
    std::vector<uint8_t> f = host::bdf::default_image();
    f[off] ^= 0x40;
    EXPECT_EQ(0u, BringUp(f)) << "byte " << off;
  }
}

TEST_F(Bdf, BringUpStoresDomainsRangeListsAndTheBoardsRegulatoryTables) {
  Board b;
  b.reg_domain = 0x1234;
  b.ext_reg_domain = 0x0042;
  std::vector<uint8_t> f = host::bdf::build(b);
  f[25250] = 3, f[25251] = 0x11, f[25252] = 0x22;   // the image carries regulatory tables
  host::bdf::refresh_checksum(f);
  ASSERT_EQ(1u, BringUp(f));
  EXPECT_EQ(0x1234u, halphy_bdf_ctx.reg_domain);
  EXPECT_EQ(0x42u, halphy_bdf_ctx.ext_reg_domain);
  const uint16_t a[] = {2, 1, 5, 7, 255, 0, 0, 0}, c[] = {0, 255, 6, 8, 9, 0};
  EXPECT_EQ(0, memcmp(a, halphy_bdf_ctx.range_list_2g, sizeof a));
  EXPECT_EQ(0, memcmp(c, halphy_bdf_ctx.range_list_5g, sizeof c));
  EXPECT_EQ(3, reg_flag_);
  const uint32_t offs[6] = {19160, 22240, 22840, 23890, 22990, 24130};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(img_.data() + offs[i], tables_.table[i]) << i;
  EXPECT_EQ(220u, tables_.count[0]);
  EXPECT_EQ(150u, tables_.count[1]);
  const uint8_t flags[4] = {0xff, 0xff, 0x11, 0x22};
  EXPECT_EQ(0, memcmp(flags, halphy_bdf_ops.GetRegTableFlags(), 4));
}

// The regulatory download (file type 4): checked over its first 9674
// words; with its flag byte it supplies the tables.
TEST_F(Bdf, RegulatoryDownloadIsCheckedAndSuppliesTheTables) {
  static std::vector<uint8_t> dl;
  static cmnos_plat_download_rec rec;
  test_plat::registered().download_record = [](uint32_t type) -> const cmnos_plat_download_rec* {
    return type == CMNOS_PLAT_DOWNLOAD_REGDB ? &rec : nullptr;
  };
  auto record = [](const std::vector<uint8_t>& d, uint8_t mark) {
    rec = {reinterpret_cast<uintptr_t>(d.data()), CMNOS_PLAT_DOWNLOAD_REGDB, 20480, (uint32_t)d.size(), 0, mark};
  };
  dl = host::bdf::regulatory_download(5, 0x33, 0x44);
  record(dl, 0xff);   // nothing received: not checked
  EXPECT_EQ(0u, halphy_bdf_GetCtlBdfLen());
  record(dl, 0);
  EXPECT_EQ(20480u, halphy_bdf_GetCtlBdfLen());
  ASSERT_EQ(1u, BringUp());
  EXPECT_EQ(5, reg_flag_);
  const uint32_t offs[6] = {2, 9242, 11042, 14192, 11492, 14912};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(dl.data() + offs[i], tables_.table[i]) << i;
  EXPECT_EQ(660u, tables_.count[0]);
  EXPECT_EQ(450u, tables_.count[1]);
  const uint8_t flags[4] = {0x33, 0x44, 0xff, 0xff};
  EXPECT_EQ(0, memcmp(flags, halphy_bdf_ops.GetRegTableFlags(), 4));
  dl[300] ^= 1;
  EXPECT_EQ(0u, BringUp());
  test_plat::registered().download_record = nullptr;
}

// ---- initialisation -----------------------------------------------------------------------

TEST_F(Bdf, MacAddressFollowsByte30AndThePlatformAddress) {
  Board b;
  b.mac = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x01};
  const uint8_t plat[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  // Byte 30 set, no platform address: the board's.
  ASSERT_EQ(1u, BringUp(b));
  EXPECT_EQ(0, memcmp(mac_, b.mac.data(), 6));
  // Byte 30 set with a platform address: the platform's.
  static uint8_t plat_mac[6];
  memcpy(plat_mac, plat, 6);
  test_plat::registered().mac_addr = [] { return (const uint8_t*)plat_mac; };
  ASSERT_EQ(1u, BringUp(b));
  EXPECT_EQ(0, memcmp(mac_, plat, 6));
  // Byte 30 clear: board bytes 1-3, byte 0 zero, bytes 4 and 5 from the time.
  b.mac_valid = 0;
  sim::clock_advance_us(0x1234 * 1000);
  ASSERT_EQ(1u, BringUp(b));
  const uint8_t want[4] = {0x00, 0x03, 0x7f, 0x00};
  EXPECT_EQ(0, memcmp(mac_, want, 4));
  EXPECT_EQ(0x34, mac_[5]);
  EXPECT_EQ(0x34, mac_[4]);
  // All ones with byte 30 set (and no platform address) fails the initialisation.
  test_plat::registered().mac_addr = nullptr;
  b.mac_valid = 1;
  b.mac = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(0u, BringUp(b));
}

// A phy section without band bits: the initialisation returns 0 and the MAC
// hardware abstraction's start fails with a log.
TEST_F(Bdf, PhyWithoutBandsFailsTheStart) {
  Board b;
  b.band[0] = 0x04;   // another flag, no band
  EXPECT_EQ(0u, BringUp(b));
  EXPECT_TRUE(sim::diag_contains("has no band in the board data"));
  EXPECT_EQ(0, sim::fatal_count());
  std::vector<uint8_t> f = host::bdf::build(b);
  uint8_t mac[6];
  EXPECT_EQ(0u, whal_init(f.data(), mac));
  EXPECT_TRUE(sim::diag_contains("the board data was refused"));
}

TEST_F(Bdf, DerivedRecordsComeFromTheirBoardBytes) {
  std::vector<uint8_t> f = host::bdf::build(Board{});
  f[12] = 7, f[24] = 0x21, f[25] = 0x22, f[26] = 0x23, f[27] = 0x24;
  f[442] = 0xa5, f[443] = 9, f[444] = 0xce, f[445] = 0xf3, f[447] = 0x5a, f[448] = 1, f[449] = 2;
  f[523] = 0x10, f[527] = 1, f[528] = 2, f[529] = 3;
  host::bdf::refresh_checksum(f);
  ASSERT_EQ(1u, BringUp(f));
  uint8_t info[10];
  halphy_bdf_ops.GetHwBdfInfo(info);
  const uint8_t want_info[10] = {7, 0, 0x21, 0, 0x22, 0, 0x23, 0, 0x24, 0};
  EXPECT_EQ(0, memcmp(want_info, info, 10));
  uint8_t rc[32];
  halphy_bdf_GetRateCtrlCfg(rc, 0);
  EXPECT_EQ(9u, rc[0]);
  EXPECT_EQ(0xc, rc[20]);       // bits 4-7 of 444
  EXPECT_EQ(7, rc[21]);         // bits 1-3 of 444
  EXPECT_EQ(2, rc[22]);         // bits 1-3 of 442
  EXPECT_EQ(2, rc[23]);         // X is 0: bits 1-3 of 442
  EXPECT_EQ(0xa, rc[25]);
  EXPECT_EQ(3, rc[27]);
  EXPECT_EQ(1, rc[28]);
  EXPECT_EQ(0x5a, rc[29]);
  EXPECT_EQ(0, rc[31]) << "byte 31 is 0 while the word at 483 is 0";
  uint8_t cck[8];
  halphy_bdf_ops.GetCckBlockerCfg(cck);
  const uint8_t want_cck[8] = {1, 2, 3, 0, 0x10, 0, 0, 0};
  EXPECT_EQ(0, memcmp(want_cck, cck, 8));
  // Byte 540 fixes three of the fields; the word at 483 overrides bytes 23, 25, 26 and 31.
  f[540] = 1;
  const uint32_t x = 5u | 0x21u << 3 | 0x42u << 11 | 2u << 19;
  memcpy(&f[483], &x, 4);
  host::bdf::refresh_checksum(f);
  ASSERT_EQ(1u, BringUp(f));
  halphy_bdf_ops.GetCckBlockerCfg(cck);
  const uint8_t fixed[8] = {1, 5, 5, 0, 100, 0, 0, 0};
  EXPECT_EQ(0, memcmp(fixed, cck, 8));
  halphy_bdf_GetRateCtrlCfg(rc, 0);
  EXPECT_EQ(5, rc[23]);
  EXPECT_EQ(0x21, rc[25]);
  EXPECT_EQ(0x42, rc[26]);
  EXPECT_EQ(2, rc[31]);
  EXPECT_EQ(1u, halphyGtxIsEnable(0, 0)) << "5 GHz from byte 31 bit 1";
  EXPECT_EQ(0u, halphyGtxIsEnable(1, 0));
}

TEST_F(Bdf, ThermalIntervalsDefaultWhenZero) {
  ASSERT_EQ(1u, BringUp());
  EXPECT_EQ(40u, halphy_bdf_ops.GetThermInterval(nullptr, 1));
  EXPECT_EQ(45u, halphy_bdf_ops.GetThermIntervalLowTemp(nullptr, 0));
  img_[1824 + 26] = 17, img_[2080 + 27] = 33;
  EXPECT_EQ(17u, halphy_bdf_ops.GetThermInterval(nullptr, 1));
  EXPECT_EQ(33u, halphy_bdf_ops.GetThermIntervalLowTemp(nullptr, 0));
}

// The chip parameter table as the initialisation edits it: a disabled
// mode's words cleared, the chain masks cut to the board's, a one-chain
// block's words, word 9 of 3 or 4 made 2, and the capability reload.
TEST_F(Bdf, ChipTableFollowsTheBoard) {
  const halphy_chip_param_table_t saved = halphy_chip_param_table;
  sim::hw::set_hw_version(0x40010000);  // not of group A: the default table
  uint8_t* t = halphy_reset_ChipParamTableRw(0);
  auto blk = [t](uint32_t m, uint32_t p) { return t + 8 + 112 * m + 52 * p; };
  auto w32 = [](uint8_t* p, uint32_t n) { uint32_t v; memcpy(&v, p + 4 * n, 4); return v; };
  auto u16 = [](uint8_t* p, uint32_t off) { uint16_t v; memcpy(&v, p + off, 2); return v; };
  for (uint32_t m = 0; m < 4; ++m) {
    const uint32_t words[2] = {m + 1, 3};
    memcpy(t + 112 * m, words, 8);
    const uint32_t caps[13] = {1, 1, 0, 1, 0xf, 2, 0x00030003, 0x00030003, 3, 4, 0x1f, 0, 1};
    memcpy(blk(m, 0), caps, sizeof caps);
  }
  Board b;
  b.hw_mode_disable = 1u << 2;        // replaced by the chip fix-ups' 0xE: mode 0 alone
  b.chain_masks[0] = {1, 3, 2, 3};   // one transmit chain on each band
  ASSERT_EQ(1u, BringUp(b));
  EXPECT_EQ(1u, w32(t, 0)) << "mode 0 kept";
  EXPECT_EQ(3u, t[4]);
  for (uint32_t m = 1; m < 4; ++m) {
    EXPECT_EQ(0u, w32(t + 112 * m, 0)) << "mode " << m << "'s id cleared";
    EXPECT_EQ(0u, t[112 * m + 4]) << "and its phy mask";
  }
  for (uint32_t m = 0; m < 4; ++m) {
    uint8_t* p = blk(m, 0);
    EXPECT_EQ(1u, u16(p, 24)) << m;
    EXPECT_EQ(3u, u16(p, 26)) << m;
    EXPECT_EQ(2u, u16(p, 28)) << m;
    EXPECT_EQ(3u, u16(p, 30)) << m;
    EXPECT_EQ(0u, w32(p, 3)) << m;
    EXPECT_EQ(1u, w32(p, 2)) << m;
    EXPECT_EQ(0xau, w32(p, 4)) << m << ": bits 0 and 2 cleared";
    EXPECT_EQ(2u, w32(p, 9)) << m;
    EXPECT_EQ(0x1fu, w32(p, 10)) << m;
  }
  // Phy 0's capabilities were reloaded from the edited mode-0 block.
  EXPECT_EQ(1u, halphy_phy_state[0].dev_caps.tx_chainmask_2g);
  EXPECT_EQ(2u, halphy_phy_state[0].dev_caps.tx_chainmask_5g);
  halphy_chip_param_table = saved;
}

class Bdf4019 : public Bdf {
  void Chip() override { test_rf::set_chip(0x4019); }
};

// On RF chip 0x4019 word 10 loses bit 4.
TEST_F(Bdf4019, ChipTableWord10LosesBit4) {
  const halphy_chip_param_table_t saved = halphy_chip_param_table;
  sim::hw::set_hw_version(0x40010000);  // not of group A: the default table
  uint8_t* t = halphy_reset_ChipParamTableRw(0);
  auto blk = [t](uint32_t m, uint32_t p) { return t + 8 + 112 * m + 52 * p; };
  auto w32 = [](uint8_t* p, uint32_t n) { uint32_t v; memcpy(&v, p + 4 * n, 4); return v; };
  for (uint32_t m = 0; m < 4; ++m) {
    const uint32_t words[2] = {m + 1, 3};
    memcpy(t + 112 * m, words, 8);
    const uint32_t caps[13] = {1, 1, 0, 1, 0xf, 2, 0x00030003, 0x00030003, 3, 4, 0x1f, 0, 1};
    memcpy(blk(m, 0), caps, sizeof caps);
  }
  Board b;
  b.hw_mode_disable = 1u << 2;
  b.chain_masks[0] = {1, 3, 2, 3};
  ASSERT_EQ(1u, BringUp(b));
  EXPECT_EQ(0xfu, w32(blk(0, 0), 10));
  halphy_chip_param_table = saved;
}

// ---- band checks, SAR, CTL groups, antenna gain ------------------------------------------

TEST_F(Bdf, FiveGigahertzIsRefusedOnlyOnTheTwoGigahertzVariant) {
  Board b;
  b.band[0] = 2;
  ASSERT_EQ(1u, BringUp(b));
  EXPECT_EQ(2u, halphy_bdf_GetPhyBandSupport(0));
  EXPECT_EQ(1u, halphy_bdf_IsChannelSupported(5180, 0)) << "any other RF chip";
}

class Bdf4007Variant6 : public Bdf {
  void Chip() override { test_rf::set_identity({.chip_id = 0x4007, .variant = 6}); }
};

TEST_F(Bdf4007Variant6, FiveGigahertzIsRefusedOnTheTwoGigahertzVariant) {
  Board b;
  b.band[0] = 2;
  ASSERT_EQ(1u, BringUp(b));

  EXPECT_EQ(1u, halphy_bdf_IsChannelSupported(2412, 0));
  EXPECT_EQ(0u, halphy_bdf_IsChannelSupported(5180, 0));
  EXPECT_TRUE(sim::diag_contains(
      "FATAL ERROR. 5GHz channel( freq = 5180) is attempted in DORVANB chip. Only 2GHz allowed."));
  EXPECT_TRUE(halphy_bdf_IsBandEnabledForPhy(0, 0));
  EXPECT_FALSE(halphy_bdf_IsBandEnabledForPhy(1, 0));
  EXPECT_TRUE(halphy_bdf_IsBandEnabledForPhy(7, 0));
  // The band-support code from the band byte.
  const struct {
    uint8_t band;
    uint32_t code;
  } codes[] = {{3, 3}, {1, 1}, {2, 2}, {0x10, 0}, {5, 1}};
  for (const auto& c : codes) {
    img_[1040] = c.band;
    EXPECT_EQ(c.code, halphy_bdf_GetPhyBandSupport(0)) << (int)c.band;
  }
}

TEST_F(Bdf, SarIndexByVersionAndChain) {
  const struct {
    uint8_t version, flags;
    uint32_t index;
    int32_t valid;
  } cases[] = {
      {0, 0, 4, 0}, {0, 0, 255, 0}, {0, 0, 5, -1}, {0, 0, 0x1ff, 0},
      {1, 0, 3, 0}, {1, 0, 4, -1}, {1, 0, 255, -1}, {1, 1, 11, 0}, {1, 1, 12, -1},
      {2, 0, 0, -1}, {2, 1, 3, -1},
  };
  for (const auto& c : cases) {
    Board b;
    b.sar_version = c.version;
    b.sar_flags = c.flags;
    ASSERT_EQ(1u, BringUp(b));
    EXPECT_EQ(c.valid, halphy_bdf_ValidateSarIndex(c.index)) << (int)c.version << "/" << c.index;
  }
  ASSERT_EQ(1u, BringUp());
  EXPECT_EQ(0xfe, halphy_bdf_sar_index[0]) << "none after attach";
  EXPECT_EQ(0u, halphy_bdf_SetSarIndex(1, 2, 2)) << "chain 2";
  EXPECT_EQ(0u, halphy_bdf_sar_enabled[0] + halphy_bdf_sar_enabled[1]);
  EXPECT_EQ(0u, halphy_bdf_SetSarIndex(1, 5, 0)) << "an invalid index changes nothing";
  EXPECT_EQ(0xfe, halphy_bdf_sar_index[0]);
  EXPECT_EQ(1u, halphy_bdf_SetSarIndex(1, 3, 1));
  EXPECT_EQ(3, halphy_bdf_sar_index[1]);
  EXPECT_EQ(1u, halphy_bdf_sar_enabled[1]);
  EXPECT_EQ(1u, halphy_bdf_SetSarIndex(0, 3, 1));
  EXPECT_EQ(0xfe, halphy_bdf_sar_index[1]);
  EXPECT_EQ(0u, halphy_bdf_sar_enabled[1]);
  // Version 1 waits for the first evaluation of its tables.
  Board v1;
  v1.sar_version = 1;
  ASSERT_EQ(1u, BringUp(v1));
  EXPECT_EQ(0u, halphy_bdf_SetSarIndex(1, 2, 0));
  halphy_bdf_sar_v1_evaluated = 1;
  EXPECT_EQ(1u, halphy_bdf_SetSarIndex(1, 2, 0));
  // Host limits: chain 2 and a null row are ignored.
  const uint8_t lim[3] = {10, 11, 12};
  halphy_bdf_SetHostSarLimits(lim, 2);
  halphy_bdf_SetHostSarLimits(nullptr, 0);
  EXPECT_EQ(0, halphy_bdf_host_sar_limits[0][0]);
  halphy_bdf_SetHostSarLimits(lim, 1);
  EXPECT_EQ(0, memcmp(lim, halphy_bdf_host_sar_limits[1], 3));
}

TEST_F(Bdf, CtlGroupsKeep0xFFAs0xE0AndAntennaGainIsDoubled) {
  ASSERT_EQ(1u, BringUp());
  const struct {
    uint8_t ctl[2];
    uint8_t g5, g2;
  } cases[] = {{{0xff, 0xff}, 0xe0, 0xe0}, {{0x30, 0xff}, 0x30, 0xe0}, {{0xfe, 0x10}, 0xfe, 0x10}};
  for (const auto& c : cases) {
    halphy_bdf_SetCtlRegDomain(0x37, c.ctl);
    EXPECT_EQ(0x37u, halphy_bdf_ctx.reg_domain);
    EXPECT_EQ(c.g5, halphy_bdf_ctx.ctl_group_5g);
    EXPECT_EQ(c.g2, halphy_bdf_ctx.ctl_group_2g);
  }
  halphy_bdf_SetBandPowerOffset(6, 0);
  halphy_bdf_SetBandPowerOffset(9, 1);
  EXPECT_EQ(12, halphy_bdf_ctx.ant_gain_5g);
  EXPECT_EQ(18, halphy_bdf_ctx.ant_gain_2g);
}

// ---- RSSI ----------------------------------------------------------------------------------

struct RssiCase {
  uint32_t chip, mode;
  uint16_t flags;
  int16_t dbm;
};
const RssiCase kRssiCases[] = {
    {0x4019, 6, 0, -154}, {0x4001, 6, 0, -153}, {0x4001, 9, 0, -153},
    {0x4019, 7, 0, -155}, {0x4001, 12, 0, -153},
    {0x4019, 10, 0, -151}, {0x4001, 13, 0, -150},
    {0x4001, 0, 1, -159}, {0x4001, 0, 2, -162}, {0x4001, 0, 3, -159}, {0x4001, 14, 0, -156},
    {0x4019, 6, 1, -154},   // a wide mode ignores the rate flags
};
class BdfRssi : public Bdf, public ::testing::WithParamInterface<uint32_t> {
  void Chip() override { test_rf::set_chip(GetParam()); }
};
TEST_P(BdfRssi, RssiToDbmCorrectsByBandwidthAndRate) {
  ASSERT_EQ(1u, BringUp());
  halphy_phy_handle* h = &halphy_phy_list.phys[0];
  for (const auto& c : kRssiCases) {
    if (c.chip != GetParam()) continue;
    SetChannel(5180, c.mode, c.flags);
    EXPECT_EQ(c.dbm, halphy_bdf_RssiToDbm(h, -60, c.mode, 5180, 3)) << std::hex << c.chip << " mode " << std::dec
                                                                     << c.mode << " flags " << c.flags;
  }
}
INSTANTIATE_TEST_SUITE_P(Chips, BdfRssi, ::testing::Values(0x4001u, 0x4019u));

// ---- register overrides --------------------------------------------------------------------

class Overrides : public Bdf {
 protected:
  // The list's words at board offset 17032.
  void List(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> f = host::bdf::build(Board{});
    for (size_t i = 0; i < words.size(); ++i) memcpy(&f[17032 + 4 * i], &words[i], 4);
    host::bdf::refresh_checksum(f);
    ASSERT_EQ(1u, BringUp(f));
  }
  static uint32_t Reg(uint32_t off) { return sim::hw::peek(sim::hw::win(off)); }
  static constexpr uint32_t kAfter = 1u << 31;
};

TEST_F(Overrides, FirstHoldingConditionSelectsItsValue) {
  // Bits 2 and 7 on an 80 MHz 5 GHz channel: bit 2 holds first.
  List({0x30000, 0, (1u << 2) | (1u << 7), 0x11, 0x22,
        // bits 1 and 12 (2 GHz, 5057 < f <= 5202): on 5180 only bit 12 holds
        0x30004, 0, (1u << 1) | (1u << 12), 0x33, 0x44,
        // phase 1 only
        0x30008, 0, kAfter | 1u, 0x55,
        // bits 9 and 10 never hold
        0x3000c, 0, (1u << 9) | (1u << 10), 0x66, 0x77, 0});
  SetChannel(5180, 10);
  halphy_bdf_ApplyRegOverrides(&halphy_phy_list.phys[0], 0, &halphy_phy_state[0].cur_chan);
  EXPECT_EQ(0x11u, Reg(0x30000));
  EXPECT_EQ(0x44u, Reg(0x30004));
  EXPECT_EQ(0u, Reg(0x30008)) << "a phase-1 group before the calibration";
  EXPECT_EQ(0u, Reg(0x3000c));
  halphy_bdf_ApplyRegOverrides(&halphy_phy_list.phys[0], 1, &halphy_phy_state[0].cur_chan);
  EXPECT_EQ(0x55u, Reg(0x30008));
}

TEST_F(Overrides, ConditionTable) {
  const struct {
    uint32_t bit;
    uint16_t mhz;
    uint32_t mode;
    bool holds;
  } cases[] = {
      {1, 2412, 1, true}, {1, 5180, 0, false}, {3, 2412, 3, true}, {3, 2412, 7, false}, {4, 2437, 7, true},
      {5, 5180, 8, true}, {6, 5180, 9, true}, {6, 5180, 0, false}, {7, 5210, 10, true}, {8, 5250, 14, true},
      {11, 5055, 0, true}, {11, 5060, 0, false}, {12, 5057, 0, false}, {12, 5202, 0, true}, {13, 5203, 0, true},
      {14, 5492, 0, true}, {15, 5493, 0, true}, {16, 5782, 0, true}, {16, 5783, 0, false}, {17, 5784, 0, false},
      {17, 5785, 0, true}, {17, 2484, 1, false},
  };
  for (const auto& c : cases) {
    List({0x30010, 0, 1u << c.bit, 0xabc, 0});
    sim::hw::poke(sim::hw::win(0x30010), 0);
    SetChannel(c.mhz, c.mode);
    halphy_bdf_ApplyRegOverrides(&halphy_phy_list.phys[0], 0, &halphy_phy_state[0].cur_chan);
    EXPECT_EQ(c.holds ? 0xabcu : 0u, Reg(0x30010)) << "bit " << c.bit << " at " << c.mhz << " mode " << c.mode;
  }
}

// The walk stops after word index 127 when no zero offset ends it; offsets
// in the other phy's window, outside the register window or not word-aligned
// are refused with a log.
TEST_F(Overrides, WalkStopsAtWord127AndRefusesBadOffsets) {
  std::vector<uint32_t> w;
  for (uint32_t g = 0; g < 45; ++g) w.insert(w.end(), {0x31000 + 4 * g, 0, 1, g + 1});
  List(w);
  SetChannel(5180, 0);
  halphy_bdf_ApplyRegOverrides(&halphy_phy_list.phys[0], 0, &halphy_phy_state[0].cur_chan);
  // Groups of four words start at 0, 4, ..., 124: 32 groups, the last at word 124.
  EXPECT_EQ(32u, Reg(0x31000 + 4 * 31));
  EXPECT_EQ(0u, Reg(0x31000 + 4 * 32)) << "word 128 is beyond the walk";
  List({0x380010, 0, 1, 5, 0x900000, 0, 1, 6, 0x30022, 0, 1, 7, 0x30024, 0, 1, 8, 0});
  halphy_bdf_ApplyRegOverrides(&halphy_phy_list.phys[0], 0, &halphy_phy_state[0].cur_chan);
  EXPECT_EQ(0u, Reg(0x380010)) << "phy 1's window";
  EXPECT_EQ(0u, Reg(0x30020)) << "not word-aligned";
  EXPECT_EQ(8u, Reg(0x30024));
  EXPECT_TRUE(sim::diag_contains("is the other phy's"));
  EXPECT_TRUE(sim::diag_contains("refused"));
  EXPECT_EQ(0, sim::fatal_count());
}

// ---- factory-test edits and OTP piers ----------------------------------------------------

TEST_F(Bdf, FactoryTestEditsStayInsideTheirLists) {
  ASSERT_EQ(1u, BringUp());
  const struct {
    uint32_t is2g, is_short, last, offset;
  } lists[] = {{1, 1, 3, 5576}, {0, 1, 7, 8728}, {1, 0, 13, 4440}, {0, 0, 31, 6136}};
  for (const auto& l : lists) {
    EXPECT_EQ(1u, halphy_bdf_SetFreqPierEntry(l.is2g, l.last, 0x42, l.is_short));
    EXPECT_EQ(0x42, img_[l.offset + l.last]);
    EXPECT_EQ(0u, halphy_bdf_SetFreqPierEntry(l.is2g, l.last + 1, 0x42, l.is_short));
    EXPECT_NE(0x42, img_[l.offset + l.last + 1]);
    halphy_bdf_ClearFreqPierList(l.is2g, l.last, l.is_short);
    EXPECT_EQ(0xff, img_[l.offset + l.last]);
  }
  // OTP rows: two rows per band, zeros when cleared; a row above 1 is refused.
  EXPECT_EQ(1u, halphy_bdf_SetOtpCalEntry(1, 3, 1, 0x5a));
  EXPECT_EQ(0x5a, img_[5580 + 4 + 3]);
  EXPECT_EQ(1u, halphy_bdf_SetOtpCalEntry(0, 7, 1, 0x5b));
  EXPECT_EQ(0x5b, img_[8736 + 8 + 7]);
  EXPECT_EQ(0u, halphy_bdf_SetOtpCalEntry(1, 4, 0, 1));
  const std::vector<uint8_t> before = img_;
  EXPECT_EQ(0u, halphy_bdf_SetOtpCalEntry(1, 0, 2, 0x77));
  EXPECT_EQ(0u, halphy_bdf_SetOtpCalEntry(0, 0, 255, 0x77));
  EXPECT_EQ(0u, halphy_bdf_ClearOtpCalRow(1, 0, 2));
  EXPECT_EQ(before, img_) << "refused rows change nothing";
  img_[5580 + 4] = img_[5580 + 5] = 0x99;
  EXPECT_EQ(1u, halphy_bdf_ClearOtpCalRow(1, 1, 1));
  EXPECT_EQ(0x99, img_[5580 + 4]);
  EXPECT_EQ(0x00, img_[5580 + 5]);
  EXPECT_EQ(0x00, img_[5580 + 7]);
  // 32-entry lists.
  EXPECT_EQ(1u, halphy_bdf_SetFreqList32Entry(1, 31, 3, 1));
  EXPECT_EQ(3, img_[9376 + 31]);
  EXPECT_EQ(0u, halphy_bdf_SetFreqList32Entry(0, 32, 3, 0));
  halphy_bdf_ClearFreqList32(0, 30, 0);
  EXPECT_EQ(0xff, img_[9640 + 31]);
  EXPECT_EQ(0, img_[9640 + 29]);
  // Phy fields: the disable word always, the chain masks only when non-zero.
  halphy_bdf_SetPhyBoardFields(0, 1, 0, 2, 0, 0x6);
  EXPECT_EQ(0x6u, halphy_bdf_GetHwModeDisableMask());
  uint16_t a, b;
  halphy_bdf_ops.GetPhyRegLimits(&halphy_phy_list.phys[0], &a, &b);
  EXPECT_EQ(2u, a);
  EXPECT_EQ(3u, b);
  halphy_bdf_ModifyBdfOtpFlags(0);
  EXPECT_EQ(0, img_[10233]);
}

// With bit 0 of byte 10233 clear the OTP rows are read into the image
// (for each band the phy supports, from the address the RF chip names)
// and the checksum is refreshed.
TEST_F(Bdf, OtpPiersAreLoadedUnlessTheBoardWritesThemToOtp) {
  // The RF chip's OTP: 2 GHz rows at 0x100, no 5 GHz rows; each byte the
  // low byte of its address plus 1.
  rf_chip_efuse_ops efuse{};
  efuse.find_otp_cal_slot = [](uint32_t band, uint32_t) -> uint32_t { return band == 1 ? 0x100 : 0; };
  efuse.read_byte = [](uint32_t address) -> uint32_t { return (address + 1) & 0xff; };
  halphy_rfa_efuse_ops = &efuse;
  Board b;
  b.otp_flags = 1;
  ASSERT_EQ(1u, BringUp(b));
  EXPECT_EQ(0, img_[5580]);
  b.otp_flags = 0;
  ASSERT_EQ(1u, BringUp(b));
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ((0x100 + k + 1) & 0xff, img_[5580 + k]) << k;
  EXPECT_EQ(0, img_[8736]);
  EXPECT_TRUE(host::bdf::checksum_ok(img_));
  halphy_rfa_AttachOps();
}

// Regulatory capabilities from the section's mode bytes.
TEST_F(Bdf, RegulatoryCapabilityRecord) {
  Board b;
  b.reg_domain = 0x10;
  b.ext_reg_domain = 0x100;
  std::vector<uint8_t> f = host::bdf::build(b);
  f[1040] = 0x3f, f[1048] = 0x35;
  host::bdf::refresh_checksum(f);
  ASSERT_EQ(1u, BringUp(f));
  uint32_t rec[10] = {};
  halphy_bdf_GetHalRegCapabilities(&halphy_phy_list.phys[0], rec);
  const uint32_t want[10] = {0, 0x10, 0x13f, 7, 0xbc0,
                             0x1001 + 0x20000 + 0x18000 + 0xc0000 + 0x100000 + 0x9000000 + 0x80c + 0x6000,
                             2312, 2732, 4912, 6100};
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(want[i], rec[i]) << i;
}

// An empty slot gives the wrapper's neutral value.
TEST_F(Bdf, WrappersWithoutTheTableGiveTheirNeutralValues) {
  ASSERT_EQ(1u, halphy_bdf_BringUp(nullptr, mac_, &reg_flag_, &tables_));   // no image: no table
  uint8_t out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  halphy_bdf_GetRateCtrlCfg(out, 0);
  EXPECT_EQ(0u, out[0] | out[1] | out[2] | out[3]);
  EXPECT_EQ(9, out[4]);
  uint8_t ant = 7;
  halphy_bdf_GetAntSwitchEnable(&ant);
  EXPECT_EQ(0, ant);
  EXPECT_EQ(nullptr, halphy_bdf_GetModalHeader(nullptr, 1));
  EXPECT_EQ(0u, halphy_bdf_CallOp60(nullptr, 3, nullptr));
  EXPECT_EQ(0u, halphyGtxIsEnable(1, 0));
  EXPECT_EQ(0u, halphy_bdf_GetCalFeatureFlags(0));
  EXPECT_EQ(1u, halphy_bdf_IsChannelSupported(5180, 0));
}

}  // namespace
