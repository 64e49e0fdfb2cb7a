// RF companion chip drivers against the RF chip model: the channel set-up
// of the three variants (channel numbers, synthesiser band set-ups, chain
// start-up), the board-driven clock-output byte, the front-end pin
// configuration and control values, and the process bin with its LDO and
// converter trims. Expected values are the register fields, tables and
// formulas of the chip's design, written here as it gives them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/sim_core.h"
#include "os/cmnos_assert.h"
#include "rfa/rfa_api.h"
#include "tests/rfa/rfa_test_env.h"
#include "tests/support/plat_ops_double.h"
#include "tests/support/rf_chip.h"
#include "tovu.h"

namespace {

using namespace rfa_test;

uint32_t field(uint32_t off, uint32_t shift, uint32_t bits) { return win(off) >> shift & ((1u << bits) - 1); }

// What the PHY layer gives the drivers, as the test sets it.
std::vector<uint8_t> g_board;
uint32_t g_hw_mode, g_group_b, g_hw_variant;
int8_t g_fem_offset[2][2];  // [is2g][chain]
int g_override = -1;        // the board's override byte, -1 none
const rfa_up_ops kUp = {
    [] { return static_cast<const uint8_t*>(g_board.data()); },
    10240,
    [] { return g_hw_mode; },
    [] { return g_group_b; },
    [](uint32_t is2g, uint32_t chain) { return g_fem_offset[is2g & 1][chain & 1]; },
    [](uint8_t* out) {
      if (g_override < 0) return false;
      *out = (uint8_t)g_override;
      return true;
    },
    // The PAPRD field writer: mode 1 puts bit 8 as (old & 0x7FEFF) | ((value << 8) & 0x100).
    [](uintptr_t addr, uint32_t mode, uint32_t value) {
      const uint32_t off = (uint32_t)addr;
      if (!whal_reg_access_allowed()) return;
      const uint32_t old = whal_reg_read(off);
      whal_reg_write(
          off, mode == 1 ? (old & 0x7FEFF) | ((value << 8) & 0x100) : (old & 0x3FF003FF) | ((value << 10) & 0xFFC00),
          WHAL_REG_KIND_PLAIN);
    },
};

// The MAC's write-only tables as the bin trims hand them over.
struct RriCall {
  uint32_t a, b, c;
};
std::vector<RriCall> g_rri;
const rfa_mac_ops kMac = {[](uint32_t a, uint32_t b, uint32_t c) { g_rri.push_back({a, b, c}); }};

// The PHY's channel descriptor: primary, segment centres, PHY mode.
struct Chan {
  uint8_t raw[16] = {};
  Chan(uint16_t mhz, uint16_t seg1, uint16_t seg2 = 0, uint32_t mode = 0) {
    memcpy(raw, &mhz, 2);
    memcpy(raw + 2, &seg1, 2);
    memcpy(raw + 4, &seg2, 2);
    memcpy(raw + 8, &mode, 4);
  }
  const halphy_channel* get() const { return reinterpret_cast<const halphy_channel*>(raw); }
};

class RfaChan : public ::testing::Test {
 protected:
  void SetUp() override {
    whal_reg_nowait = 1;
    g_blocked = 0;
    whal_reg_pd_register(&kGuard);
    g_board.assign(10240, 0);
    g_hw_mode = g_group_b = g_hw_variant = 0;
    memset(g_fem_offset, 0, sizeof g_fem_offset);
    g_override = -1;
    g_rri.clear();
    test_plat::registered().hw_variant = [] { return g_hw_variant; };
    halphy_rfa_up_register(&kUp);
    halphy_rfa_mac_register(&kMac);
    hw::set_access_log(true);
    rf::clear_log();
  }
  void TearDown() override {
    halphy_rfa_up_register(nullptr);
    halphy_rfa_mac_register(nullptr);
    whal_reg_pd_register(nullptr);
  }
  static bool written(uint32_t off) { return !rf::writes_to(off).empty(); }
};

// IEEE 802.11 channel numbers, as the standard defines them.
uint32_t ieee_2g(uint32_t mhz) { return mhz == 2484 ? 14 : (mhz - 2407) / 5; }
uint32_t ieee_5g(uint32_t mhz) { return mhz > 5000 ? (mhz - 5000) / 5 : 256 - (5000 - mhz) / 5; }

// ---- channel numbers ---------------------------------------------------------------------

TEST_F(RfaChan, ChannelNumbersOfBothBandsAndSegments) {
  const struct {
    uint16_t mhz, seg1, seg2;
    uint32_t mode, band, chan1, chan2;
  } cases[] = {
      {2412, 2412, 0, 0, 0, ieee_2g(2412), ieee_2g(2412)},
      {2472, 2472, 0, 0, 0, ieee_2g(2472), ieee_2g(2472)},
      {2484, 2484, 0, 0, 0, 14, 14},
      {4920, 4920, 0, 0, 1, 240, 240},  // 4.9 GHz wraps below 256
      {5180, 5190, 0, 0, 1, ieee_5g(5190), ieee_5g(5190)},
      {5745, 5775, 0, 0, 1, ieee_5g(5775), ieee_5g(5775)},
      {5180, 5210, 5530, 14, 1, ieee_5g(5210), ieee_5g(5530)},
      {5180, 5250, 5775, 15, 1, ieee_5g(5250), ieee_5g(5775)},
      {5180, 5210, 5530, 13, 1, ieee_5g(5210), ieee_5g(5210)},  // one segment: chan2 = chan1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seg1 * 100 + c.mode);
    uint32_t band = 9, chan1 = 0, chan2 = 0;
    const Chan ch(c.mhz, c.seg1, c.seg2, c.mode);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ch.get()),
              rf_chip_config_ops_default.ieee_channel(ch.get(), &band, &chan1, &chan2));
    EXPECT_EQ(c.band, band);
    EXPECT_EQ(c.chan1, chan1);
    EXPECT_EQ(c.chan2, chan2);
  }
  // A 2.4 GHz segment at or below 2407 MHz leaves the caller's number.
  uint32_t band = 9, chan1 = 77, chan2 = 0;
  const Chan low(2407, 2407);
  halphy_rfa_config_device_GetChannelNumbers(low.get(), &band, &chan1, &chan2);
  EXPECT_EQ(0u, band);
  EXPECT_EQ(77u, chan1);
  // 0x4019 shares the operation; 0x4007 has none.
  EXPECT_EQ(rf_chip_config_ops_default.ieee_channel, rf_chip_config_ops_4019.ieee_channel);
  EXPECT_EQ(nullptr, rf_chip_config_ops_4007.ieee_channel);
}

