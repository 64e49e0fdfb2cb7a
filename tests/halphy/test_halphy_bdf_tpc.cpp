// Transmit power from board data on a test board image: the rate-index map
// and the host's rate-power query, CTL edge limits, forced and reduced
// transmit power, SAR caps and SAR registers, and the ranging delays.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "core/sim_core.h"
#include "halphy/cal/halphy_caldb.h"
#include "halphy/chip/kelvra_bdf.h"
#include "halphy/device/comDev_bdf.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf_tpc.h"
#include "hw/sim_hw.h"
#include "os/wlan_bits.h"

namespace {

namespace hw = sim::hw;

constexpr uint32_t kPhy = 0x300000;  // PHY 0's register block
constexpr uint32_t kCtl = 12264;     // the board's CTL section
constexpr uint32_t kMode5g20 = 0, kMode2g20 = 1;

class BdfTpc : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    img_.assign(HALPHY_BOARD_DATA_BYTES, 0);
    halphy_bdf_ctx = {};
    halphy_bdf_ctx.board_data = img_.data();
    g_halphy_bdf_ops = &halphy_bdf_ops;
    phy_ = &halphy_phy_list.phys[0];
    phy_->phy_id = 0;
    phy_->phy_regs = kPhy;
    halphy_phy_list.phy_count = 1;
    halphy_phy_list.hw_mode = 0;
    hw::set_hw_version(0x40010000);  // no SAR register
    halphy_phy_state[0].tx_chainmask = halphy_phy_state[0].rx_chainmask = 3;
    halphy_dev_caps& caps = halphy_phy_state[0].dev_caps;
    caps.tx_chainmask_2g = caps.rx_chainmask_2g = caps.tx_chainmask_5g = caps.rx_chainmask_5g = 3;
    for (auto& c : halphy_bdf_power_cap) c[0] = c[1] = 63;
    memset(halphy_bdf_sar_enabled, 0, sizeof halphy_bdf_sar_enabled);
    memset(halphy_bdf_sar_index, 0xfe, sizeof halphy_bdf_sar_index);
    halphy_bdf_sar_v1_evaluated = 0;
    memset(halphy_bdf_phy_is_2g, 0, sizeof halphy_bdf_phy_is_2g);
    halphy_bdf_ctx.ctl_group_5g = halphy_bdf_ctx.ctl_group_2g = 0xe0;
  }
  void TearDown() override { halphy_bdf_ctx = {}; }
  static uint32_t reg(uint32_t off) { return hw::peek(hw::win(kPhy + off)); }
  static void set_reg(uint32_t off, uint32_t v) { hw::poke(hw::win(kPhy + off), v); }
  halphy_channel chan(uint16_t mhz, uint32_t mode, uint8_t reg_dbm = 30) {
    halphy_channel c{};
    c.mhz = c.band_center_freq1 = mhz;
    c.phy_mode = mode;
    c.max_power = reg_dbm;
    halphy_phy_state[0].cur_chan = c;
    halphy_cur_phy_mode[0] = (uint8_t)mode;
    return c;
  }
  void evaluate(const halphy_channel& c, uint32_t limit = 63) {
    halphy_bdf_device_SetPerChainSarLimit(phy_, &c, halphy_bdf_ctx.tx_power_rec[0], limit);
  }
  int32_t rate(uint32_t r, uint32_t flags) { return halphy_bdf_GetRateTPC(phy_, nullptr, r, flags, 0); }
  void put16(uint32_t off, int16_t v) { wlan_put_le16(&img_[off], (uint16_t)v); }
  std::vector<uint8_t> img_;
  halphy_phy_handle* phy_ = nullptr;
};

// ---- rate indices and the host's query

TEST_F(BdfTpc, RateIndexByModeStreamsAndMcs) {
  const struct {
    uint32_t mode, streams, mcs, rix;
  } cases[] = {
      {0, 1, 0, 3},   {0, 1, 4, 7},   {3, 2, 11, 8},    // legacy: the table by mcs, streams ignored
      {0, 1, 12, 129}, {3, 1, 12, 129},                 // no 13th legacy rate
      {4, 1, 0, 12},  {4, 2, 3, 23},  {7, 2, 7, 43},  {8, 1, 9, 53},  {10, 2, 9, 103},
      {14, 1, 0, 129}, {15, 2, 5, 129}, {16, 1, 0, 129},  // no rate
      {4, 3, 5, 5},                                      // other stream counts: base 0
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.rix, halphy_bdf_GetTpcRateIndex(c.mode, c.streams, c.mcs)) << c.mode << "/" << c.streams << "/" << c.mcs;
}

