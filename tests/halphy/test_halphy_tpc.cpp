// Transmit power control on the PHY model with a board TPC section of the
// test's own: the log table, the pier search, the GLUT from a pier's record
// (entry count, minDG, default CLPC error), the PLUT with its zeroing, the
// efuse correction, the ALUT's alternate-table bound, and the CLPC life
// cycle: switch-on against stored errors, the converged-event count, the
// stored-error search, the gain-miss hold and the per-packet decision.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <functional>
#include <vector>

#include "core/sim_core.h"
#include "halphy/cal/halphy_caldb.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "halphy/halphy_rfa.h"
#include "halphy/halphy_tpc.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"
#include "os/whal_reg_write.h"
#include "tests/support/fw_boot.h"
#include "tests/support/rf_chip.h"

namespace {

namespace hw = sim::hw;

uint32_t reg(uint32_t off) { return hw::peek(hw::win(hw::phy::kBlock + off)); }
void set_reg(uint32_t off, uint32_t v) { hw::poke(hw::win(hw::phy::kBlock + off), v); }
uint32_t bits(uint32_t w, uint32_t lo, uint32_t width) { return w >> lo & ((1u << width) - 1); }
int32_t log_q(uint32_t x) {  // 160 log10 x - 128, rounded, within 0..255
  if (x == 0) return 0;
  const int32_t v = (int32_t)floor(160.0 * log10((double)x) - 128 + 0.5);
  return v < 0 ? 0 : v > 255 ? 255 : v;
}

constexpr uint32_t kMode2g = 11;  // a 2 GHz phy mode
constexpr uint32_t kPiers2g = 4440, kGlut2g = 4456, kEntries2g = 10231;
constexpr uint32_t kGlutC0 = 0x4500 + 0xa80;  // chain 0's GLUT of table 0

std::vector<uint8_t> g_efuse;
const rf_chip_efuse_ops kEfuse = [] {
  rf_chip_efuse_ops o{};
  o.read_byte = [](uint32_t a) -> uint32_t { return a < g_efuse.size() ? g_efuse[a] : 0; };
  return o;
}();

class Tpc : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    hw::set_hw_version(0x40010000);
    test_rf::set_chip(0x4001);
    halphy_attach();
    p_ = &halphy_phy_list.phys[0];
    board_.assign(HALPHY_BOARD_DATA_BYTES, 0);
    halphy_bdf_ctx.board_data = board_.data();
    db_.assign(sizeof(t_caldb_file), 0);
    halphy_caldb = reinterpret_cast<t_caldb_file*>(db_.data());
    memset(halphy_tpc_clpc, 0, sizeof halphy_tpc_clpc);
    halphy_tpc_gain_miss_hold = 0;
    g_efuse.assign(512, 0);
    saved_efuse_ = halphy_rfa_efuse_ops;
  }
  void TearDown() override {
    halphy_caldb = nullptr;
    halphy_bdf_ctx.board_data = nullptr;
    halphy_rfa_efuse_ops = saved_efuse_;
  }
  halphy_channel Chan(uint16_t c1, uint32_t mode = kMode2g, uint16_t flags = 1u << 3) {
    halphy_channel c{};
    c.mhz = c.band_center_freq1 = c1;
    c.phy_mode = mode;
    c.flags = flags;
    return c;
  }
  void SetCurChan(const halphy_channel& c) { halphy_phy_state[p_->phy_id].cur_chan = c; }
  uint32_t Rfsub(uint16_t mhz) {
    uint32_t r = 0, band = 0, dfs = 0;
    halphy_caldb_FindRfsubSel0(0, mhz, &r, &band, &dfs);
    return r;
  }
  void SetClpc(uint32_t rfsub, uint32_t chain, uint32_t status, int16_t err) {
    uint8_t* r = halphy_caldb->clpc[rfsub].b;
    memcpy(r + 64 + 32 * chain, &status, 4);
    memcpy(r + 136 + 4 * chain, &err, 2);
  }
  uint32_t ClpcStatus(uint32_t rfsub, uint32_t chain) {
    uint32_t v;
    memcpy(&v, halphy_caldb->clpc[rfsub].b + 64 + 32 * chain, 4);
    return v;
  }
  int16_t ClpcErr(uint32_t rfsub, uint32_t chain) {
    int16_t v;
    memcpy(&v, halphy_caldb->clpc[rfsub].b + 136 + 4 * chain, 2);
    return v;
  }
  halphy_phy_handle* p_ = nullptr;
  std::vector<uint8_t> board_, db_;
  const rf_chip_efuse_ops* saved_efuse_ = nullptr;
};

TEST(TpcKernels, LogTableIsTwentyLogTenInEighthsOfADb) {
  for (uint32_t x = 0; x < 256; ++x) EXPECT_EQ(log_q(x), halphy_tpc_LogTable[x]) << x;
}