// ---- SetChannel, default family ----------------------------------------------------------

TEST_F(RfaChan, ChainMaskZeroTouchesNoRegister) {
  test_rf::set_chip(0x4001, 0x300);
  halphy_rfa_config_device_GetChipId();
  rf::clear_log();
  const Chan ch(5180, 5180);
  rf_chip_config_ops_default.set_channel(ch.get(), 0, 0, 0);
  EXPECT_EQ(0u, rf::accesses());
}

// One MAC (hardware mode 0), chip 0x4001: a 2.4 GHz channel runs synthesiser
// 1 with A = 0, a 5 GHz channel synthesiser 2; both chains get their number,
// the mode bit telling whether synthesiser 1 ran, and the start bit.
TEST_F(RfaChan, SingleMacBothChainsPerBand) {
  test_rf::set_chip(0x4001, 0x300);
  const struct {
    uint16_t mhz;
    bool syn1;
    uint32_t number;
  } cases[] = {
      {2412, true, ieee_2g(2412)}, {2484, true, 14}, {5180, false, ieee_5g(5180)}, {5745, false, ieee_5g(5745)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mhz);
    for (uint32_t r : {0x2A0004u, 0x2A8004u, 0x2A2184u, 0x2A21A0u, 0x2AA414u, 0x2AA59Cu, 0x2A0000u, 0x2A8000u})
      put(r, 0xFFFFFFFF);
    put(0x294000, 0x2);  // LO share bit from before
    put(0x294430, 0);
    rf::clear_log();
    const Chan ch(c.mhz, c.mhz);
    rf_chip_config_ops_default.set_channel(ch.get(), 3, 0, 0);
    for (uint32_t base : {0x2A0000u, 0x2A8000u}) {
      EXPECT_EQ(c.number, field(base + 4, 0, 8));
      EXPECT_EQ(c.syn1 ? 1u : 0u, field(base + 4, 8, 1));
      EXPECT_EQ(0u, field(base + 4, 19, 13)) << "stopped: only bits 0-9 and 11-18 kept";
      EXPECT_EQ(1u, win(base)) << "started";
      const auto ctrl = rf::writes_to(base);
      ASSERT_EQ(2u, ctrl.size());
      EXPECT_EQ(0u, ctrl[0]) << "stopped first";
    }
    if (c.syn1) {
      EXPECT_EQ(0x361800u, win(0x2A2184) & 0x7E381F) << "VCO fields of A = 0";
      EXPECT_EQ(0x9902000u, win(0x2A21A0) & 0x1FF073FF);
      EXPECT_FALSE(written(0x2AA414)) << "no synthesiser 2 on 2.4 GHz";
    } else {
      EXPECT_FALSE(written(0x2A2184));
      EXPECT_EQ(2u, win(0x2AA414) >> 30) << "above 5080 MHz: high band";
      EXPECT_EQ(0x9902000u, win(0x2AA59C) & 0x1FF073FF);
      EXPECT_EQ(0x3F0003FFu, win(0x2AA414) & 0x3F0003FF) << "other bits kept";
    }
    EXPECT_EQ(0u, win(0x294000) & 2) << "no LO share outside the two-segment modes";
    // The 5 GHz LO divider: bit 27 then bits 24-25 while tuning, bit 25 after.
    const auto div = rf::writes_to(0x29442C);
    EXPECT_EQ(c.syn1 ? 2u : 4u, div.size());
    EXPECT_EQ(1u << 25, win(0x29442C) & 0x313FFFF);
  }
}

// Two-segment modes: chain 1 takes the second segment's number, the LO is
// shared, synthesiser 1 runs with A = 1 and synthesiser 2 tunes to segment 2.
TEST_F(RfaChan, TwoSegmentModeTunesEachChainToItsSegment) {
  test_rf::set_chip(0x4001, 0x300);
  const Chan ch(5180, 5210, 5530, 15);
  rf_chip_config_ops_default.set_channel(ch.get(), 3, 4, 0);
  EXPECT_EQ(ieee_5g(5210), field(0x2A0004, 0, 8));
  EXPECT_EQ(ieee_5g(5530), field(0x2A8004, 0, 8));
  EXPECT_EQ(2u, win(0x294000) & 2);
  EXPECT_EQ(0x483800u, win(0x2A2184) & 0x7E381F) << "VCO fields of A != 0";
  EXPECT_EQ(0x9902000u, win(0x2A21A0) & 0x1FF073FF) << "5210 MHz: default loop";
  EXPECT_EQ(0x5A03000u, win(0x2AA59C) & 0x1FF073FF) << "segment 2 at 5530 MHz: special loop";
  EXPECT_EQ(1u, field(0x2A0004, 8, 1));
}

