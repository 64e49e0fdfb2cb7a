// WMAC low-power context and recorder: attach values, the recorder ring,
// parameters, the interrupt note, time while asleep or frozen, the RF wake
// delay's programmed value and latencies, and the MAC domains' clients.
#include <gtest/gtest.h>

#include <cstring>

#include "coex/whal/whal_coex.h"
#include "hw/sim_hw.h"
#include "os/cmnos_assert.h"
#include "os/os_test_util.h"
#include "whal/lputils.h"
#include "whal/whal_main.h"
#include "whal/whal_wmac_recipes.h"
#include "whal_fixture.h"
#include "tests/support/rf_chip.h"

namespace {

class WmacCtxt : public whal_test::WhalTest {
 protected:
  void SetUp() override {
    WhalTest::SetUp();
    lputils_callback_util_init();
    whal_wmac_pdev_attach(m(0));
    whal_wmac_pdev_attach(m(1));
  }
  static whal_mac_ctx* m(uint32_t id) {
    g_whal_mac_ctx[id].mac_id = (uint8_t)id;
    return &g_whal_mac_ctx[id];
  }
  static whal_wmac_mac_ctxt* c(uint32_t id) { return &g_whal_wmac_mac_ctxt[id]; }
};

// The hardware-DTIM beacon window is kept per MAC; a timer restore without
// register access fails (0) and leaves the sleep to its caller.
TEST_F(WmacCtxt, BeaconWindowPerMacAndARefusedTimerRestore) {
  const uint32_t before = g_whal_wmac_bcn_window[1].writes;
  whal_wmac_set_hw_dtim_bcn_window(m(1), 4200, 0x5a);
  whal_wmac_set_hw_dtim_bcn_window(m(0), 1300, 0x3c);
  EXPECT_EQ(4200u, g_whal_wmac_bcn_window[1].window_us);
  EXPECT_EQ(0x5au, g_whal_wmac_bcn_window[1].value);
  EXPECT_EQ(before + 1, g_whal_wmac_bcn_window[1].writes);
  EXPECT_EQ(1300u, g_whal_wmac_bcn_window[0].window_us);
  EXPECT_EQ(0x3cu, g_whal_wmac_bcn_window[0].value);

  whal_test::g_blocked = 1;
  EXPECT_EQ(0u, whal_wmac_hw_dtim_sleep(m(0), WHAL_WMAC_HW_DTIM_RESTORE));
  EXPECT_EQ(1u, whal_wmac_hw_dtim_sleep(m(0), WHAL_WMAC_HW_DTIM_SAVE));
  whal_test::g_blocked = 0;
  EXPECT_TRUE(sim::diag_contains("wmac: mac 0 timer restore without register access"));
}

TEST_F(WmacCtxt, AttachValuesAndTheRecorderRing) {
  EXPECT_EQ(WHAL_WMAC_STATE_AWAKE, c(1)->state);
  EXPECT_EQ(1u, c(1)->sleep_option);
  EXPECT_EQ(1u, c(1)->reset_time_freeze);
  EXPECT_EQ(1u, c(1)->rssi_comp_enabled);
  EXPECT_EQ(1u, c(1)->full_chain_forced);
  EXPECT_EQ(1u, c(1)->mac_id);
  whal_wmac_recorder& r = g_whal_wmac_recorder[0];
  EXPECT_EQ(1u, r.write_idx);  // event 0 of the attach
  c(0)->flags = 0x80;
  for (uint32_t i = 1; i < 32; ++i) whal_wmac_smrecorder_log(m(0), 10 + i);
  EXPECT_EQ(0u, r.write_idx);
  sim::clock_advance_us(500);
  const uint64_t t = whal_wmac_smrecorder_log(m(0), 99);  // the 33rd entry overwrites entry 0
  EXPECT_EQ(99u, r.entries[0].event_id);
  EXPECT_EQ(0x80u, r.entries[0].flags);
  EXPECT_EQ(t, r.entries[0].time_us);
  EXPECT_EQ(41u, r.entries[31].event_id);
}

TEST_F(WmacCtxt, ParametersAndTheInterruptNote) {
  whal_wmac_mac_ctxt before = *c(0);
  whal_wmac_set_param(m(0), WHAL_WMAC_PARAM_RESERVED, 7);
  whal_wmac_set_param(m(0), 9, 7);
  EXPECT_EQ(0, memcmp(&before, c(0), sizeof(before)));
  whal_wmac_set_param(m(0), WHAL_WMAC_PARAM_REDUCED_CHAIN_SLEEP, 5);
  whal_wmac_set_param(m(0), WHAL_WMAC_PARAM_DTIM_TYPE, 3);
  whal_wmac_set_param(m(0), WHAL_WMAC_PARAM_CHAIN_MODE_OVERRIDE, 2);
  EXPECT_EQ(1u, c(0)->reduced_chain_allowed);
  EXPECT_EQ(3u, c(0)->dtim_type);
  EXPECT_EQ(2u, c(0)->chain_mode_override);
  // Each parameter with its own value: the bytes keep their low 8 bits,
  // 0 clears the reduced-chain flag, and id 6 (past the last) changes
  // nothing; MAC 1's context is not touched.
  const whal_wmac_mac_ctxt other = *c(1);
  whal_wmac_set_param(m(0), WHAL_WMAC_PARAM_SLEEP_OPTION, 6);
  whal_wmac_set_param(m(0), WHAL_WMAC_PARAM_FULL_CHAIN_FORCED, 0x104);
  whal_wmac_set_param(m(0), WHAL_WMAC_PARAM_CHAIN_MODE_OVERRIDE, 0x203);
  whal_wmac_set_param(m(0), WHAL_WMAC_PARAM_REDUCED_CHAIN_SLEEP, 0);
  EXPECT_EQ(6u, c(0)->sleep_option);
  EXPECT_EQ(4u, c(0)->full_chain_forced);
  EXPECT_EQ(3u, c(0)->chain_mode_override);
  EXPECT_EQ(0u, c(0)->reduced_chain_allowed);
  EXPECT_EQ(3u, c(0)->dtim_type);
  before = *c(0);
  whal_wmac_set_param(m(0), 6, 1);
  EXPECT_EQ(0, memcmp(&before, c(0), sizeof(before)));
  EXPECT_EQ(0, memcmp(&other, c(1), sizeof(other)));

  const struct {
    uint32_t from, to;
  } notes[] = {{2, 3}, {4, 4}, {1, 1}, {0, 0}, {3, 3}};
  for (const auto& n : notes) {
    c(1)->state = n.from;
    whal_wmac_note_interrupt(m(1));
    EXPECT_EQ(n.to, whal_wmac_get_state(m(1))) << n.from;
  }
}

// Notify slot 4 of the PHY: the periodic calibration check may run only
// while the MAC's sleep option is 4.
TEST_F(WmacCtxt, PeriodicCheckQueryAnswersBySleepOption) {
  for (uint32_t option : {1u, 4u, 5u}) {
    whal_wmac_set_param(m(1), WHAL_WMAC_PARAM_SLEEP_OPTION, option);
    uint32_t answer = 7;
    whal_wmac_periodic_check_query(&answer, 0, 1);
    EXPECT_EQ(option == 4 ? 1u : 0u, answer) << option;
  }
  // A MAC id above 1 is fatal.
  const int before = sim::fatal_count();
  uint32_t answer = 0;
  os_test::run_in_thread([&] { whal_wmac_periodic_check_query(&answer, 0, 2); });
  EXPECT_EQ(before + 1, sim::fatal_count());
}

// Asleep, selector 3 gives the TSF 1 snapshot plus the time since it; a
// reset freeze extrapolates the same way until it is lifted.
TEST_F(WmacCtxt, TimeWhileAsleepOrFrozenIsExtrapolated) {
  sim::clock_advance_us(1000);
  c(0)->state = WHAL_WMAC_STATE_ASLEEP;
  c(0)->sleep_snap[WHAL_WMAC_SEL_TSF1] = 0x100000000ull;
  c(0)->sleep_snap[WHAL_WMAC_SNAP_TIME_US] = cmnos_get_time_us64();
  sim::clock_advance_us(2500);
  EXPECT_EQ(0x100000000ull + 2500, whal_wmac_get_cur_time64(m(0), WHAL_WMAC_SEL_TSF1));

  c(1)->state = WHAL_WMAC_STATE_AWAKE;
  whal_wmac_reset_time_freeze(m(1), 1);
  EXPECT_EQ(1u, whal_wmac_get_lp_flag(m(1)));
  const uint64_t g = c(1)->sleep_snap[WHAL_WMAC_SEL_GLOBAL];
  sim::clock_advance_us(40);
  EXPECT_EQ(g + 40, whal_wmac_get_cur_time64(m(1), WHAL_WMAC_SEL_GLOBAL));
  whal_wmac_reset_time_freeze(m(1), 0);
  EXPECT_EQ(0u, whal_wmac_get_lp_flag(m(1)));
  EXPECT_NE(0u, c(1)->wake_snap[WHAL_WMAC_SNAP_TIME_US]);

  c(0)->reset_time_freeze = 0;
  c(0)->state = WHAL_WMAC_STATE_AWAKE;
  whal_wmac_reset_time_freeze(m(0), 1);
  EXPECT_EQ(0u, whal_wmac_get_lp_flag(m(0)));
}

// The context of a null handle or of a MAC id above 1 is an assert (the
// first assert's reason stays, so one case per test).
TEST_F(WmacCtxt, ContextOfANullHandleAsserts) {
  EXPECT_EQ(c(1), whal_wmac_get_mac_ctxt(m(1)));
  os_test::run_in_thread([&] { whal_wmac_get_mac_ctxt(nullptr); });
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_STREQ("Asserted in whal_wmac_recipes:whal_wmac_get_mac_ctxt:140", cmnos_assert_reason());
}
TEST_F(WmacCtxt, ContextOfMacTwoAsserts) {
  static whal_mac_ctx two;
  two.mac_id = 2;
  os_test::run_in_thread([&] { whal_wmac_get_mac_ctxt(&two); });
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_STREQ("Asserted in whal_wmac_recipes:whal_wmac_get_mac_ctxt:141", cmnos_assert_reason());
}

TEST_F(WmacCtxt, UnknownSelectorWhileAwakeAsserts) {
  os_test::run_in_thread([&] { whal_wmac_get_cur_time64(m(0), WHAL_WMAC_SEL_TSF_OFFSET0); });
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_STREQ("Asserted in whal_wmac_recipes:whal_wmac_get_cur_time64:2361", cmnos_assert_reason());
}

TEST_F(WmacCtxt, RfWakeDelayProgramsTheWakeRegisterAndLatency) {
  const struct {
    uint32_t value, programmed, rounded, latency;
  } cases[] = {{40 + 58, 98, 3200, 5160}, {0 + 58, 70, 2300, 4260}, {12, 70, 2300, 4260},
               // 70 is the floor; the rounded delay passes 2300 first at 72.
               {69, 70, 2300, 4260}, {70, 70, 2300, 4260}, {71, 71, 2300, 4260}, {72, 72, 2400, 4360}};
  for (const auto& k : cases) {
    EXPECT_EQ(k.programmed, whal_wmac_program_rf_wake_delay(k.value));
    EXPECT_EQ(k.rounded, g_whal_wmac_rf_delay_rounded);
    EXPECT_EQ(k.latency, whal_wmac_get_wakeup_latency(WHAL_WMAC_TRANSITION_CONFIGURED));
    EXPECT_EQ(k.programmed, sim::hw::peek(sim::hw::win(0x8006C)));
  }
  EXPECT_EQ(20000u, whal_wmac_get_wakeup_latency(126));
  EXPECT_EQ(15000u, whal_wmac_get_wakeup_latency(8064));
  EXPECT_EQ(0u, whal_wmac_get_wakeup_latency(5));
  // While register access is blocked the register keeps its value.
  whal_test::g_blocked = 1;
  whal_wmac_program_rf_wake_delay(200);
  whal_test::g_blocked = 0;
  EXPECT_EQ(72u, sim::hw::peek(sim::hw::win(0x8006C)));
}

TEST_F(WmacCtxt, ChainModeFromChainsBandAndOverride) {
  const struct {
    uint32_t mac, dtim, forced, override_mode, tx, rx, mhz, mode;
  } cases[] = {
      {1, 4, 1, 0, 3, 3, 5180, 0},  // IMPS of MAC 1 on both chains
      {0, 4, 1, 0, 3, 3, 5180, 3},  // MAC 0 keeps its rx mask
      {0, 3, 1, 0, 3, 3, 5180, 3},  // full chains forced
      {0, 3, 0, 0, 3, 3, 5180, 2},
      {0, 3, 0, 0, 3, 3, 2412, 1},
      {0, 3, 0, 3, 3, 3, 2412, 3},  // the override wins
      {1, 2, 0, 0, 1, 1, 5180, 1},  // one rx chain
  };
  for (const auto& k : cases) {
    halphy_phy_state[k.mac].tx_chainmask = k.tx;
    halphy_phy_state[k.mac].rx_chainmask = k.rx;
    halphy_dev_caps& caps = halphy_phy_state[k.mac].dev_caps;
    caps.tx_chainmask_2g = caps.rx_chainmask_2g = caps.tx_chainmask_5g = caps.rx_chainmask_5g = 3;
    halphy_phy_state[k.mac].cur_chan.mhz = (uint16_t)k.mhz;
    c(k.mac)->dtim_type = k.dtim;
    c(k.mac)->full_chain_forced = (uint8_t)k.forced;
    c(k.mac)->chain_mode_override = (uint8_t)k.override_mode;
    EXPECT_EQ(k.mode, whal_wmac_get_chain_mode(m(k.mac))) << k.mac << " " << k.dtim << " " << k.mhz;
  }
}

TEST_F(WmacCtxt, RfRetentionConfigFollowsTheMciMacAndTheBand) {
  whal_mci_gpm_init();
  whal_mci_gpm_state[WHAL_MCI_STATE_MAC_OTHER_RF] = 1;
  whal_mci_gpm_state[WHAL_MCI_STATE_MAC_RF_4007] = 1;
  const struct {
    uint32_t mac, dtim, mhz, chn_mask, config;
  } cases[] = {
      {1, 0, 2412, 1, 0}, {1, 4, 2412, 1, 0}, {1, 3, 2412, 1, 1}, {0, 3, 2412, 1, 0},
      {0, 2, 5180, 3, 2}, {1, 2, 5180, 1, 1}, {1, 2, 4900, 3, 1},
  };
  for (const auto& k : cases) {
    c(k.mac)->dtim_type = k.dtim;
    c(k.mac)->full_chan.mhz = (uint16_t)k.mhz;
    c(k.mac)->chn_mask = (uint8_t)k.chn_mask;
    EXPECT_EQ(k.config, whal_wmac_rfa_rri_config(m(k.mac))) << k.mac << " " << k.dtim << " " << k.mhz;
  }
}

// The wake recipe's update: nothing without a low-power chain mode; chip
// 0x4007 has a delay of 22 (programs 80); another chip without a delay
// operation programs the minimum.
TEST_F(WmacCtxt, RfWakeDelayUpdateByChip) {
  g_whal_wmac_cfg_latency_us = 1;
  test_rf::set_chip(0x4007);
  whal_wmac_update_rf_wake_delay(m(0));
  EXPECT_EQ(1u, g_whal_wmac_cfg_latency_us);
  c(0)->chn_mask = 3;
  whal_wmac_update_rf_wake_delay(m(0));
  EXPECT_EQ(22u, c(0)->rf_wake_delay);
  EXPECT_EQ(80u, sim::hw::peek(sim::hw::win(0x8006C)));
  EXPECT_EQ(2600u, g_whal_wmac_rf_delay_rounded);
  EXPECT_EQ(4560u, g_whal_wmac_cfg_latency_us);
}

TEST_F(WmacCtxt, RfWakeDelayUpdateOn4019) {
  test_rf::set_chip(0x4019);
  g_whal_wmac_cfg_latency_us = 1;
  c(0)->chn_mask = 3;
  whal_wmac_update_rf_wake_delay(m(0));
  whal_wmac_update_rf_wake_delay(m(0));
  EXPECT_EQ(0u, c(0)->rf_wake_delay);
  EXPECT_EQ(70u, sim::hw::peek(sim::hw::win(0x8006C)));
}

uint32_t g_seen;
uint32_t seen(uint32_t domain, uint32_t event, uint32_t arg) { return g_seen = domain << 8 | event << 4 | arg; }

TEST_F(WmacCtxt, MacClientsRegisterOnTheirOwnDomain) {
  whal_wmac_lp_callback_register(1, seen, 5, WHAL_PMAC_POST_AWAKE_EVENT, "t");
  EXPECT_EQ(0u, whal_wmac_lp_notify(0, WHAL_PMAC_POST_AWAKE_EVENT));
  EXPECT_EQ(0u, g_seen);
  EXPECT_EQ(0x235u, whal_wmac_lp_notify(1, WHAL_PMAC_POST_AWAKE_EVENT));
  EXPECT_STREQ("WHAL_PMAC_SLEEP_ABORT_EVENT", g_lputils_domains[1].modules[1].events[4].event_name);
}

}  // namespace