TEST(TpcKernels, PierSearchAtBetweenAndBeyondPiers) {
  const uint8_t piers[] = {10, 20, 30, 40};
  struct {
    uint8_t c;
    uint32_t n, ret, low, high;
  } cases[] = {
      {5, 4, 1, 0, 0},   {10, 4, 1, 0, 0}, {15, 4, 0, 0, 1}, {20, 4, 1, 1, 1},
      {39, 4, 0, 2, 3},  {40, 4, 1, 3, 3}, {90, 4, 1, 3, 3}, {25, 1, 1, 0, 0},
  };
  for (const auto& t : cases) {
    uint32_t lo = 99, hi = 99;
    EXPECT_EQ(t.ret, halphy_tpc_FindPiers(t.c, piers, t.n, &lo, &hi)) << (int)t.c;
    EXPECT_EQ(t.low, lo) << (int)t.c;
    EXPECT_EQ(t.high, hi) << (int)t.c;
  }
  EXPECT_EQ(2412u, halphy_tpc_PierToMHz(112, 1));
  EXPECT_EQ(5180u, halphy_tpc_PierToMHz(76, 0));
  EXPECT_EQ(255u, halphy_tpc_PierToMHz(255, 0));
}

TEST(TpcKernels, PdadcTableInterpolatesInLogAndZeroesTheLowEnd) {
  uint8_t rec[40] = {};
  rec[0] = 200, rec[1] = 100, rec[2] = 100, rec[3] = 60;  // chain 0: {200, 100}, {100, 60}
  uint8_t t[256];
  halphy_tpc_device_BuildPdadcPowerTable(rec, t, 0, 0, 0, 0);
  const int32_t l0 = log_q(200), l1 = log_q(100);
  EXPECT_EQ(100, t[200]);
  EXPECT_EQ(60, t[100]);
  EXPECT_EQ(100 + (log_q(220) - l0) * 40 / (l0 - l1), t[255]) << "codes from 220 up read as 220";
  EXPECT_EQ(60 + (log_q(50) - l1) * 40 / (l0 - l1), t[50]);
  // Offset added to both powers.
  halphy_tpc_device_BuildPdadcPowerTable(rec, t, 0, 0, -4, 0);
  EXPECT_EQ(96, t[200]);

  // High powers near the bottom: from the first code at or below 49 whose
  // power is 221 or more, every lower code gives 0.
  uint8_t hot[40] = {};
  hot[0] = 100, hot[1] = 230, hot[2] = 60, hot[3] = 225;
  halphy_tpc_device_BuildPdadcPowerTable(hot, t, 0, 0, 0, 0);
  const int32_t h0 = log_q(100), h1 = log_q(60);
  EXPECT_EQ(225 + (log_q(50) - h1) * 5 / (h0 - h1), t[50]);
  for (uint32_t d = 0; d <= 49; ++d) EXPECT_EQ(0, t[d]) << d;
}

TEST_F(Tpc, EfuseCorrectionSlopeBoundsClampAndBlankEfuse) {
  halphy_rfa_efuse_ops = &kEfuse;
  board_[37] = 1u << 2;  // 2 GHz efuse correction on
  uint8_t rec[40] = {};
  rec[0] = 200, rec[1] = 100;  // one pair, equal to the reference detector value
  board_[9512] = 200;
  // Blank efuse: the codes are equal, no division: 0.
  EXPECT_EQ(0, halphy_tpc_device_GetOtpPowerOffset(rec, 1, 0));
  struct {
    uint8_t e[5];
  } cases[] = {{{150, 100, 120, 60, 140}}, {{150, 100, 149, 60, 140}}, {{200, 100, 150, 60, 100}}};
  for (const auto& c : cases) {
    for (uint32_t k = 0; k < 5; ++k) g_efuse[224 + k] = c.e[k];
    const int32_t le1 = log_q(c.e[1]), le3 = log_q(c.e[3]);
    const int32_t v = c.e[0] - c.e[4] + (192 - le1) * (c.e[0] - c.e[2]) / (le1 - le3);
    const int32_t s = 100 * (le1 - le3) / (2 * (c.e[0] - c.e[2]));
    const int32_t want = (s < 70 || s > 130) ? 0 : v < -12 ? -12 : v > 12 ? 12 : v;
    EXPECT_EQ(want, halphy_tpc_device_GetOtpPowerOffset(rec, 1, 0)) << (int)c.e[2];
  }
  // A detector value off the reference: no correction.
  board_[9512] = 201;
  EXPECT_EQ(0, halphy_tpc_device_GetOtpPowerOffset(rec, 1, 0));
}