// A two-segment channel whose primary contradicts the segment order is a
// broken caller contract.
TEST_F(RfaChan, SegmentOrderContradictingThePrimaryIsFatal) {
  sim::fatal_set_test_mode(true);
  test_rf::set_chip(0x4001, 0x300);
  static const Chan kBelow(5180, 5210, 5530, 14);  // segment 1 below segment 2
  const struct {
    uint32_t primary;
    bool fatal;
  } cases[] = {{4, false}, {7, false}, {0, true}, {3, true}};
  int expected = 0;
  for (const auto& c : cases) {
    static uint32_t primary;
    primary = c.primary;
    tovu_thread_attr_t attr;
    tovu_thread_attr_init(&attr);
    tovu_thread_attr_setname(&attr, "rfa_test");
    tovu_thread_t tid;
    ASSERT_EQ(
        TOVU_EOK,
        tovu_thread_create(
            &tid, &attr, [](void*) { rf_chip_config_ops_default.set_channel(kBelow.get(), 3, primary, 0); }, nullptr));
    ASSERT_TRUE(sim::wait_idle());
    if (c.fatal) ++expected;
    EXPECT_EQ(expected, sim::fatal_count()) << c.primary;
  }
  EXPECT_NE(nullptr, strstr(cmnos_assert_reason(), "halphy_rfa_config_chan.cpp"));
}

// Dual-MAC hardware mode 1 with chain 0 alone: synthesiser 1 with A = band
// and the flag-following controls; the LO buffer by the board's rule.
TEST_F(RfaChan, DualMacSingleChainAndBoardLoBuffer) {
  test_rf::set_chip(0x4001, 0x300);
  g_hw_mode = 1;
  g_board[519] = 0x4;  // LO buffer by the frequency rule
  g_board[39] = 0x40;  // LO distribution
  g_board[531] = 76;   // breakpoints 5180 and 5300 MHz
  g_board[532] = 100;
  g_board[535] = 0x01;  // below 5180: on; 5180-5299: off; past 5300: bit 4 (off)
  const struct {
    uint16_t mhz;
    uint32_t flag;
    uint32_t lo_buf, lo_dist;
  } cases[] = {{5170, 0, 0xF, 0x3F}, {5180, 0, 0, 0x3F}, {5170, 1, 0, 0}, {5500, 0, 0, 0x3F}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mhz + c.flag);
    put(0x2A0050, 0xFFFFFFF0);
    put(0x2A0814, 0);
    put(0x2A8000, 0x1);  // chain 1 runs on its own LO
    put(0x294000, 0);
    const Chan ch(c.mhz, c.mhz);
    rf_chip_config_ops_default.set_channel(ch.get(), 1, 0, c.flag);
    EXPECT_EQ(c.lo_buf, win(0x2A0050) & 0xF);
    EXPECT_EQ(c.lo_dist, win(0x2A0814) >> 24 & 0x3F);
    EXPECT_EQ(0x483800u, win(0x2A2184) & 0x7E381F) << "A = band (5 GHz)";
    EXPECT_EQ(c.flag, field(0x2A2180, 9, 1));
    EXPECT_EQ(c.flag ? 0x18000u : 0u, win(0x2A21A4) & 0x18000);
    EXPECT_EQ(c.flag, field(0x2A0004, 10, 1)) << "band bit follows the flag for one chain";
    EXPECT_EQ(1u, win(0x2A8000)) << "chain 1 not stopped in mode 1 without the LO share";
  }
  g_board[531] = 0;  // no breakpoints: the rule is false
  put(0x2A0050, 0);
  const Chan ch(5170, 5170);
  rf_chip_config_ops_default.set_channel(ch.get(), 1, 0, 0);
  EXPECT_EQ(0u, win(0x2A0050) & 0xF);
}

TEST_F(RfaChan, Chip4002TunesSynthesiserOneOnFiveGigahertz) {
  test_rf::set_chip(0x4002, 0x100);
  const struct {
    uint16_t mhz;
    uint32_t flag, band_sel;
  } cases[] = {{5180, 0, 2}, {5060, 0, 1}, {5060, 1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mhz + c.flag);
    put(0x294084, 0xFFFFFFFF);
    rf::clear_log();
    const Chan ch(c.mhz, c.mhz);
    rf_chip_config_ops_default.set_channel(ch.get(), 3, 0, c.flag);
    EXPECT_EQ(c.band_sel, win(0x2A2014) >> 30);
    EXPECT_EQ((0xFFFFFFFFu & ~0x7FFEF8C0u) | 0xC0u, win(0x294084));
    EXPECT_FALSE(written(0x2AA414)) << "no synthesiser 2 on chip 0x4002";
  }
}

TEST_F(RfaChan, UnidentifiedChipUsesBothChainsAndTheWideEnable) {
  test_rf::set_chip(0, 0x300);
  const Chan wide(5180, 5210, 5530, 14);
  rf_chip_config_ops_default.set_channel(wide.get(), 1, 4, 0);
  EXPECT_EQ(0x80000000u, win(0x2A3C38));
  EXPECT_EQ(1u, win(0x2A8000)) << "chain 1 started too";
  EXPECT_EQ(ieee_5g(5530), field(0x2A0004, 0, 8)) << "chain 0 takes segment 2 on an unidentified chip";
  EXPECT_EQ(ieee_5g(5530), field(0x2A8004, 0, 8));
  const Chan narrow(5180, 5180);
  rf_chip_config_ops_default.set_channel(narrow.get(), 1, 0, 0);
  EXPECT_EQ(0u, win(0x2A3C38));
}

