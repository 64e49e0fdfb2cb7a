// The reset sequences read from the register access log: a full reset, a
// fast channel change, a chain-mask change, a sleep entry on an unchanged
// channel and a wake with a mask change; and the sleep/wake channel
// re-programming's noise-immunity level.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "core/sim_core.h"
#include "halphy/halphy_ani.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "halphy/halphy_rfa.h"
#include "halphy/halphy_whal.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"
#include "os/whal_reg_write.h"
#include "tests/support/fw_boot.h"
#include "whal/whal_rate.h"
#include "tests/support/rf_chip.h"

namespace {

namespace hw = sim::hw;

constexpr uint32_t kBlock = hw::phy::kBlock;
constexpr uint64_t phy_addr(uint32_t off) { return hw::win(kBlock + off); }
uint32_t reg(uint32_t off) { return hw::peek(phy_addr(off)); }
// The synthetic initial-value tables put the RF units at window
// 0x2B0000-0x2C0000 and the phy units from 0x350000 on, 0x1000 each; the
// first fourteen phy units lie below the PHY's own registers at 0x35E000.
bool in_tables(uint64_t addr) {
  const uint64_t off = addr - hw::kWindowBase;
  return (off >= 0x2b0000 && off < 0x2c0000) || (off >= 0x350000 && off < 0x35e000);
}
size_t table_writes() {
  size_t n = 0;
  for (const auto& w : hw::writes()) n += in_tables(w.addr);
  return n;
}
// Index in the write log of the first and last write to `addr` (-1 none).
long first_write(uint64_t addr) {
  const auto w = hw::writes();
  for (size_t i = 0; i < w.size(); ++i)
    if (w[i].addr == addr) return (long)i;
  return -1;
}
long first_table_write() {
  const auto w = hw::writes();
  for (size_t i = 0; i < w.size(); ++i)
    if (in_tables(w[i].addr)) return (long)i;
  return -1;
}
uint32_t cal_passes() {
  uint32_t n = 0;
  for (const sim::DiagLine& l : sim::diag_lines()) n += l.text.rfind("CALDB Size", 0) == 0;
  return n;
}

constexpr uint32_t kActivation = 0x46308, kClkGen = 0x80168, kModeReg = 0x46300, kFreqReg = 0x2c0;
constexpr uint32_t kRxMask = 0x55c0, kRetMode = 0x1928, kRetCtrl = 0x174;

// The MAC's averaged beacon RSSI as the PHY reads it.
uint32_t test_rssi = 0;

halphy_channel chan(uint16_t mhz, uint16_t c1, uint32_t mode) {
  halphy_channel c{};
  c.mhz = mhz;
  c.band_center_freq1 = c1;
  c.phy_mode = mode;
  c.max_power = 40;
  return c;
}

class ResetSeq : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    hw::set_hw_version(0x40010000);
    test_rf::set_chip(0x4001);
    static halphy_whal_ops ops{};
    ops.chan_freq_to_idx = whal_chan_freq_to_idx;
    ops.avg_beacon_rssi = [](whal_mac_ctx*, uint32_t slot) { return slot == 0 ? test_rssi : 0u; };
    halphy_whal_register(&ops);
    test_rssi = 0;
    halphy_attach();
    // The firmware's callers hold the phy locks around these operations.
    halphy_lock_phy(0);
    halphy_lock_phy(1);
    phy_locked_ = true;
    p_ = &halphy_phy_list.phys[0];
    board_.assign(HALPHY_BOARD_DATA_BYTES, 0);
    halphy_bdf_ctx.board_data = board_.data();
    whal_reg_nowait = 1;
    s().tx_chainmask = s().rx_chainmask = 3;
    s().dev_caps.tx_chainmask_5g = s().dev_caps.rx_chainmask_5g = 3;
    s().dev_caps.tx_chainmask_2g = s().dev_caps.rx_chainmask_2g = 3;
    hw::set_access_log(true);
    hw::clear_log();
  }
  bool phy_locked_ = false;
  void TearDown() override {
    if (phy_locked_) {
      halphy_unlock_phy(1);
      halphy_unlock_phy(0);
      phy_locked_ = false;
    }
    halphy_whal_register(nullptr);
    hw::set_access_log(false);
    halphy_bdf_ctx.board_data = nullptr;
    whal_reg_nowait = 0;
  }
  halphy_phy_state_t& s() { return halphy_phy_state[0]; }
  // The MAC hardware abstraction's full reset, in its order.
  void full_reset(const halphy_channel& c, uint32_t start = 0x10) {
    uint32_t flags = start, home = 0;
    halphy_reset_UpdateResetParms(p_, &c, 0, 1, &flags, &home);
    halphy_reset_ProgIniTables(p_, &s().cur_chan, flags);
    halphy_reset_device_ProgChanFlags(p_, &s().cur_chan);
    halphy_reset_ProgChannelSettings(p_, &s().cur_chan, 1, flags);
    halphy_reset_device_SetChannel(p_, &s().cur_chan, flags);
    halphy_reset_CalibrateChannel(p_, flags, home);
    halphy_ani_device_AniReset(p_, flags, &s().cur_chan, 0);
  }
  // The WAL's fast channel change.
  void fast_change(const halphy_channel& c) {
    uint32_t flags = 0x10000, home = 0;
    halphy_reset_UpdateResetParms(p_, &c, 0, 0, &flags, &home);
    halphy_reset_ProgIniTables(p_, &s().cur_chan, flags);
    halphy_reset_ProgChannelSettings(p_, &s().cur_chan, 2, flags);
    halphy_reset_device_SetChannel(p_, &s().cur_chan, flags);
    halphy_ani_device_AniReset(p_, flags, &s().cur_chan, 0);
    halphy_reset_CalibrateChannel(p_, flags, home);
  }
  halphy_phy_handle* p_ = nullptr;
  std::vector<uint8_t> board_;
};