TEST_F(BdfTpc, RatePowerRefusesWhatHasNoRate) {
  const halphy_channel c = chan(5180, kMode5g20);
  evaluate(c);
  uint8_t* rec = halphy_bdf_ctx.tx_power_rec[0];
  wlan_put_le16(rec + 2 * 12, 30);  // HT20 MCS 0
  wlan_put_le16(rec + 320, 40), wlan_put_le16(rec + 322, 40);
  EXPECT_EQ(30u, halphy_bdf_GetRatePower(4, 0, 1, 0, 1, 0));
  const struct {
    uint32_t mode, mcs, streams, m, bw, x;
  } bad[] = {
      {4, 0, 3, 0, 1, 0},   // three streams
      {4, 0, 1, 0, 0, 0},   {4, 0, 1, 0, 4, 0},   // bandwidth outside 1-3
      {17, 0, 1, 0, 1, 0},  {4, 13, 1, 0, 1, 0},  {4, 0, 1, 2, 1, 0},  {4, 0, 1, 0, 1, 2},
      {0, 12, 1, 0, 1, 0},  // admitted by the ranges, but legacy rates end at mcs 11
      {16, 0, 1, 0, 1, 0},  {14, 0, 1, 0, 1, 0},  // no rate for the mode
  };
  for (const auto& b : bad)
    EXPECT_EQ(255u, halphy_bdf_GetRatePower(b.mode, b.mcs, b.streams, b.m, b.bw, b.x)) << b.mode << "/" << b.mcs;
}

// ---- CTL edges

// One 5 GHz OFDM entry per domain, sharing edges 5160 and 5200 MHz.
void ofdm_entry(std::vector<uint8_t>& img, uint32_t e, uint32_t domain, uint8_t p0, uint8_t p1) {
  uint8_t* ent = &img[kCtl + 1020 + 6 * e];
  ent[0] = 0, ent[1] = (uint8_t)(domain << 1);
  wlan_put_le16(ent + 2, 3), wlan_put_le16(ent + 4, 3);
  img[kCtl + 1104 + 29 * e] = p0;
  img[kCtl + 1104 + 29 * e + 1] = p1;
}

TEST_F(BdfTpc, CtlEdgesBitSevenAndDomains) {
  for (uint32_t i = 0; i < 29; ++i) img_[kCtl + 1074 + i] = (uint8_t)(i < 2 ? 72 + 8 * i : 255);  // 5160, 5200, then beyond
  halphy_bdf_ctx.ctl_group_5g = 0x10;
  const struct {
    uint16_t mhz;
    uint8_t p0, p1, want;
  } cases[] = {
      {5160, 0x20, 0x80 | 50, 32},  // on an edge, bit 7 clear
      {5200, 0x20, 0x80 | 50, 50},  // on an edge with bit 7
      {5180, 0x80 | 30, 40, 30},    // between: the lower edge's bit 7 limits
      {5180, 30, 40, 63},           // between without bit 7: no limit
      {5150, 0x80 | 30, 40, 63},    // below the first edge
  };
  for (const auto& c : cases) {
    ofdm_entry(img_, 0, 1, c.p0, c.p1);
    evaluate(chan(c.mhz, kMode5g20));
    EXPECT_EQ(c.want, halphy_bdf_ctl_table[0][0]) << c.mhz << " 0x" << std::hex << (int)c.p0;
    EXPECT_EQ(c.want, halphy_bdf_ctl_table[0][32]) << "two chains";
  }
  // Past the last edge: the last edge's bit 7 (edge list of two: the rest
  // lie below 5160 MHz... the list holds 29 edges, so put the last at 5200).
  for (uint32_t i = 0; i < 29; ++i) img_[kCtl + 1074 + i] = (uint8_t)(44 + i);  // 5020 ... 5160
  for (uint8_t last : {(uint8_t)(0x80 | 28), (uint8_t)28}) {
    img_[kCtl + 1104 + 28] = last;
    evaluate(chan(5240, kMode5g20));
    EXPECT_EQ(last & 0x80 ? 28u : 63u, halphy_bdf_ctl_table[0][0]);
  }
  // CTL 0xE0: domains 1, 4 and 3, the smallest kept.
  for (uint32_t i = 0; i < 29; ++i) img_[kCtl + 1074 + i] = (uint8_t)(i < 2 ? 72 + 8 * i : 255);
  ofdm_entry(img_, 0, 1, 40, 0);
  ofdm_entry(img_, 1, 4, 35, 0);
  ofdm_entry(img_, 2, 3, 38, 0);
  ofdm_entry(img_, 3, 2, 20, 0);  // not among them
  halphy_bdf_ctx.ctl_group_5g = 0xe0;
  evaluate(chan(5160, kMode5g20));
  EXPECT_EQ(35u, halphy_bdf_ctl_table[0][0]);
  // Upper nibble 0: no CTL evaluation.
  halphy_bdf_ctx.ctl_group_5g = 0x00;
  evaluate(chan(5160, kMode5g20));
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(63u, halphy_bdf_ctl_table[0][i]) << i;
}