TEST_F(Tpc, AlutAlternateIndexStopsAtThirtyOne) {
  // No gain steps, highest index 15, a large low-range offset: the low bins'
  // residual never rises above -481, so the alternate index climbs to its
  // last entry and stops there.
  board_[9538] = 15;
  board_[9537] = 127;
  uint8_t rec[40] = {};
  rec[0] = 200, rec[1] = 200, rec[2] = 100, rec[3] = 100;
  int16_t v[32];
  uint8_t idx[32];
  halphy_tpc_device_BuildALUT(p_, rec, v, idx, 0, 1, 0);
  // Top power 200 - 24 = 176 (bin 22), bottom max(100, 176 - 64) = 112 (bin 14).
  for (uint32_t i = 0; i < 14; ++i) {
    EXPECT_EQ(31, idx[i]) << i;
    EXPECT_EQ(128 + ((0 - 4 * 127) >> 2), v[i]) << i;
  }
  for (uint32_t i = 14; i < 32; ++i) {
    EXPECT_EQ(15, idx[i]) << i;
    EXPECT_EQ(128, v[i]) << i;
  }
}

TEST_F(Tpc, AlutFromGainSteps) {
  // Gain steps of 8 (1 dB) from index 0, highest index 8, no offset: bins
  // above the top take the index whose cumulative gain covers 32 j.
  board_[9538] = 8;
  for (uint32_t k = 0; k < 15; ++k) board_[9522 + k] = 8;
  uint8_t rec[40] = {};
  rec[20] = 200, rec[21] = 200, rec[22] = 100, rec[23] = 100;  // chain 1
  int16_t v[32];
  uint8_t idx[32];
  halphy_tpc_device_BuildALUT(p_, rec, v, idx, 0, 1, 1);
  // G[k] = 8 k - 64; top bin 22, bottom bin 14.
  for (uint32_t i = 14; i <= 22; ++i) EXPECT_EQ(8, idx[i]) << i;
  // Bin 23 + m (j = m + 1): candidate 8 + j, whose G = 8 j stays below
  // 32 j, so one index more, until 15.
  const uint8_t want_idx[9] = {10, 11, 12, 13, 14, 15, 15, 15, 15};
  for (uint32_t m = 0; m < 9; ++m) {
    EXPECT_EQ(want_idx[m], idx[23 + m]) << m;
    EXPECT_EQ(128 + (8 * want_idx[m] - 64) / 4, v[23 + m]) << m;
  }
  // Below the bottom: R = 64 gives two bins with indices 7 and 6.
  EXPECT_EQ(7, idx[13]);
  EXPECT_EQ(128 + (-8 >> 2), v[13]);
  EXPECT_EQ(6, idx[12]);
  EXPECT_EQ(128 + (-16 >> 2), v[12]);
}

TEST_F(Tpc, GlutFromTheNearerPierWithAtMostEightEntries) {
  board_[kPiers2g] = 2412 - 2300;
  board_[kPiers2g + 1] = 2432 - 2300;
  board_[kPiers2g + 2] = 255;
  // Pier 0's record: chain 0's entries {gain idx 4 + pa 1, power 100 - 4k};
  // pier 1's record differs in power.
  for (uint32_t k = 0; k < 8; ++k) {
    board_[kGlut2g + 2 * k] = (uint8_t)(4 << 3 | 1);
    board_[kGlut2g + 2 * k + 1] = (uint8_t)(100 - 4 * k);
    board_[kGlut2g + 40 + 2 * k + 1] = 50;
  }
  board_[kGlut2g + 32] = 10;  // chain 0's DAC gain
  board_[kGlut2g + 3] = 120;  // entry 1 above entry 0: entry 0 gets minDG 0x80
  board_[kEntries2g] = 12;    // more entries than a record holds
  set_reg(kGlutC0 + 8 * 8, 0x5a5a5a5a);  // the word after chain 0's eight entries
  const halphy_channel c = Chan(2422);    // half-way: the low pier
  SetCurChan(c);
  uint8_t out2[2], out1;
  halphy_tpc_device_GlutUpdate(p_, &c, 0, out2, &out1, 0);
  EXPECT_EQ(0x5a5a5a5au, reg(kGlutC0 + 8 * 8)) << "eight entries at most";
  const uint32_t w0 = reg(kGlutC0), w1 = reg(kGlutC0 + 4);
  EXPECT_EQ(100u, bits(w0, 10, 8));
  EXPECT_EQ(10u, bits(w0, 18, 8));
  EXPECT_EQ(128u, bits(w0, 0, 10)) << "no stored error and zero defaults";
  EXPECT_EQ(4u, bits(w1, 3, 5));
  EXPECT_EQ(0x80u, bits(w1, 8, 8)) << "next entry's power higher";
  EXPECT_EQ(80u, bits(w1, 16, 8));
  // Entry 2 (power 92) before entry 3 (power 88): base - p + next = 10 - 8 - 92 + 88.
  EXPECT_EQ((uint32_t)(uint8_t)(10 - 8 - 92 + 88), bits(reg(kGlutC0 + 8 * 2 + 4), 8, 8));
  EXPECT_EQ(0x80u, bits(reg(kGlutC0 + 8 * 7 + 4), 8, 8)) << "the last entry";
  // Closer to the high pier: its record.
  const halphy_channel c2 = Chan(2427);
  halphy_tpc_device_GlutUpdate(p_, &c2, 0, out2, &out1, 0);
  EXPECT_EQ(50u, bits(reg(kGlutC0), 10, 8));
}