// Tables first, then the mode sequence (clock-generator reset) of the
// channel set, the channel's frequency, class and primary index, and the
// PHY left active.
TEST_F(ResetSeq, FullResetProgramsTablesThenRunsTheModeSequence) {
  full_reset(chan(5180, 5180, 0));
  const long tables = first_table_write(), clk = first_write(hw::win(kClkGen));
  ASSERT_GE(tables, 0);
  ASSERT_GE(clk, 0) << "the mode sequence ran";
  EXPECT_LT(tables, clk);
  EXPECT_EQ(4u, hw::writes_to(hw::win(kClkGen)).size()) << "four clock-generator steps";
  EXPECT_EQ(5180u, reg(kFreqReg) & 0x1fff);
  EXPECT_EQ(0u, reg(kModeReg) & 3) << "20 MHz class";
  EXPECT_EQ(0u, reg(kModeReg) >> 2 & 7) << "primary index 0";
  EXPECT_EQ(1u, hw::writes_to(phy_addr(kActivation)).back() & 1) << "PHY active at the end";
  EXPECT_EQ(1u, halphy_periodic_running[0]);
  // A fast change to the same channel: no table unit, no mode sequence;
  // another full reset runs the mode sequence again.
  hw::clear_log();
  fast_change(chan(5180, 5180, 0));
  EXPECT_EQ(0u, table_writes());
  EXPECT_TRUE(hw::writes_to(hw::win(kClkGen)).empty());
  full_reset(chan(5180, 5180, 0));
  EXPECT_EQ(4u, hw::writes_to(hw::win(kClkGen)).size());
}

// An 80 MHz channel: class 2 and primary index 6 (5180 in 5210); then the
// next 80 MHz block by a fast change.
TEST_F(ResetSeq, FastChangeRetunesWithoutTheModeSequence) {
  full_reset(chan(5180, 5210, 10));
  EXPECT_EQ(2u, reg(kModeReg) & 3);
  EXPECT_EQ(6u, reg(kModeReg) >> 2 & 7) << "5180 in 5210: d = -30";
  const size_t full = table_writes();
  // The board turns the ADC calibration off: its preparation writes the
  // clock-generator register too.
  const uint32_t no_adc_cal = 1u << 17;
  memcpy(&board_[88], &no_adc_cal, 4);
  hw::clear_log();
  fast_change(chan(5300, 5290, 10));
  EXPECT_TRUE(hw::writes_to(hw::win(kClkGen)).empty()) << "same mode: no mode sequence";
  EXPECT_GT(table_writes(), 0u) << "the frequency units";
  EXPECT_LT(table_writes(), full);
  EXPECT_EQ(5300u, reg(kFreqReg) & 0x1fff);
  EXPECT_EQ(2u, reg(kModeReg) & 3);
  EXPECT_EQ(0u, reg(kModeReg) >> 2 & 7) << "5300 in 5290: d = +10";
}