// ---- transmit power

TEST_F(BdfTpc, ForcedPowerAddsTheNfOffsetToEveryRate) {
  const halphy_channel c = chan(5180, kMode5g20);
  img_[11845] = (uint8_t)-5, img_[11846] = 5, img_[11847] = 2, img_[11848] = 4;  // window and offsets
  evaluate(c);  // leaves the CTL limits open
  uint16_t out = 0;
  halphy_bdf_device_SetTransmitPower(phy_, &c, 30, &out, 1, 0, 0, 1);
  for (uint32_t r : {0u, 7u, 12u, 100u, 128u}) EXPECT_EQ(34, rate(r, 1)) << r;
  // Two chains: M = 34 + 6; the phy's power is the forced one.
  EXPECT_EQ(34u, out);
}

TEST_F(BdfTpc, ForcedTwoLowersEveryRateDownToMinusTheOffset) {
  for (uint32_t i = 0; i < 119; ++i) img_[11488 + i] = 20;
  img_[11488 + 4] = 5;   // rate 7
  img_[9708] = 4;        // the power offset byte
  const halphy_channel c = chan(5180, kMode5g20);
  uint16_t out = 0;
  halphy_bdf_device_SetTransmitPower(phy_, &c, 60, &out, 0, 2, 0, 1);
  EXPECT_EQ(8, rate(11, 1)) << "20 - 12";
  EXPECT_EQ(-4, rate(7, 1)) << "5 - 12, not below -4";
  // The force flag: twice the forced value.
  halphy_bdf_device_SetTransmitPower(phy_, &c, 60, &out, 4, 3, 0, 1);
  EXPECT_EQ(14, rate(11, 1));
}

TEST_F(BdfTpc, ChainCountsOfTheLimitsAndTheMaximum) {
  for (uint32_t i = 0; i < 119; ++i) img_[11488 + i] = 60;
  const halphy_channel c = chan(5180, kMode5g20, 25);  // regulatory 50
  uint16_t out = 0;
  halphy_bdf_device_SetTransmitPower(phy_, &c, 63, &out, 0, 0, 0, 1);
  EXPECT_EQ(50, rate(7, 1));
  EXPECT_EQ(44, rate(7, 3)) << "two chains back off 6";
  EXPECT_EQ(44, rate(7, 0xf)) << "a four-chain mask takes the two-chain limit";
  EXPECT_EQ(50u, out) << "min(cap, power, 44 + 6)";
}