// With predistortion on for the band and its tables kept (need status not
// "calibrate"), the GLUT is programmed for the frequency the DPD record of
// the first chosen chain says it was trained on (word 9, low half); that
// frequency is kept for the system and used while a record holds none.
TEST_F(Tpc, GlutFollowsTheStoredDpdTrainingFrequency) {
  board_[kPiers2g] = 2412 - 2300;
  board_[kPiers2g + 1] = 2432 - 2300;
  board_[kPiers2g + 2] = 255;
  for (uint32_t k = 0; k < 8; ++k) {
    board_[kGlut2g + 2 * k + 1] = 100;        // pier 0 (2412 MHz): power 100
    board_[kGlut2g + 40 + 2 * k + 1] = 50;    // pier 1 (2432 MHz): power 50
  }
  halphy_phy_state[0].dev_caps.tx_chainmask_2g = halphy_phy_state[0].dev_caps.rx_chainmask_2g = 3;
  halphy_phy_state[0].tx_chainmask = halphy_phy_state[0].rx_chainmask = 3;
  halphy_paprd_GetParamsById(0)->dpdEnable2g = 1;
  halphy_tpc_last_dpd_freq = 0;
  halphy_tpc_last_dpd_word = 0;
  const halphy_channel c = Chan(2412);
  SetCurChan(c);
  // The selected DPD records of both chains: valid, chain 0 trained at 2432 MHz.
  halphy_caldb_SelectEntries(p_, 13);
  for (uint32_t ch = 0; ch < 2; ++ch) {
    uint8_t* rec = halphy_caldb_CurEntry(0, 0, ch, 13, 0);
    ASSERT_NE(nullptr, rec) << ch;
    const uint32_t word = ch == 0 ? 0x00010000u | 2432u : 2472u;
    memcpy(rec + 36, &word, 4);
  }
  const uint8_t done[1] = {1};
  halphy_caldb_SetCalDoneStatus(0, 3, done, 13);
  uint8_t need = 9;
  halphy_caldb_GetCalNeedStatus(p_, 3, &need, 13);
  ASSERT_NE(1u, need) << "the fixture's records must count as kept";
  uint8_t out2[2], out1;
  halphy_tpc_device_GlutUpdate(p_, &c, 0, out2, &out1, 0);
  EXPECT_EQ(50u, bits(reg(kGlutC0), 10, 8)) << "the pier of 2432 MHz, not the channel's 2412";
  EXPECT_EQ(2432u, halphy_tpc_last_dpd_freq);
  EXPECT_EQ(0x00010000u | 2432u, halphy_tpc_last_dpd_word);
  // A record without a frequency keeps the stored one.
  uint32_t zero = 0;
  memcpy(halphy_caldb_CurEntry(0, 0, 0, 13, 0) + 36, &zero, 4);
  halphy_tpc_device_GlutUpdate(p_, &c, 0, out2, &out1, 0);
  EXPECT_EQ(50u, bits(reg(kGlutC0), 10, 8));
  // Predistortion off for the band: the channel's own frequency.
  halphy_paprd_GetParamsById(0)->dpdEnable2g = 0;
  halphy_tpc_device_GlutUpdate(p_, &c, 0, out2, &out1, 0);
  EXPECT_EQ(100u, bits(reg(kGlutC0), 10, 8));
}

TEST_F(Tpc, PhyOneRejectsChainOneTables) {
  halphy_phy_handle p1 = *p_;
  p1.phy_id = 1;
  set_reg(0x4500 + 0xa80 + 160, 0x77);
  halphy_tpc_device_ProgGLUT(&p1, 0xa80 + 160, 1, 1, 1, 1, 1, 1, 1);  // index 40
  EXPECT_EQ(0x77u, reg(0x4500 + 0xa80 + 160));
  halphy_tpc_device_ClearGLUT(&p1, 0xa80 + 160);
  EXPECT_EQ(0x77u, reg(0x4500 + 0xa80 + 160));
  uint8_t plut[256];
  memset(plut, 0xab, sizeof plut);
  halphy_tpc_device_ProgPLUT(&p1, 0, 1, plut);
  EXPECT_NE(0xababababu, reg(0x4780 + 0x200));
  // Mode 2 writes a zero ALUT.
  int16_t v[32];
  uint8_t idx[32];
  for (uint32_t i = 0; i < 32; ++i) v[i] = 100, idx[i] = 7;
  halphy_tpc_device_ProgALUT(p_, 0, v, idx, 0, 1);
  EXPECT_EQ(100u | 7u << 8 | 100u << 13 | 7u << 21, reg(0x5260));
  halphy_tpc_device_ProgALUT(p_, 0, v, idx, 0, 2);
  for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(0u, reg(0x5260 + 4 * k));
}