// The WAL's chain-mask change without a channel change: no table unit; the
// receive mask reaches the chain registers and the change mark is cleared.
TEST_F(ResetSeq, ChainMaskChangeProgramsOnlyTheMasks) {
  full_reset(chan(5180, 5180, 0));
  hw::clear_log();
  halphy_reset_device_SetPhyActive(kBlock, 0);
  s().tx_chainmask = 1;
  s().rx_chainmask = 1;
  s().chainmask_changed = 1;
  halphy_reset_ProgChannelSettings(p_, &s().cur_chan, 2, 0x80000);
  halphy_reset_device_ProgramNfCcaThreshold(p_);
  halphy_reset_device_SetPhyActive(kBlock, 1);
  EXPECT_EQ(0u, table_writes());
  EXPECT_EQ((std::vector<uint32_t>{1}), hw::writes_to(phy_addr(kRxMask)));
  EXPECT_EQ(1u, reg(0x46350) & 7);
  EXPECT_EQ(0u, s().chainmask_changed);
  EXPECT_TRUE(hw::writes_to(hw::win(kClkGen)).empty());
}

// Equal channel and masks on sleep entry: nothing re-programmed, but the
// RF chip is tuned, the channel calibrated and the retention bits set.
TEST_F(ResetSeq, SleepOnAnUnchangedChannelSkipsTheTables) {
  full_reset(chan(5180, 5180, 0));
  const halphy_channel c = s().cur_chan;
  hw::clear_log();
  const uint32_t runs = cal_passes();
  halphy_rfa_config.chan_word[0] = nullptr;
  halphy_reset_DoReset(p_, &c, 3, 3, 0);
  EXPECT_EQ(0u, table_writes());
  EXPECT_TRUE(hw::writes_to(hw::win(kClkGen)).empty());
  EXPECT_EQ(0u, s().chainmask_changed);
  EXPECT_EQ(runs + 1, cal_passes());
  EXPECT_EQ(8u, reg(kRetMode) & 8) << "retention: sleep bit";
  EXPECT_EQ(0x20000u, reg(kRetCtrl) & 0x20000);
  EXPECT_EQ(0u, halphy_reset_kind);
}

// Wake with new masks: the tables again (the applied ones are forgotten),
// the mode sequence, the new receive mask, the retention bits cleared.
TEST_F(ResetSeq, WakeWithAMaskChangeReprogramsEverything) {
  full_reset(chan(5180, 5180, 0));
  const halphy_channel c = s().cur_chan;
  halphy_reset_DoReset(p_, &c, 3, 3, 0);
  hw::clear_log();
  halphy_reset_DoReset(p_, &c, 1, 1, 1);
  EXPECT_GT(table_writes(), 0u);
  EXPECT_EQ(4u, hw::writes_to(hw::win(kClkGen)).size()) << "the mode sequence runs on wake";
  ASSERT_FALSE(hw::writes_to(phy_addr(kRxMask)).empty());
  EXPECT_EQ(1u, hw::writes_to(phy_addr(kRxMask)).back() & 7);
  EXPECT_EQ(1u, s().rx_chainmask);
  EXPECT_EQ(0u, reg(kRetMode) & 8);
  EXPECT_EQ(0u, reg(kRetCtrl) & 0x20000);
  EXPECT_EQ(1u, hw::writes_to(phy_addr(kActivation)).back() & 1);
}

// Before sleep a beacon above 25 raises the applied noise-immunity level to
// at least 4 on 5 GHz and 8 on 2 GHz unless the host fixed it; the
// channel's word keeps its level. The level is read back from operation
// 5's field of PHY 0x40598 (bits 1-7: base + level).
TEST_F(ResetSeq, SleepRaisesTheNoiseImmunityLevelOnAStrongBeacon) {
  halphy_ani_Enable(p_, 1);
  struct Row {
    halphy_channel c;
    uint32_t rssi, fixed, applied;
  } rows[] = {
      {chan(5180, 5180, 0), 26, 0, 4}, {chan(5180, 5180, 0), 25, 0, 0},
      {chan(2412, 2412, 1), 26, 0, 8}, {chan(2412, 2412, 1), 26, 1, 2},
  };
  for (const Row& r : rows) {
    full_reset(r.c);
    halphy_ani_fixedMode = (uint8_t)r.fixed;
    if (r.fixed) halphy_ani_fixedLevel = 2;
    const uint32_t word = *halphy_ani_GetCtx(p_)->current;
    const uint32_t base = halphy_ani_GetCtx(p_)->baseThr5;
    sim::diag_clear();
    test_rssi = r.rssi;
    halphy_reset_device_RetentionSetChannel(p_, &s().cur_chan, 3, 3, 0);
    EXPECT_EQ((base + r.applied) & 0x7f, reg(0x40598) >> 1 & 0x7f) << r.c.mhz << " rssi " << r.rssi;
    EXPECT_EQ(word & 0xf, *halphy_ani_GetCtx(p_)->current & 0xf) << "the word's level is kept";
    halphy_ani_fixedMode = 0;
  }
}

}  // namespace