TEST_F(BdfTpc, SarRowsTemperatureAndRateGroupOffsets) {
  // Slot 52: board rows 0-4, the host row at 255, 63s for any other index.
  img_[15700 + 8 * 4 + 4] = 11, img_[15700 + 8 * 4 + 6] = 13;
  const uint8_t host[2][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
  const struct {
    uint32_t index, chain;
    uint8_t want[3];
  } rows[] = {{4, 1, {11, 0, 13}}, {255, 1, {4, 5, 6}}, {5, 0, {63, 63, 63}}, {0xfe, 0, {63, 63, 63}}, {0, 2, {63, 63, 63}}};
  for (const auto& r : rows) {
    uint8_t out[3] = {};
    halphy_bdf_device_GetSarLimits(r.index, r.chain, out, host);
    EXPECT_EQ(0, memcmp(r.want, out, 3)) << r.index << "/" << r.chain;
  }
  // Slot 27: the chains' average temperature against the band's window.
  std::vector<uint8_t> caldb(336, 0);
  halphy_caldb = reinterpret_cast<t_caldb_file*>(caldb.data());
  img_[11845] = (uint8_t)-10, img_[11846] = 10, img_[11847] = (uint8_t)-3, img_[11848] = 5;
  const struct {
    int16_t t0, t1;
    uint32_t chains;
    int32_t want;
  } temps[] = {{-20, 0, 1, -3}, {-20, 0, 3, 0}, {30, 0, 3, 5}, {0, 12, 2, 5}, {10, 10, 3, 0}};
  for (const auto& t : temps) {
    const int16_t cur[2] = {t.t0, t.t1};
    memcpy(&caldb[36], cur, sizeof cur);
    EXPECT_EQ(t.want, halphy_bdf_device_GetTempPowerAdjust(phy_, t.chains)) << t.t0 << "/" << t.t1;
  }
  img_[11846] = (uint8_t)-10;  // no window
  EXPECT_EQ(0, halphy_bdf_device_GetTempPowerAdjust(phy_, 1));
  halphy_caldb = nullptr;
}

// ---- SAR

TEST_F(BdfTpc, SarVersionZeroByChip) {
  img_[15700 + 0 + 0] = img_[15700 + 1] = img_[15700 + 2] = 40;   // index 0, chain 0
  img_[15700 + 12] = img_[15700 + 13] = img_[15700 + 14] = 30;    // index 1, chain 1
  halphy_bdf_sar_index[0] = 0, halphy_bdf_sar_index[1] = 1;
  EXPECT_EQ(30, halphy_bdf_device_AddSarLimitTPC(60, 7, 0, 3));
  hw::set_hw_version(0x40050000);
  EXPECT_EQ(40, halphy_bdf_device_AddSarLimitTPC(60, 7, 0, 3));
  EXPECT_EQ(20, halphy_bdf_device_AddSarLimitTPC(20, 7, 0, 3));
  img_[17552] = 2;  // another version: unchanged
  EXPECT_EQ(60, halphy_bdf_device_AddSarLimitTPC(60, 7, 0, 3));
}

TEST_F(BdfTpc, SarVersionOneRowsAndIndexesWithoutARow) {
  img_[17552] = 1;
  const halphy_channel c = chan(5180, 8);  // mode 8: group 0
  EXPECT_EQ(63, halphyBdfComponentGetPerChainPrioSarLimit(0, 0, &c, 0)) << "before any evaluation";
  // Sub-table 1, group 0, bin 0 of domain 0: {chain 0, chain 1, ...}.
  const uint8_t bins[5] = {76, 100, 120, 140, 160};  // 5180 MHz is bin 76: the first
  memcpy(&img_[17558], bins, sizeof bins);
  img_[18144 + 68 + 0] = 22, img_[18144 + 68 + 1] = 24;
  evaluate(c);
  halphy_bdf_sar_index[0] = 1, halphy_bdf_sar_index[1] = 1;
  EXPECT_EQ(22, halphyBdfComponentGetPerChainPrioSarLimit(0, 0, &c, 0));
  EXPECT_EQ(24, halphyBdfComponentGetPerChainPrioSarLimit(0, 1, &c, 0));
  halphy_bdf_sar_index[0] = 0xfe;  // disabled, no row
  EXPECT_EQ(63, halphyBdfComponentGetPerChainPrioSarLimit(0, 0, &c, 0));
  EXPECT_EQ(63, halphyBdfComponentGetPerChainPrioSarLimit(0, 2, &c, 0)) << "no third chain";
  halphy_bdf_sar_index[1] = 4;     // beyond the four rows
  EXPECT_EQ(63, halphyBdfComponentGetPerChainPrioSarLimit(0, 1, &c, 0));
}

TEST_F(BdfTpc, SarRegisterDefaultsAndChainLimits) {
  hw::set_hw_version(0x40050000);
  img_[11355] = 1, img_[11356] = 0, img_[11357] = 30;  // 2.4 GHz defaults, chain 0 byte 0
  chan(2412, kMode2g20);
  set_reg(0x5464, 0);
  halphyBdfComponentApplySarLimits(phy_, 1);
  EXPECT_EQ(1u | 0u << 1 | 30u << 8, reg(0x5464)) << "the default path writes the 0";
  const halphy_channel c = chan(2412, kMode2g20);
  halphyBdfComponentSetChainSarReg(phy_, 0, 1, &c);
  EXPECT_EQ(1u | 63u << 1 | 30u << 8, reg(0x5464)) << "the per-chain path takes 0 as 63";
  // Outside the SAR register chips nothing is written.
  hw::set_hw_version(0x40010000);
  set_reg(0x5464, 0);
  halphyBdfComponentApplySarLimits(phy_, 1);
  halphyBdfComponentSetChainSarReg(phy_, 1, 1, &c);
  EXPECT_EQ(0u, reg(0x5464));
}

// ---- receive tables, RSSI offsets, NF / maximum CCA power

TEST_F(BdfTpc, ReceiveTablesRssiOffsetsAndNf) {
  // 5 GHz tables at 15812 and 15876: bins 5180, 5260, 5500, 5745 MHz, then 5785.
  const uint8_t bins5[4] = {76, 92, 140, 189};
  img_[15812 + 4] = 4, img_[15812 + 5] = 2;
  memcpy(&img_[15812 + 8], bins5, 4);
  img_[15876 + 4] = 1, img_[15876 + 8] = 197;
  const struct {
    uint16_t mhz;
    uint32_t index;
  } cases[] = {{5170, 0}, {5180, 0}, {5200, 0}, {5260, 1}, {5745, 3}, {5785, 4}, {5825, 4}};
  for (const auto& c : cases) {
    const halphy_channel ch = chan(c.mhz, kMode5g20);
    EXPECT_EQ(c.index, halphy_bdf_device_FindChanRxCalIndex(phy_, &ch)) << c.mhz;
  }
  // Entry 1 (5260 MHz): chain bytes -30 / -20, the alternate ones at +8.
  uint8_t* e = &img_[15812 + 16 + 12];
  e[0] = (uint8_t)-30, e[1] = (uint8_t)-20, e[2] = 7, e[3] = 8, e[8] = 0, e[9] = (uint8_t)-10;
  halphy_channel ch = chan(5260, kMode5g20);
  EXPECT_EQ(66u, halphy_bdf_device_GetChanRssiOffset(phy_, 3, &ch)) << "the smaller of -30 and -20, + 96";
  EXPECT_EQ(76u, halphy_bdf_device_GetChanRssiOffset(phy_, 2, &ch));
  ch.flags = 2;
  EXPECT_EQ(86u, halphy_bdf_device_GetChanRssiOffset(phy_, 3, &ch)) << "a zero byte does not count";
  EXPECT_EQ(0u, halphy_bdf_device_GetChanRssiOffset(phy_, 1, &ch)) << "none";
  uint8_t a[2] = {}, b[2] = {};
  halphy_bdf_device_GetChanRxCalChains(phy_, a, b);
  EXPECT_EQ((uint8_t)-30, a[0]);
  EXPECT_EQ(8u, b[1]);
  // RSSI offset by frequency group, or from the channel table when the phy section says so.
  img_[400 + 2] = (uint8_t)-4;  // group 2: 5001-5210 MHz
  int8_t off = 0;
  halphy_bdf_device_GetRssiOffset(phy_, 5180, &off, 3);
  EXPECT_EQ(-4, off);
  img_[1040 + 9] = 1u << 6;
  chan(5260, kMode5g20);
  halphy_bdf_device_GetRssiOffset(phy_, 5260, &off, 3);
  EXPECT_EQ(66, off);
  // NF / maximum CCA power of group 2: two-chain table for two receive chains.
  put16(352 + 8, -70), put16(352 + 10, -72);
  put16(410 + 8, -80), put16(410 + 10, -82);
  chan(5180, kMode5g20);
  int16_t nf[2] = {};
  halphy_bdf_device_GetNFMaxCCAPwr(phy_, nf);
  EXPECT_EQ(-70, nf[0]);
  EXPECT_EQ(-72, nf[1]);
}

// ---- ranging delays

TEST_F(BdfTpc, RangingDelays) {
  set_reg(0x2178, 0), set_reg(0x1928, 0);  // no chain select
  put16(16012 + 50, 11);                   // phy 0 lower tx table, d = 8 (w = 3 only)
  put16(16012 + 0, 7);                     // lower tx table, d = 0, w = 0
  put16(16012 + 112 + 0, 9);               // upper tx table
  put16(16272 + 0, 3);                     // secondary tx delay, d = 0, w = 0
  const struct {
    uint16_t center;
    uint32_t mode, d, w, chains, want;
  } cases[] = {
      {5180, kMode5g20, 8, 3, 2, 1100}, {5180, kMode5g20, 8, 2, 2, 0},
      {5489, kMode5g20, 0, 0, 2, 700},  {5490, kMode5g20, 0, 0, 2, 900},
      {5489, kMode5g20, 0, 0, 1, 1000},  // one chain adds the secondary delay
      {2412, kMode2g20, 9, 3, 2, 6000000},  // all delays 0 on 2 GHz: 60000 x 100
  };
  for (const auto& c : cases) {
    chan(c.center, c.mode);
    EXPECT_EQ(c.want, halphy_bdf_device_GetRTTChainDelta(phy_, c.d, c.w, 0, c.chains)) << c.center << " d " << c.d;
  }
  set_reg(0x2178, 0x80000000u);   // chain select on transmit
  put16(16476 + 0, 5);
  chan(5489, kMode5g20);
  EXPECT_EQ(1200u, halphy_bdf_device_GetRTTChainDelta(phy_, 0, 0, 0, 2));
}

}  // namespace