TEST_F(Tpc, ClpcOnLeavesItSettledOnlyWithValidErrorsOfEveryChain) {
  const halphy_channel c = Chan(2437);
  SetCurChan(c);
  const uint32_t r = Rfsub(2437);
  ASSERT_LT(r, 37u);
  struct {
    uint32_t s0, s1;
    uint8_t state;
  } cases[] = {{1, 1, 2}, {1, 0, 0}, {1, 2, 0}, {0, 0, 0}};
  for (const auto& t : cases) {
    SetClpc(r, 0, t.s0, 5);
    SetClpc(r, 1, t.s1, 5);
    halphy_tpc_device_ClpcControl(p_, 1);
    EXPECT_EQ(t.state, halphy_tpc_clpc[0].state) << t.s0 << t.s1;
  }
  // Not the home channel: settled.
  SetCurChan(Chan(2437, kMode2g, 0));
  halphy_tpc_device_ClpcControl(p_, 1);
  EXPECT_EQ(2, halphy_tpc_clpc[0].state);
}

TEST_F(Tpc, EightEventsConvergeAndTheSwitchOffSavesTheGlutAverage) {
  // The PHY model's loop: packets until it settles, each one before that a
  // valid power reading (an event) of both chains; at the settling packet
  // the loop's error of -5 sits in every GLUT entry.
  for (uint32_t events : {7u, 8u}) {
    SCOPED_TRACE(events);
    const halphy_channel c = Chan(2437);
    SetCurChan(c);
    const uint32_t r = Rfsub(2437);
    SetClpc(r, 0, 0, 0);
    SetClpc(r, 1, 0, 0);
    halphy_tpc_device_ClpcControl(p_, 1);
    ASSERT_EQ(0, halphy_tpc_clpc[0].state);
    hw::phy::tpc_converge(events + 1, -5);
    uint32_t sent = 0;
    while (halphy_tpc_clpc[0].state != 2 && sent < 20) {
      uint32_t mask = 3, en = 9;
      halphy_tpc_device_GetPktClpcCfg(p_, &mask, &en, 30, 5);
      EXPECT_EQ(1u, en);
      ++sent;
    }
    EXPECT_EQ(events + 1, sent) << "settled at the model's last packet";
    EXPECT_EQ(events > 7 ? 1 : 0, halphy_tpc_clpc[0].converged[0]);
    EXPECT_EQ(events > 7 ? 1 : 0, halphy_tpc_clpc[0].converged[1]);
    halphy_tpc_device_ClpcControl(p_, 0);
    if (events > 7) {
      EXPECT_EQ(1u, ClpcStatus(r, 0));
      EXPECT_EQ(-5, ClpcErr(r, 0));
      EXPECT_EQ(1u, ClpcStatus(r, 1));
      EXPECT_EQ(-5, ClpcErr(r, 1));
      // The next visit finds both errors and leaves CLPC settled.
      halphy_tpc_device_ClpcControl(p_, 1);
      EXPECT_EQ(2, halphy_tpc_clpc[0].state);
    } else {
      EXPECT_EQ(0u, ClpcStatus(r, 0));
    }
  }
}

// A channel far above its piers whose pier byte wraps in between them
// (38155 MHz: byte 15, between piers 2310 and 2330 MHz), with a high record
// whose steep pair moves the interpolated power by 61455: the interpolation
// over 35845 MHz multiplies beyond 32 bits and must still be computed
// exactly (the sanitizer build stops on a signed overflow).
TEST_F(Tpc, OnePointSetUpFarBeyondThePiersInterpolatesWithoutOverflow) {
  board_[kPiers2g] = 2310 - 2300;
  board_[kPiers2g + 1] = 2330 - 2300;
  board_[kPiers2g + 2] = 255;
  constexpr uint32_t kPdet2g = 5016, kRec = 40;
  // The low pier's chain-0 record: pairs {250, 0}, {200, 0}.
  board_[kPdet2g + 0] = 250;
  board_[kPdet2g + 2] = 200;
  // The high pier's: {255, 0}, {1, 255}: L[255] - L[1] = 255, -1 as a byte.
  board_[kPdet2g + kRec + 0] = 255;
  board_[kPdet2g + kRec + 2] = 1;
  board_[kPdet2g + kRec + 3] = 255;
  const halphy_channel c = Chan(38155);
  SetCurChan(c);
  halphy_tpc_device_GetOnePointTpcOffset(p_, &c, 0, 0, 0, 0, 0);
  EXPECT_TRUE(sim::fatal_records().empty());
}