// Chip 0x4001 up to revision 0x1FF takes the early-revision sequence; 0x200 the default one.
class RfaEarlyRev : public RfaChan, public ::testing::WithParamInterface<uint32_t> {};
TEST_P(RfaEarlyRev, SequenceByRevision) {
  const bool early = GetParam() <= 0x1FF;
  test_rf::set_chip(0x4001, GetParam());
  g_hw_mode = 2;
  put(0x2AA480, 0x5);
  put(0x2AA484, 0x2);
  const Chan ch(5180, 5180);
  rf_chip_config_ops_default.set_channel(ch.get(), 3, 0, 0);
  if (early) {
    EXPECT_EQ(1u, win(0x29451C) & 1) << "5 GHz band bit";
    EXPECT_EQ(5u, win(0x2A2080) & 7) << "LO select copied from synthesiser 2";
    EXPECT_EQ(6u, win(0x2A2084) & 7) << "after synthesiser 2's 5 GHz select";
    EXPECT_EQ(1u, win(0x294314) & 1) << "shared-LO clocks in the dual-MAC modes";
    EXPECT_EQ(1u, win(0x294348) & 1);
  } else {
    EXPECT_FALSE(written(0x29451C));
    EXPECT_FALSE(written(0x294314));
  }
  EXPECT_EQ(ieee_5g(5180), field(0x2A0004, 0, 8));
  EXPECT_EQ(ieee_5g(5180), field(0x2A8004, 0, 8));
  EXPECT_EQ(1u, win(0x2A0000));
  EXPECT_EQ(1u, win(0x2A8000));
}
INSTANTIATE_TEST_SUITE_P(Revisions, RfaEarlyRev, ::testing::Values(0x100u, 0x1FFu, 0x200u));

TEST_F(RfaChan, Config5GSynthBandSelectByFrequency) {
  const struct {
    uint16_t mhz, seg1, seg2;
    uint32_t mode, flag;
    int band_sel;  // -1 not written
    uint32_t loop;
  } cases[] = {
      {4900, 4900, 0, 0, 0, -1, 0x9902000},    {4901, 4901, 0, 0, 0, 1, 0x9902000}, {5080, 5080, 0, 0, 1, 2, 0x9902000},
      {5081, 5081, 0, 0, 0, 2, 0x9902000},     {5300, 5300, 0, 0, 0, 2, 0x5A03000}, {2412, 2412, 0, 0, 0, 2, 0x9902000},
      {5180, 5530, 5060, 14, 0, 1, 0x9902000},  // segment 2 decides
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seg1 + c.flag);
    put(0x2AA414, 0);
    rf::clear_log();
    const Chan ch(c.mhz, c.seg1, c.seg2, c.mode);
    halphy_rfa_config_device_Config5GSynth(ch.get(), 0, c.flag);
    if (c.band_sel < 0)
      EXPECT_FALSE(written(0x2AA414));
    else
      EXPECT_EQ((uint32_t)c.band_sel, win(0x2AA414) >> 30);
    EXPECT_EQ(c.loop, win(0x2AA59C) & 0x1FF073FF);
  }
}

TEST_F(RfaChan, BlockedAccessDropsEveryWrite) {
  test_rf::set_chip(0x4001, 0x300);
  halphy_rfa_config_device_GetChipId();
  halphy_rfa_config_device_GetChipRev();
  g_blocked = 1;
  rf::clear_log();
  const Chan ch(5180, 5180);
  rf_chip_config_ops_default.set_channel(ch.get(), 3, 0, 0);
  EXPECT_TRUE(rf::writes().empty());
}

// ---- SetChannel of 0x4019 and 0x4007 -------------------------------------------------------

TEST_F(RfaChan, PemberSubBandWordsAndLoCalibrationCodes) {
  test_rf::set_chip(0x4019, 0x10000);
  // Sub-band 2 (5081-5250 MHz): T_B 0x8F, T_A 0x21.
  put(0x294860, 0x2 << 8 | 0x1 << 4 | 0x3 << 6 | 0x2 << 2);
  const Chan ch(5180, 5180);
  rf_chip_config_ops_4019.set_channel(ch.get(), 1, 0, 1);
  for (uint32_t j = 0; j < 8; ++j) {
    SCOPED_TRACE(j);
    const uint32_t low = j == 7 ? 0xFDB65C : j == 6 ? 0xF9B65C : 0x5DB65C;
    EXPECT_EQ((j == 7 ? 0x21u : 0x20u) << 24 | low, win(0x2A1C80 + 4 * j));
    EXPECT_EQ(0x8Fu << 24 | 0x0147B4, win(0x2A1CA0 + 4 * j));
  }
  // Written from j = 7 down, the groups interleaved.
  std::vector<uint32_t> order;
  for (const rf::Write& w : rf::writes())
    if (w.offset >= 0x2A1C80 && w.offset < 0x2A1CC0) order.push_back(w.offset);
  ASSERT_EQ(16u, order.size());
  EXPECT_EQ(0x2A1C9Cu, order[0]);
  EXPECT_EQ(0x2A1CBCu, order[1]);
  EXPECT_EQ(0x2A1C80u, order[14]);
  EXPECT_EQ(0xC00u, win(0x294844)) << "5 GHz codes kept, calibration forced";
  EXPECT_EQ(ieee_5g(5180), field(0x2940C8, 8, 8));
  EXPECT_EQ(1u, win(0x2A0004));
  // The flag still set: the codes are not read again.
  put(0x294844, 0x123);
  rf_chip_config_ops_4019.set_channel(ch.get(), 1, 0, 1);
  EXPECT_EQ(0x123u, win(0x294844));
  // Flag clear: the kept codes (2, 1) go back once.
  rf_chip_config_ops_4019.set_channel(ch.get(), 1, 0, 0);
  EXPECT_EQ(2u << 2 | 1u, win(0x294844));
  put(0x294844, 0x77);
  rf_chip_config_ops_4019.set_channel(ch.get(), 1, 0, 0);
  EXPECT_EQ(0x77u, win(0x294844)) << "forgotten";
  // 2.4 GHz: no sub-band words.
  rf::clear_log();
  const Chan two(2437, 2437);
  rf_chip_config_ops_4019.set_channel(two.get(), 1, 0, 0);
  EXPECT_FALSE(written(0x2A1C80));
  EXPECT_EQ(ieee_2g(2437), field(0x2940C8, 8, 8));
}

