// Ranging hardware preparation on the MAC model: a preparation and its
// restore leave the registers as they were, a second preparation and a
// restore without one change nothing, mode 1's chain overrides and index,
// the chain-mask check, and the ranging counter across a sleep.
#include <gtest/gtest.h>

#include "tests/support/board_image.h"
#include "core/sim_core.h"
#include "hw/sim_hw.h"
#include "os/cmnos_assert.h"
#include "os/os_test_util.h"
#include "whal/whal_main.h"
#include "whal/whal_rtt_ip02.h"
#include "whal/whal_xmit.h"
#include "whal_fixture.h"

namespace {

using sim::hw::peek;
using sim::hw::poke;
using sim::hw::win;

class WhalRtt : public whal_test::WhalTest {
 protected:
  void SetUp() override {
    WhalTest::SetUp();
    if (HasFatalFailure()) return;
    sim::hw::reset();
    whal_reg_nowait = 1;
    sim::hw::set_hw_version(0x40010000);
    uint8_t addr[6];
    ASSERT_NE(WHAL_ATTACH_BAD_BOARD, whalAttach(test_board::data(), addr));
    mac = &g_whal_mac_ctx[0];
  }
  uint32_t reg(uint32_t off) const { return peek(win(mac->mac_regs + off)); }
  // The PHY registers of the MAC's phy: the capture configuration (bits 30
  // and 31), the ranging control (bit 2 forced), the capture control (bit 0
  // mode, bit 8 re-armed) and the chain control (bit 28 fixed).
  uint32_t phy(uint32_t off) const { return peek(win((uint32_t)mac->phy->phy_regs + off)); }
  void set_phy(uint32_t off, uint32_t v) const { poke(win((uint32_t)mac->phy->phy_regs + off), v); }
  static constexpr uint32_t kCaptureCfg = 0x2280, kRttCtrl = 0x405f8, kCaptureCtrl = 0x405d8, kChainCtrl = 0x405fc;
  void set(uint32_t off, uint32_t v) const { poke(win(mac->mac_regs + off), v); }
  whal_mac_ctx* mac = nullptr;
};

// Mode 0 and mode 1 round trips: every saved field back (RXPCU ends with
// what the restore programs last: bit 0 set, bits 2-7 and 17-23 clear).
TEST_F(WhalRtt, PrepareAndRestoreGiveTheSavedFieldsBack) {
  for (uint32_t mode : {0u, 1u}) {
    SCOPED_TRACE(mode);
    set(WHAL_RTT_AMPI_CTRL, 0x7f);
    set(WHAL_RTT_MCMN_CTRL, 0xc0001234);
    set(WHAL_RTT_RXPCU_CTRL, 0xab01cd00);
    set(WHAL_RTT_TXPCU_CTRL, 0);
    set_phy(kCaptureCfg, 0x40000005);
    set_phy(kRttCtrl, 0);
    set_phy(kCaptureCtrl, 0x101);
    whal_tx_state_of(mac)->rtt_chainmask = 1;
    whal_rtt_frame_prepare_chm(mac, mode, 1, 0, 1);
    EXPECT_EQ(0x64u, reg(WHAL_RTT_AMPI_CTRL));
    EXPECT_EQ(0u, reg(WHAL_RTT_MCMN_CTRL) >> 30);
    EXPECT_EQ(0xc0000005u, phy(kCaptureCfg));
    EXPECT_EQ(4u, phy(kRttCtrl) & 4u) << "control bit 2 forced";
    EXPECT_EQ(0x100u << 7 | 0xffu << 16 | 1u << 6, phy(kRttCtrl) & 0x1ffffc0u) << "the capture prepared";
    EXPECT_EQ(0x001u, phy(kCaptureCtrl) & 0x101u) << "capture mode 0 clears the re-arm bit";
    if (mode == 1) {
      EXPECT_EQ(1u, reg(WHAL_RTT_TXPCU_CTRL));
      EXPECT_EQ(0x04012100u, reg(WHAL_RTT_RXPCU_CTRL)) << "response generation off, bit 16 and 0x2100 set";
    }
    whal_rtt_restore_after_chm(mac, mode);
    EXPECT_EQ(0x7fu, reg(WHAL_RTT_AMPI_CTRL));
    EXPECT_EQ(0xc0000000u, reg(WHAL_RTT_MCMN_CTRL) & 0xc0000000u);
    EXPECT_EQ(0x40000005u, phy(kCaptureCfg)) << "bit 30 back on, bit 31 back off";
    EXPECT_EQ(0u, phy(kRttCtrl) & 4u) << "control bit 2 as it was";
    EXPECT_EQ(0x100u, phy(kCaptureCtrl) & 0x100u) << "the capture re-armed";
    if (mode == 1) {
      EXPECT_EQ(0u, reg(WHAL_RTT_TXPCU_CTRL));
      EXPECT_EQ(0xab01cd01u, reg(WHAL_RTT_RXPCU_CTRL)) << "bits 8-15, 16 and 24-31 back, then bit 0";
      EXPECT_EQ(0u, phy(kCaptureCtrl) & 1u) << "capture mode 2 clears bit 0";
      EXPECT_EQ(1u, g_whal_rtt_hw_ctx[0].power_band);
    }
    EXPECT_EQ(0u, g_whal_rtt_hw_ctx[0].prepared);
  }
}

TEST_F(WhalRtt, SecondPrepareAndLoneRestoreChangeNothing) {
  whal_rtt_frame_prepare_chm(mac, 0, 0, 0, 0);
  const whal_rtt_hw_ctx saved = g_whal_rtt_hw_ctx[0];
  set(WHAL_RTT_AMPI_CTRL, 0x1f);
  whal_rtt_frame_prepare_chm(mac, 0, 1, 0, 0);
  EXPECT_EQ(0x1fu, reg(WHAL_RTT_AMPI_CTRL)) << "the second preparation writes nothing";
  EXPECT_EQ(saved.saved_ampi_low5, g_whal_rtt_hw_ctx[0].saved_ampi_low5);
  EXPECT_EQ(0u, g_whal_rtt_hw_ctx[0].capture_mode_set);
  whal_rtt_restore_after_chm(mac, 0);
  set(WHAL_RTT_AMPI_CTRL, 0x1f);
  whal_rtt_restore_after_chm(mac, 0);
  EXPECT_EQ(0x1fu, reg(WHAL_RTT_AMPI_CTRL));
  EXPECT_TRUE(sim::diag_contains("whal_rtt_restore_after_chm: mac 0 not prepared"));
}

// Mode 1 with the PHY on both chains and a one-chain mask: both overrides;
// the chain index follows the override, else the lowest chain of the mask.
TEST_F(WhalRtt, ChainOverridesAndIndex) {
  whal_tx_state_of(mac)->rtt_chainmask = 2;
  whal_rtt_frame_prepare_chm(mac, 1, 0, 1, 2);
  uint32_t tx = 0, rx = 0;
  halphy_reset_GetChainMasks(0, &tx, &rx);
  EXPECT_EQ(rx == 3 ? 1u : 0u, phy(kChainCtrl) >> 28 & 1u);
  EXPECT_EQ(tx == 3 ? 1u : 64u, whal_rtt_get_chain_index(mac));
  whal_rtt_restore_after_chm(mac, 1);
  g_whal_rtt_hw_ctx[0].selfgen_chainmask = 0;
  EXPECT_EQ(64u, whal_rtt_get_chain_index(mac));
  whal_rtt_update_selfgen_chainmask(mac, 0b0110);
  EXPECT_EQ(1u, whal_rtt_get_chain_index(mac));
  EXPECT_EQ(6u, g_whal_rtt_hw_ctx[0].selfgen_chainmask);
}

TEST_F(WhalRtt, ModeOneChainMaskMustBeTheRangingMask) {
  whal_tx_state_of(mac)->rtt_chainmask = 1;
  for (uint32_t mask : {0u, 2u}) {
    const int before = sim::fatal_count();
    os_test::run_in_thread([&] { whal_rtt_frame_prepare_chm(mac, 1, 0, 0, mask); });
    EXPECT_EQ(before + 1, sim::fatal_count()) << mask;
    EXPECT_EQ(147u, cmnos_assert_line());
  }
  EXPECT_EQ(0u, g_whal_rtt_hw_ctx[0].prepared);
}

// 2500 us asleep: 200000 counts, carried into the high word.
TEST_F(WhalRtt, SleepAdvancesTheRangingCounterByEightyPerMicrosecond) {
  set(WHAL_RTT_COUNTER_LO, 0xffffffff - 100000);
  set(WHAL_RTT_COUNTER_HI, 7);
  whal_rtt_wmac_sleep_event_handler(mac, 1, WHAL_RTT_EV_BEFORE_SLEEP);
  sim::clock_advance_us(1000);
  whal_rtt_wmac_sleep_event_handler(mac, 1, WHAL_RTT_EV_BEFORE_SLEEP);   // still the first start
  sim::clock_advance_us(1500);
  whal_rtt_wmac_sleep_event_handler(mac, 1, WHAL_RTT_EV_AFTER_WAKE);
  const uint64_t v = (uint64_t)reg(WHAL_RTT_COUNTER_HI) << 32 | reg(WHAL_RTT_COUNTER_LO);
  EXPECT_EQ((7ull << 32 | (0xffffffffull - 100000)) + 200000, v);
  whal_rtt_wmac_sleep_event_handler(mac, 1, WHAL_RTT_EV_AFTER_WAKE);   // not asleep: nothing
  EXPECT_EQ(v, (uint64_t)reg(WHAL_RTT_COUNTER_HI) << 32 | reg(WHAL_RTT_COUNTER_LO));
  // The wrong domain for the MAC.
  const int before = sim::fatal_count();
  os_test::run_in_thread([&] { whal_rtt_wmac_sleep_event_handler(mac, 2, WHAL_RTT_EV_BEFORE_SLEEP); });
  EXPECT_EQ(before + 1, sim::fatal_count());
  EXPECT_EQ(461u, cmnos_assert_line());
  os_test::run_in_thread([&] { whal_rtt_wmac_sleep_event_handler(&g_whal_mac_ctx[1], 1, 0); });
  EXPECT_EQ(464u, cmnos_assert_line());
}

}  // namespace