TEST_F(Tpc, StoredErrorSearchPrefersTheLowerNeighbourWithinTheBand) {
  const uint32_t r = Rfsub(2437);
  uint8_t first = 0, last = 0;
  halphy_caldb_GetRfsubRange(1, 0, &first, &last);
  ASSERT_GT(r, first);
  ASSERT_LT(r, last);
  int16_t e = 0;
  EXPECT_EQ(0u, halphy_tpc_device_FindClpcError(p_, 2437, 0, &e));
  SetClpc(r + 1, 0, 1, 11);
  SetClpc(r - 1, 0, 2, -7);  // stale errors still count
  EXPECT_EQ(1u, halphy_tpc_device_FindClpcError(p_, 2437, 0, &e));
  EXPECT_EQ(-7, e);
  SetClpc(r, 0, 1, 3);
  EXPECT_EQ(1u, halphy_tpc_device_FindClpcError(p_, 2437, 0, &e));
  EXPECT_EQ(3, e);
  // Another band's errors are never taken.
  SetClpc(r, 0, 0, 0);
  SetClpc(r + 1, 0, 0, 0);
  SetClpc(r - 1, 0, 0, 0);
  SetClpc(last + 1, 0, 1, 9);
  EXPECT_EQ(0u, halphy_tpc_device_FindClpcError(p_, 2437, 0, &e));
  EXPECT_EQ(0u, halphy_tpc_device_FindClpcError(p_, 2437, 2, &e)) << "a chain past 1";
  // Marking stale turns status 1 into 2.
  SetClpc(r, 0, 1, 3);
  SetClpc(r, 1, 1, 3);
  const uint16_t pair[2] = {0, 2437};
  halphy_tpc_device_MarkClpcErrorsStale(p_, pair);
  EXPECT_EQ(2u, ClpcStatus(r, 0));
  EXPECT_EQ(2u, ClpcStatus(r, 1));
}

TEST_F(Tpc, GainMissHoldAndRelease) {
  hw::phy::set_gain_miss(0, 10, 10, 10);
  hw::phy::set_gain_miss(1, 0, 0, 0);
  halphy_tpc_device_CheckGainMiss(p_);
  EXPECT_EQ(0u, halphy_tpc_gain_miss_hold) << "ten misses are within bounds";
  hw::phy::set_gain_miss(1, 0, 0, 11);
  halphy_tpc_clpc[0].state = 2;
  halphy_tpc_device_CheckGainMiss(p_);
  EXPECT_EQ(1u, halphy_tpc_gain_miss_hold);
  const uint32_t held = reg(0x4524);
  EXPECT_EQ(1u, bits(held, 30, 1));
  EXPECT_EQ(0u, bits(held, 28, 1));
  EXPECT_EQ(0u, bits(held, 19, 1));
  EXPECT_EQ(1u, bits(held, 18, 1));
  EXPECT_EQ(0, halphy_tpc_clpc[0].state);
  hw::phy::set_gain_miss(1, 0, 0, 0);
  halphy_tpc_device_CheckGainMiss(p_);
  EXPECT_EQ(0u, halphy_tpc_gain_miss_hold);
  const uint32_t released = reg(0x4524);
  EXPECT_EQ(0u, bits(released, 30, 1));
  EXPECT_EQ(1u, bits(released, 28, 1));
  EXPECT_EQ(1u, bits(released, 19, 1));
}

TEST_F(Tpc, GainMissTimerChecksOnlyWithTheBoardSwitch) {
  hw::phy::set_gain_miss(0, 200, 0, 0);
  halphy_tpc_GainMissTimerCb(p_);
  EXPECT_EQ(0u, halphy_tpc_gain_miss_hold) << "switch off: no check";
  board_[37] = 1u << 7;
  halphy_tpc_GainMissTimerCb(p_);
  EXPECT_EQ(1u, halphy_tpc_gain_miss_hold);
  // The check re-armed the timer: disarm it through the stop.
  halphy_tpc_timer_running[0][1] = 1;
  halphy_tpc_StopTimers(p_);
  EXPECT_EQ(0, halphy_tpc_timer_running[0][1]);
}

TEST_F(Tpc, PacketBelowTheGtxMaximumGoesWithoutClpcInModeZero) {
  board_[1040 + 64] = 4;          // 2 GHz CLPC nibble 4: mode 0
  board_[1824 + 52] = 1;          // GTX configured
  board_[493] = 10;
  SetCurChan(Chan(2437));
  halphy_tpc_clpc[0].state = 2;
  struct {
    int32_t tpc;
    uint32_t rate_class, en;
  } cases[] = {{21, 0, 0}, {22, 0, 1}, {9, 4, 0}, {10, 4, 1}};
  for (const auto& t : cases) {
    uint32_t mask = 3, en = 9;
    halphy_tpc_device_GetPktClpcCfg(p_, &mask, &en, t.tpc, t.rate_class);
    EXPECT_EQ(t.en, en) << t.tpc << " " << t.rate_class;
  }
  // In mode 1 the GTX limit does not apply.
  board_[1040 + 64] = 1;
  uint32_t mask = 3, en = 9;
  halphy_tpc_device_GetPktClpcCfg(p_, &mask, &en, 0, 0);
  EXPECT_EQ(1u, en);
}