TEST_F(RfaChan, PemberSubBandBounds) {
  test_rf::set_chip(0x4019, 0x10000);
  const struct {
    uint16_t mhz;
    uint32_t tb;
  } cases[] = {{4901, 0xBF}, {5080, 0xBF}, {5081, 0x8F}, {5250, 0x8F}, {5251, 0x5F}, {5490, 0x5F},
               {5491, 0x3F}, {5650, 0x3F}, {5651, 0x27}, {5815, 0x27}, {5816, 0x17}};
  for (const auto& c : cases) {
    const Chan ch(c.mhz, c.mhz);
    rf_chip_config_ops_4019.set_channel(ch.get(), 1, 0, 0);
    EXPECT_EQ(c.tb, win(0x2A1CA0) >> 24) << c.mhz;
  }
}

TEST_F(RfaChan, DorvanaTunesItsOneChainOnItsSynthesiser) {
  test_rf::set_chip(0x4007, 0x5120);
  const Chan ch(5745, 5775);
  rf_chip_config_ops_4007.set_channel(ch.get(), 1, 0, 0);
  EXPECT_EQ(ieee_5g(5775), field(0x2A0004, 0, 8));
  EXPECT_EQ(1u, win(0x2A0000));
  EXPECT_EQ(2u, win(0x296014) >> 30) << "high band";
  EXPECT_EQ(0x9902000u, win(0x2961A0) & 0x1FF073FF);
  for (uint32_t r : {0x2940F0u, 0x29440Cu, 0x294418u, 0x29441Cu, 0x294420u}) EXPECT_TRUE(written(r)) << std::hex << r;
  EXPECT_FALSE(written(0x2A8000)) << "no second chain";
}

// ---- clock-output control byte -----------------------------------------------------------

TEST_F(RfaChan, BoardCtrlByteAndItsRestore) {
  const struct {
    uint8_t b36, b38;
    uint32_t group_b, variant, value;
    int ctrl;  // -1 not written
  } cases[] = {
      {0x40, 0x00, 0, 0, 3, (81 & 0x11) | 0xC0},
      {0x40, 0x10, 0, 0, 1, (80 & 0x11) | 0x40},
      {0x40, 0x00, 1, 0, 0, (80 & 0x11)},
      {0x00, 0x00, 0, 0, 3, -1},
      {0x00, 0x00, 0, 21, 0, 81 | 0xC0},
      {0x00, 0x00, 0, 1, 0, 81 | 0xC0},
      {0x00, 0x00, 0, 2, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.b36 * 1000 + c.b38 * 100 + c.group_b * 10 + c.variant);
    g_board[36] = c.b36;
    g_board[38] = c.b38;
    g_group_b = c.group_b;
    g_hw_variant = c.variant;
    rf::clear_log();
    rf_chip_config_ops_default.board_cfg_wake(c.value);
    const auto w = rf::writes_to(0x281428);
    if (c.ctrl < 0) {
      EXPECT_TRUE(w.empty());
    } else {
      ASSERT_FALSE(w.empty());
      EXPECT_EQ((uint32_t)c.ctrl, w.back());
    }
    const bool ab = c.variant == 1 || c.variant == 21;
    EXPECT_EQ(ab ? std::vector<uint32_t>{0xF1} : std::vector<uint32_t>{}, rf::writes_to(0x281404));
    EXPECT_EQ(ab ? std::vector<uint32_t>{0xF1} : std::vector<uint32_t>{}, rf::writes_to(0x28140C));
  }
  // Restore: 0x50 with board byte 38 bit 4 or on group B, else only a log.
  for (uint32_t k = 0; k < 3; ++k) {
    g_board[38] = k == 1 ? 0x10 : 0;
    g_group_b = k == 2;
    rf::clear_log();
    rf_chip_config_ops_default.clock_wake(0);
    EXPECT_EQ(k ? std::vector<uint32_t>{0x50} : std::vector<uint32_t>{}, rf::writes_to(0x281428)) << k;
  }
}

// ---- front-end pin configuration and control ------------------------------------------------

// The pin records as the front-end design gives them (fields 0-10).
uint32_t pins(std::initializer_list<uint32_t> f) {
  uint32_t v = 0, i = 0;
  for (uint32_t x : f) v |= x << (2 * i++);
  return v;
}