TEST_F(Tpc, PowerReadingAndChainDelta) {
  uint8_t out[2] = {0x11, 0x22};
  set_reg(0x4554, 0);
  set_reg(0x4554 + 0x6f00, 1u << 18 | 77u << 10);
  EXPECT_EQ(0u, halphy_tpc_device_GetTxPowerReading(p_, 3, out));
  EXPECT_EQ(0x11, out[0]) << "five invalid reads leave it";
  EXPECT_EQ(77, out[1]);
  const uint32_t want[] = {0, 0, 6, 10, 12, 0};
  for (uint32_t n = 0; n <= 5; ++n) EXPECT_EQ(want[n], halphy_tpc_device_GetChainPowerDelta(n)) << n;
}

}  // namespace

// A set-up on the channel the phy is on, with nothing changed, leaves the
// tables alone; a changed board, temperature or stored CLPC error, or
// tables someone else overwrote, rebuild them, and what is rebuilt is what
// a set-up from scratch gives.
TEST_F(Tpc, SameChannelSetUpKeepsTheTablesUntilAnInputChanges) {
  constexpr uint32_t kPdet2g = 5016, kModal2g = 1824;
  board_[kPiers2g] = 2412 - 2300;
  board_[kPiers2g + 1] = 2442 - 2300;
  board_[kPiers2g + 2] = 255;
  for (uint32_t r = 0; r < 2; ++r)
    for (uint32_t c = 0; c < 2; ++c) {
      for (uint32_t k = 0; k < 8; ++k) {
        board_[kGlut2g + 40 * r + 16 * c + 2 * k] = (uint8_t)((6 + k) << 3 | 2);
        board_[kGlut2g + 40 * r + 16 * c + 2 * k + 1] = (uint8_t)(120 - 6 * k - 3 * r);
      }
      for (uint32_t j = 0; j < 10; ++j) {
        board_[kPdet2g + 40 * r + 20 * c + 2 * j] = (uint8_t)(230 - 20 * j);
        board_[kPdet2g + 40 * r + 20 * c + 2 * j + 1] = (uint8_t)(180 - 10 * j - 4 * r);
      }
    }
  for (uint32_t k = 0; k < 15; ++k) board_[9522 + k] = 14;
  board_[9538] = 10;
  // Cold, hot and mid CLPC errors of both chains and their temperature window.
  const uint16_t errs[] = {30, 31, 40, 41, 20, 21};
  const uint32_t at[] = {65, 67, 69, 71, 53, 55};
  for (uint32_t i = 0; i < 6; ++i) memcpy(&board_[kModal2g + at[i]], &errs[i], 2);
  const int16_t t1 = -10, t2 = 10;
  memcpy(&board_[kModal2g + 73], &t1, 2);
  memcpy(&board_[kModal2g + 75], &t2, 2);
  const halphy_channel c = Chan(2422);
  SetCurChan(c);
  // Chain 0's and 1's GLUT, PLUT and ALUT words.
  const auto tables = [&] {
    std::vector<uint32_t> v;
    for (uint32_t k = 0; k < 2 * 2 * 8; ++k) v.push_back(reg(0x4500 + (k < 16 ? 0xa80 : 0xb20 - 64) + 4 * k));
    for (uint32_t ch = 0; ch < 2; ++ch) {
      for (uint32_t k = 0; k < 64; ++k) v.push_back(reg(0x4780 + 0x200 * ch + 4 * k));
      for (uint32_t k = 0; k < 16; ++k) v.push_back(reg(0x5260 + 0x80 * ch + 4 * k));
    }
    return v;
  };
  const auto table_writes = [&] {
    size_t n = 0;
    for (const auto& w : hw::writes()) {
      const uint64_t o = w.addr - hw::win(hw::phy::kBlock);
      if ((o >= 0x4f80 && o < 0x5080) || (o >= 0x4780 && o < 0x4b80) || (o >= 0x5260 && o < 0x5360)) ++n;
    }
    return n;
  };
  halphy_tpc_device_SetChannelTpc(p_, &c, 0, 1);
  const std::vector<uint32_t> first = tables();
  EXPECT_EQ(20u, bits(first[0], 0, 10)) << "the mid error at temperature 0";
  hw::set_access_log(true);
  hw::clear_log();
  halphy_tpc_device_SetChannelTpc(p_, &c, 0, 1);
  EXPECT_EQ(0u, table_writes()) << "nothing changed: the tables stay";
  EXPECT_EQ(first, tables());

  // Each change: the cached set-up rebuilds, and gives what a set-up from scratch gives.
  const struct {
    const char* what;
    std::function<void()> change;
    bool restored;  // the rebuild puts back what was there
  } changes[] = {
      {"a new board image",
       [&] { board_[kPdet2g + 3] = 150, board_[kGlut2g + 1] = 90, halphy_bdf_UpdateChecksum(); },
       false},
      {"a colder chain", [&] { halphy_caldb->hdr.curTemp[0] = -20; }, false},
      {"a stored CLPC error", [&] { SetClpc(Rfsub(2422), 1, 1, 77); }, false},
      {"tables overwritten", [&] { set_reg(0x4780 + 4 * 63, 0x01020304); }, true},
  };
  for (const auto& ch : changes) {
    SCOPED_TRACE(ch.what);
    const std::vector<uint32_t> before = tables();
    ch.change();
    hw::clear_log();
    halphy_tpc_device_SetChannelTpc(p_, &c, 0, 1);
    EXPECT_GT(table_writes(), 0u);
    const std::vector<uint32_t> cached = tables();
    if (ch.restored) EXPECT_EQ(before, cached);
    else EXPECT_NE(before, cached);
    halphy_tpc_ForgetAllChannelTables();
    halphy_tpc_device_SetChannelTpc(p_, &c, 0, 1);
    EXPECT_EQ(tables(), cached);
  }
  EXPECT_EQ(30u, bits(reg(kGlutC0), 0, 10)) << "chain 0's cold error";
  EXPECT_EQ(77u, bits(reg(0x4500 + 0xb20), 0, 10)) << "chain 1's stored error";

  // CLPC converged on chain 0 (the hardware's errors in the GLUT): the
  // set-up's switch-off stores their average, and the GLUT is rebuilt with it.
  halphy_tpc_clpc[0].converged[0] = 1;
  halphy_tpc_clpc[0].conv_mhz[0] = 2422;
  for (uint32_t k = 0; k < 8; ++k) set_reg(kGlutC0 + 8 * k, (reg(kGlutC0 + 8 * k) & ~0x3ffu) | (9 + k));
  halphy_tpc_device_SetChannelTpc(p_, &c, 0, 1);
  EXPECT_EQ(1u, ClpcStatus(Rfsub(2422), 0));
  EXPECT_EQ(12, ClpcErr(Rfsub(2422), 0)) << "the average of entries 0-6";
  const std::vector<uint32_t> saved = tables();
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(12u, bits(saved[2 * k], 0, 10)) << k;
  halphy_tpc_ForgetAllChannelTables();
  halphy_tpc_device_SetChannelTpc(p_, &c, 0, 1);
  EXPECT_EQ(saved, tables());
  hw::set_access_log(false);
}