TEST_F(RfaChan, PinConfigurationRecordsByModes) {
  const uint32_t c0_5g_00 = pins({0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 2}), c1_5g_00 = pins({2, 1, 1, 1, 1, 0, 0, 0, 0, 0, 2}),
                 x5g_01 = pins({0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 2}), x5g_10 = pins({0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 2}),
                 x2g_01 = pins({0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}), x2g_10 = pins({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}),
                 special = pins({0, 3, 3, 3, 3, 0, 0, 0, 0, 0, 2});
  const struct {
    uint32_t band_2g, mode1, mode2, mode4;
    uint8_t b39;
    uint32_t chain0, chain1;
  } cases[] = {
      {0, 0, 0, 0, 0, c0_5g_00, c1_5g_00},
      {0, 2, 0, 0, 0, c0_5g_00, x5g_01},  // mode 2: chain 1 only
      {0, 3, 0, 0, 0, x5g_01, c1_5g_00},  // mode 3: chain 0 only
      {0, 0, 1, 0, 0, x5g_10, x5g_10},
      {0, 0, 0, 0, 0x80, special, special},
      {0, 0, 0, 3, 0, c0_5g_00 & ~0xCu, c1_5g_00},  // mode 4 clears field 1 of chain 0
      {1, 1, 0, 0, 0, x2g_01, x2g_01},
      {1, 0, 1, 0, 0x80, x2g_10, x2g_10},  // the special records are 5 GHz only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.band_2g * 10000 + c.mode1 * 1000 + c.mode2 * 100 + c.mode4 * 10 + (c.b39 ? 1 : 0));
    g_board[39] = c.b39;
    for (uint32_t r : {0x294064u, 0x29406Cu, 0x294068u, 0x294070u}) put(r, 0xFFFFFFFF);
    rf_chip_fe_ops_default.config(3, c.band_2g, c.mode1, c.mode2, 0, c.mode4);
    const uint32_t reg0 = c.band_2g ? 0x294064 : 0x294068, reg1 = c.band_2g ? 0x29406C : 0x294070;
    EXPECT_EQ(c.chain0, win(reg0) & 0x3FFFFF);
    EXPECT_EQ(c.chain1, win(reg1) & 0x3FFFFF);
    if (c.band_2g) {
      EXPECT_EQ(0xFFC00000u, win(0x294064) & 0xFFC00000) << "bits 22-31 kept";
      EXPECT_EQ(0u, win(0x294068) >> 22) << "off 5 GHz";
    } else {
      EXPECT_EQ(0x80000000u, win(0x294068) & 0xFFC00000) << "on 5 GHz, bits 22-30 cleared";
    }
  }
}

TEST_F(RfaChan, FrontEndEnablesAndBoardOverride) {
  put(0x2A0004, 0);
  put(0x2A8004, 0xFFFFFFFF);
  // 5 GHz: bit 15 always, A1 (mode1) bit 16, A3 (mode3) bit 18.
  rf_chip_fe_ops_default.config(3, 0, 3, 0, 2, 0);
  EXPECT_EQ(0x8000u | 1u << 16, win(0x2A0004));
  EXPECT_EQ((0xFFFFFFFFu & 0x27FFF) | 0x8000u | 1u << 18, win(0x2A8004));
  // 2.4 GHz: A2 bit 13, A1 bit 14, A3 bit 17; only the chains of the mask.
  put(0x2A0004, 0);
  put(0x2A8004, 0);
  rf_chip_fe_ops_default.config(1, 1, 1, 1, 1, 0);
  EXPECT_EQ(1u << 13 | 1u << 14 | 1u << 17, win(0x2A0004));
  EXPECT_EQ(0u, win(0x2A8004));
  // The board's override byte: bits 0-1 to 8-9, 4-5 to 16-17.
  g_override = 0x21;
  put(0x294064, 0xFFFFFFFF);
  rf_chip_fe_ops_default.config(1, 1, 0, 0, 0, 0);
  EXPECT_EQ(1u, field(0x294064, 8, 2));
  EXPECT_EQ(2u, field(0x294064, 16, 2));
}