// A home channel without stored errors: the set-up switches CLPC on, the
// PHY model's loop converges over the packets sent, and the next set-up on
// the channel (a fast change to it) stores the loop's error for both chains
// (status 1), programs it into the rebuilt GLUT and leaves CLPC settled.
TEST_F(Tpc, ConvergedLoopIsStoredAndSettlesTheNextVisit) {
  const halphy_channel c = Chan(2437);
  SetCurChan(c);
  const uint32_t r = Rfsub(2437);
  halphy_tpc_device_SetChannelTpc(p_, &c, 0x10000, 1);
  ASSERT_EQ(0, halphy_tpc_clpc[0].state) << "CLPC runs";
  hw::phy::tpc_converge(12, -9);
  for (uint32_t i = 0; i < 12; ++i) {
    uint32_t mask = 3, en = 9;
    halphy_tpc_device_GetPktClpcCfg(p_, &mask, &en, 30, 5);
  }
  EXPECT_EQ(1u, hw::phy::tpc_converged());
  EXPECT_EQ(2, halphy_tpc_clpc[0].state);
  EXPECT_EQ(0u, ClpcStatus(r, 0)) << "stored at the next switch-off";
  halphy_tpc_device_SetChannelTpc(p_, &c, 0x10000, 1);
  for (uint32_t ch = 0; ch < 2; ++ch) {
    EXPECT_EQ(1u, ClpcStatus(r, ch)) << ch;
    EXPECT_EQ(-9, ClpcErr(r, ch)) << ch;
    for (uint32_t k = 0; k < 8; ++k)
      EXPECT_EQ((uint32_t)-9 & 0x3ff, bits(reg(0x4500 + (ch ? 0xb20 : 0xa80) + 8 * k), 0, 10)) << ch << "/" << k;
  }
  EXPECT_EQ(2, halphy_tpc_clpc[0].state) << "stored errors of both chains: settled";
}