struct FemCase {
  uint32_t chip, rev, cfg, band_2g, mode;
  int8_t off0, off1;
  int c0, c1;  // -1 register untouched
};
class RfaFemCtrl : public RfaChan, public ::testing::WithParamInterface<FemCase> {};
// Efuse 220-223 = 0x34 0x56 0xAB 0xCD: 2.4 GHz B0/B1 = 220/221, 5 GHz 222/223.
const FemCase kFemCases[] = {
    {0x4001, 0x300, 8, 0, 0, 0, 0, 0xC, 0xD},  // 5 GHz mode 0: byte 223's nibbles
    {0x4001, 0x300, 8, 0, 1, 0, 0, 0xA, 0xB},  // mode 1: byte 222
    {0x4001, 0x300, 8, 0, 2, 0, 0, 0xC, 0xB},         {0x4001, 0x300, 8, 0, 3, 0, 0, 0xA, 0xD},
    {0x4001, 0x300, 8, 0, 4, 0, 0, -1, -1},            // other modes: 0, nothing written
    {0x4001, 0x300, 7, 0, 1, 0, 0, 0xA - 5, 0xB - 5},  // mode 1, configuration byte at most 7
    {0x4001, 0x300, 8, 1, 0, 0, 0, 0x5, 0x6},          // 2.4 GHz: byte 221
    {0x4001, 0x300, 8, 1, 0, 2, -6, 0x7, 0x6},         // a non-positive sum keeps the efuse value
    {0x4002, 0x100, 7, 1, 0, 0, 0, 0x6, 0x6},          // 0x4002 configuration 7: c0 + 1
    {0x4001, 0x214, 10, 1, 0, 0, 0, 0x4, 0x6},         // revision 0x214: c0 - 1
    {0x4001, 0x214, 11, 1, 0, 0, 0, 0x5, 0x6},

};
TEST_P(RfaFemCtrl, FromEfuseBoardAndChip) {
  const FemCase& c = GetParam();

  test_rf::set_chip(c.chip, c.rev);
  rf::set_efuse(220, {0x34, 0x56, 0xAB, 0xCD});
  rf::set_efuse(500, (uint8_t)c.cfg);
  g_fem_offset[c.band_2g][0] = c.off0;
  g_fem_offset[c.band_2g][1] = c.off1;
  put(0x2A104C, 0xFFFFFFFF);
  put(0x2A904C, 0xFFFFFFFF);
  rf_chip_fe_ops_default.config_modal(3, c.band_2g, c.mode);
  const uint32_t keep = c.band_2g ? 0x0FFFF800 : 0xF0FFF800, shift = c.band_2g ? 28 : 24;
  const int want[2] = {c.c0, c.c1};
  for (uint32_t ch = 0; ch < 2; ++ch) {
    const uint32_t reg = ch ? 0x2A904C : 0x2A104C;
    if (want[ch] < 0)
      EXPECT_EQ(0xFFFFFFFFu, win(reg)) << ch;
    else
      EXPECT_EQ(keep | (uint32_t)want[ch] << shift, win(reg)) << ch;
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, RfaFemCtrl, ::testing::ValuesIn(kFemCases));

// 0x4007's single chain: efuse byte 37 (high nibble 2.4 GHz, low 5 GHz) plus
// the board offset, written only with configuration byte 98 above 7.
TEST_F(RfaChan, DorvanaFrontEndControl) {
  test_rf::set_chip(0x4007, 0x5120);
  rf::set_efuse(37, 0x96);
  const struct {
    uint8_t cfg;
    uint32_t band_2g;
    int8_t off;
    uint32_t want;
  } cases[] = {{8, 1, 0, 0x9FFFFFFF}, {8, 0, 0, 0xF6FFFFFF}, {8, 0, 2, 0xF8FFFFFF}, {7, 1, 0, 0xFFFFFFFF}};
  for (const auto& c : cases) {
    rf::set_efuse(98, c.cfg);
    g_fem_offset[c.band_2g][0] = c.off;
    put(0x2A104C, 0xFFFFFFFF);
    rf_chip_fe_ops_4007.config_modal(1, c.band_2g, 0);
    EXPECT_EQ(c.want, win(0x2A104C)) << (int)c.cfg << " " << c.band_2g << " " << (int)c.off;
  }
  rf::clear_log();
  rf_chip_fe_ops_4007.config(3, 0, 1, 1, 1, 1);
  EXPECT_TRUE(rf::writes().empty()) << "no pin configuration on 0x4007";
}

// ---- process bin, LDO and converter trims --------------------------------------------------

class RfaTrim : public RfaChan {
 protected:
  void SetUp() override {
    RfaChan::SetUp();
    test_rf::set_chip(0x4001, 0x214);  // the "any other" thresholds
  }
  static void set_v(uint32_t v) { rf::set_efuse(479, {(uint8_t)v, (uint8_t)(v >> 8)}); }
  static void set_conv(uint32_t w, uint32_t t) {
    rf::set_efuse(485, {(uint8_t)w, (uint8_t)(w >> 8)});
    rf::set_efuse(495, (uint8_t)t);
  }
};

TEST_F(RfaTrim, BinsByThreshold) {
  const struct {
    uint32_t v, bin;
  } cases[] = {{700, 4}, {701, 3}, {810, 3}, {811, 2}, {1250, 2}, {1251, 1}, {1600, 1}, {1601, 0}, {0, 4}};
  for (const auto& c : cases) {
    set_v(c.v);
    set_conv(0, 0);
    EXPECT_EQ(0u, rf_chip_bkp_ops_default.op0(3, 0, 0, 0)) << "blank converter record";
    EXPECT_EQ(c.bin, rf_chip_bkp_ops_default.op1(0, 0)) << c.v;
    EXPECT_EQ(c.bin, rf_chip_bkp_ops_4019.op1(0, 0)) << "one bin byte";
  }
  EXPECT_EQ(1u, field(0x280438, 16, 1)) << "the converter clock set even on a blank record";
}

TEST_F(RfaTrim, DorvanaBins) {
  test_rf::set_chip(0x4007, 0x1120);  // revision bits 12-15 not 5: 1600 and 1120
  const struct { uint32_t v, bin; } cases[] = {{1600, 0}, {1599, 2}, {1120, 2}, {1119, 4}};
  for (const auto& c : cases) {
    rf::set_efuse(78, {(uint8_t)c.v, (uint8_t)(c.v >> 8)});
    rf_chip_bkp_ops_4007.op0(1, 0, 0, 0);
    EXPECT_EQ(c.bin, rf_chip_bkp_ops_4007.op1(0, 0)) << c.v;
  }
}

// Bins 3 and 4 with the LDO flag: the band's trim from efuse plus 2, and
// the three LDO words handed to the MAC once per band.
TEST_F(RfaTrim, SlowBinLdoTrimsReachTheMacOncePerBand) {
  set_v(700);
  set_conv(0, 0);
  rf::set_efuse(19, 0xF0);  // 2.4 GHz trim 15: + 2 wraps to 1
  rf::set_efuse(36, 0x03);  // 5 GHz trim 3 -> 5
  put(0x294104, 0xFFFFFFFF);
  rf_chip_bkp_ops_default.op0(3, 0, 0, 1);
  EXPECT_EQ(1u, field(0x2940D8, 16, 4));
  EXPECT_EQ(0x100u, win(0x294104) & 0x101);
  ASSERT_EQ(1u, g_rri.size());
  EXPECT_EQ(win(0x294104) & ~1u, g_rri[0].a);
  EXPECT_EQ(win(0x2940D8), g_rri[0].b);
  EXPECT_EQ(win(0x2940EC), g_rri[0].c);
  rf_chip_bkp_ops_default.op0(3, 0, 0, 1);
  EXPECT_EQ(1u, g_rri.size()) << "2.4 GHz handed over once";
  rf_chip_bkp_ops_default.op0(3, 0, 1, 1);
  EXPECT_EQ(5u, field(0x2940EC, 24, 4));
  EXPECT_EQ(0x4u, win(0x294104) & 0x5);
  EXPECT_EQ(2u, g_rri.size()) << "5 GHz once too";
  // The flag clear: the band's enable dropped again.
  rf_chip_bkp_ops_default.op0(3, 0, 1, 0);
  EXPECT_EQ(0u, win(0x294104) & 0x5);
  // A fast part: no trim.
  set_v(1601);
  put(0x2940D8, 0);
  rf_chip_bkp_ops_default.op0(3, 0, 0, 1);
  EXPECT_EQ(0u, win(0x2940D8));
  EXPECT_EQ(2u, g_rri.size());
}

TEST_F(RfaTrim, ClockRangeByTemperatureCode) {
  set_v(1601);
  const struct {
    uint32_t t, code;
  } cases[] = {{104, 0}, {103, 1}, {73, 1}, {72, 2}, {44, 2}, {43, 3}, {17, 3}, {16, 4}, {0, 4}};
  for (const auto& c : cases) {
    set_conv(1000, c.t | 0x80);  // bit 7 is not part of T
    put(0x2A0468, 0xFFFFFFFF);
    EXPECT_EQ(1u, rf_chip_bkp_ops_default.op0(1, 0, 0, 0));
    EXPECT_EQ(c.code, field(0x2A0468, 28, 3)) << c.t;
    EXPECT_EQ(0u, win(0x2A0468) & 0x3F);
    EXPECT_EQ(0x8FFFFFC0u, win(0x2A0468) & ~0x70000000u);
  }
}

// The converter coefficients, computed here in 64-bit arithmetic from the
// record and the design's constants.
TEST_F(RfaTrim, ConverterCoefficientsPerBandwidthClass) {
  set_v(1601);
  struct K {
    uint64_t c, g1[3], g2[5], g3[8];
  };
  const K k[3] = {
      {460, {0, 90, 72}, {96, 95, 94, 93, 92}, {111, 111, 107, 100, 93, 85, 65, 40}},
      {246, {0, 64, 33}, {96, 95, 93, 91, 89}, {57, 57, 56, 53, 50, 47, 41, 32}},
      {106, {50, 77, 41}, {48, 47, 46, 45, 44}, {28, 28, 26, 25, 23, 21, 21, 19}},
  };
  const uint64_t w = 20000, t = 50;  // X = 13434 + 2250 = 15684: range 2, N = 2050944
  set_conv((uint32_t)w, (uint32_t)t);
  const uint64_t d = 0x280000 / w, n = 2050944, r = n / d;
  for (uint32_t b = 0; b < 3; ++b) {
    SCOPED_TRACE(b);
    for (uint32_t o = 0; o < 0x90; o += 4) put(0x2A0400 + o, 0xFFFFFFFF);
    put(0x2A8400, 0xFFFFFFFF);
    EXPECT_EQ(1u, rf_chip_bkp_ops_default.op0(1, (uint8_t)b, 0, 0));
    for (uint32_t j = 0; j < 3; ++j) {
      const uint64_t v = j == 0 ? 0 : (((k[b].c + k[b].g1[j]) * r + 64 - 128 * k[b].c) & 0xFFFFFFFF) >> 7;
      EXPECT_EQ(0x3F00u | (uint32_t)(v & 0x1FF) << 14, win(0x2A0400 + 4 * j)) << j;
    }
    for (uint32_t i = 0; i < 5; ++i) {
      const uint64_t v = ((k[b].g2[i] * 131072) / d + 4) >> 3;
      EXPECT_EQ(0x3EFFu | (uint32_t)(v & 0x1FF) << 14, win(0x2A040C + 4 * i)) << i;
    }
    for (uint32_t i = 0; i < 8; ++i) {
      const uint64_t v = (((k[b].g3[i] * 16384) / d) * 4 + 4) >> 2;
      EXPECT_EQ(0x3Fu | (uint32_t)(v & 0x1FF) << 6, win(0x2A0420 + 4 * i)) << i;
    }
    const int64_t a = std::max<int64_t>(0, 50 * (int64_t)r - 50);
    const uint32_t half = (uint32_t)(a >> 1) & 0xFF;
    EXPECT_EQ((0xFFFFFFFFu & ~0xFFFFDu) | half << 12 | half << 3, win(0x2A0480));
    EXPECT_EQ((uint32_t)((0x38000 / d) << 12) & 0x1FF000, win(0x2A0484) & 0x1FF07F);
    EXPECT_EQ((uint32_t)((0x20000 / d) << 12) & 0x1FF000, win(0x2A048C) & 0x1FF03F);
    EXPECT_EQ(0xFFFFFFFFu, win(0x2A8400)) << "chain 1 not in the mask";
  }
}

}  // namespace
