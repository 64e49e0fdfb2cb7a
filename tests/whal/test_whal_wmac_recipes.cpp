// WMAC sleep entry and wake recipes, called in the order of the WAL power
// management (validate, sleep entry, wake notify, grant check, PMM wake,
// exit sleep) against the power-management model: a timed DTIM sleep with
// the PMM's own wake, a DTIM type 2 sleep woken from off, the refusals near
// the TBTT, the RSSI compensation, the grant check's limits and the
// failures of the sleep itself.
#include <gtest/gtest.h>

#include <vector>

#include "core/sim_core.h"
#include "hw/sim_mac_reset.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/os_test_util.h"
#include "whal/whal_beacon.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_recv.h"
#include "wmac_lp_fixture.h"

namespace {
namespace pmm = sim::hw::pmm;

constexpr uint32_t kPeriodLo = 0x1f7e0, kNextTbttLo = 0x1f7d8, kTxPause = 0x12088, kIdleEnable = 0x111ec;

std::vector<uint32_t> g_notified;
uint32_t record_client(uint32_t, uint32_t event, uint32_t) {
  g_notified.push_back(event);
  return 0;
}

class WmacRecipes : public whal_test::WmacLp {
 protected:
  void SetUp() override {
    WmacLp::SetUp();
    if (HasFatalFailure()) return;
    g_notified.clear();
    for (uint32_t ev = WHAL_PMAC_PRE_SLEEP_EVENT; ev <= WHAL_PMAC_POST_AWAKE_EVENT; ++ev)
      whal_wmac_lp_callback_register(0, record_client, 0, ev, "test client");
    sim::clock_advance_us(2000000);
    g_whal_beacon_state[0].tsf[0].interval = 102400;
    mset(0, kPeriodLo, 102400);
    mset(0, kIdleEnable, 1u << 2);  // the timed sleep's interrupt set-up needs it
    mset(0, 0x12040, 0x1000);       // an address-search base, which sleep and wake check
    set_tbtt_ahead_us(100000);
  }
  // The next TBTT `us` after TSF 0 and the global counter (both count the
  // platform clock from the same start here).
  void set_tbtt_ahead_us(uint64_t us) {
    const uint64_t now = whalGetGlobalCount(m(0));
    sim::hw::mac::set_tsf(0, 0, now);
    mset64(0, kNextTbttLo, now + us);
  }
  static std::vector<uint32_t> events_since(uint32_t id, size_t from) {
    std::vector<uint32_t> all = events(id);
    return std::vector<uint32_t>(all.begin() + (long)from, all.end());
  }
};

TEST_F(WmacRecipes, TimedSleepAndThePmmsOwnWake) {
  whal_mac_ctx* mac = m(0);
  for (uint32_t i = 0; i < 9; ++i) mset(0, kTxPause + 4 * i, 0x100 + i);
  whalSetRxFilter(mac, 0x487);
  whal_wmac_set_param(mac, WHAL_WMAC_PARAM_DTIM_TYPE, WHAL_WMAC_DTIM_TYPE_3);
  const size_t start = events(0).size();
  // The MAC retention table's first slot, to see the save fill it.
  uint32_t* saved = whal_retention_desc[WHAL_RETENTION_MAC0].entries;
  sim::hw::poke(sim::hw::win(saved[0]), 0x5a5a0001);
  saved[1] = 0;

  c(0)->dbg_timer_enable = 1;
  ASSERT_TRUE(whal_wmac_validate_sleep(mac, 1));
  ASSERT_EQ(WHAL_WMAC_SLEEP_OK, whal_wmac_fw_assisted_sleep(mac, 1));
  EXPECT_EQ(WHAL_WMAC_STATE_ASLEEP, c(0)->state);
  EXPECT_EQ(WHAL_PMM_STATE_OFF, pmm::state(0));
  EXPECT_NE(CMNOS_TIMER_NOT_ARMED, c(0)->dbg_timer.next) << "type 3 arms the debug timer when enabled";
  EXPECT_EQ(1u, wreg(0x80030)) << "the PMM wake timer runs";
  EXPECT_EQ(WHAL_WMAC_LP_MODE_TIMED, g_whal_wmac_lp_cfg[0].lp_mode);
  EXPECT_EQ(0x5a5a0001u, saved[1]) << "the retention save ran";
  EXPECT_EQ((std::vector<uint32_t>{14, 15, 9, 11, 16, 17}), events_since(0, start));

  ASSERT_TRUE(pmm::timed_wake(0));
  c(0)->rf_wake_delay = 0xffff;
  const size_t woke = events(0).size();
  whal_wmac_wake_notify(mac);
  EXPECT_EQ(401u, wreg(WHAL_PMM_WAKEUP_CTRL[0])) << "wake-timer setting 200, doubled, enabled";
  whal_wmac_h2s_grant_check(mac);
  EXPECT_EQ(0u, wreg(WHAL_PMM_H2S_GRANT) & WHAL_PMM_H2S_BIT[0]) << "the grant was acknowledged";
  EXPECT_FALSE(whal_wmac_pmm_wake(mac)) << "the PMM had woken the MAC itself";
  EXPECT_EQ(CMNOS_TIMER_NOT_ARMED, c(0)->dbg_timer.next) << "the wake disarms it";
  c(0)->dbg_timer_enable = 0;
  EXPECT_EQ(WHAL_WMAC_STATE_WOKEN, c(0)->state);
  EXPECT_EQ(0u, wreg(0x80030)) << "the PMM wake timer is stopped";
  EXPECT_NE(0xffffu, c(0)->rf_wake_delay) << "the wake takes the RF wake delay again";
  whal_wmac_exit_sleep(mac, 0);

  EXPECT_EQ(WHAL_WMAC_STATE_AWAKE, c(0)->state);
  EXPECT_EQ(WHAL_PMM_STATE_AWAKE, pmm::state(0));
  EXPECT_EQ((std::vector<uint32_t>{22, 23, 24, 18, 10, 21, 11, 19}), events_since(0, woke));
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3}), g_notified);
  // The awake settings come back over the scrambled MAC block.
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(0x100 + i, mreg(0, kTxPause + 4 * i)) << i;
  EXPECT_EQ(0x487u, g_whal_rx_cfg_shadow[0].rx_filter_mask);
  EXPECT_EQ(WHAL_WMAC_LP_MODE_AWAKE, g_whal_wmac_lp_cfg[0].lp_mode);
  const uint32_t done = WHAL_WMAC_FLAG_GRANT | WHAL_WMAC_FLAG_WAKE_DONE | WHAL_WMAC_FLAG_EXIT_DONE |
                        WHAL_WMAC_FLAG_WAKE_NOTIFIED | WHAL_WMAC_FLAG_PRE_AWAKE;
  EXPECT_EQ(done, c(0)->flags & done);
  EXPECT_EQ(0u, c(0)->flags & WHAL_WMAC_FLAG_WAS_OFF);
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(WmacRecipes, DtimType2SleepWakesFromOffWithTheRestore) {
  whal_mac_ctx* mac = m(0);
  whal_wmac_set_param(mac, WHAL_WMAC_PARAM_DTIM_TYPE, WHAL_WMAC_DTIM_TYPE_2);
  // The per-MAC restore is the only one that restores the masked table.
  const whal_retention_table_inst& masked = g_whal_retention.insts[WHAL_RETENTION_MASKED0];
  const uint8_t restores = masked.restore_idx;
  c(0)->dbg_timer_enable = 1;
  ASSERT_TRUE(whal_wmac_validate_sleep(mac, 1));
  ASSERT_EQ(WHAL_WMAC_SLEEP_OK, whal_wmac_fw_assisted_sleep(mac, 1));
  EXPECT_EQ(WHAL_WMAC_LP_MODE_DTIM2, g_whal_wmac_lp_cfg[0].lp_mode);
  EXPECT_EQ(CMNOS_TIMER_NOT_ARMED, c(0)->dbg_timer.next) << "only type 3 arms the debug timer";
  c(0)->dbg_timer_enable = 0;
  whal_wmac_wake_notify(mac);
  sim::hw::clear_log();
  whal_wmac_wake_notify(mac);
  EXPECT_TRUE(sim::hw::writes().empty()) << "a second wake notification does nothing";

  const size_t runs = software_runs(0);
  EXPECT_TRUE(whal_wmac_pmm_wake(mac));
  EXPECT_EQ(runs + 1, software_runs(0)) << "a software retention restore";
  EXPECT_EQ(g_whal_mac_rri_ctxt[0].list_start[1], sim::hw::rri::runs(0).back().start);
  const uint32_t restore = WHAL_WMAC_FLAG_WAS_OFF | WHAL_WMAC_FLAG_RESTORE_TRIGGERED | WHAL_WMAC_FLAG_RESTORE_DONE;
  EXPECT_EQ(restore, c(0)->flags & restore);
  EXPECT_EQ(WHAL_PMM_STATE_AWAKE, pmm::state(0));
  whal_wmac_exit_sleep(mac, 1);
  EXPECT_EQ(WHAL_WMAC_STATE_AWAKE, c(0)->state);
  EXPECT_NE(0u, c(0)->flags & WHAL_WMAC_FLAG_DOZE_WAKE_BITS);
  EXPECT_EQ(WHAL_PMM_CFG_WAKE8 | WHAL_PMM_CFG_WAKE9,
            wreg(WHAL_PMM_CONFIG[0]) & (WHAL_PMM_CFG_WAKE8 | WHAL_PMM_CFG_WAKE9));
  EXPECT_EQ((restores + 1) % WHAL_RETENTION_RING, masked.restore_idx) << "one retention restore";
}

TEST_F(WmacRecipes, SleepIsRefusedCloseToTheNextTbtt) {
  const struct {
    const char* name;
    uint32_t dtim_type, from_dtim, ahead_ms;
    bool allowed;
  } cases[] = {
      {"DTIM type 2, 40 ms", WHAL_WMAC_DTIM_TYPE_2, 1, 40, false},
      {"DTIM type 2, 51 ms", WHAL_WMAC_DTIM_TYPE_2, 1, 51, true},
      {"DTIM type 3, 24 ms", WHAL_WMAC_DTIM_TYPE_3, 1, 24, false},
      {"DTIM type 3, 26 ms", WHAL_WMAC_DTIM_TYPE_3, 1, 26, true},
      {"partial awake, 7 ms", WHAL_WMAC_DTIM_TYPE_3, 0, 7, false},
      {"partial awake, 9 ms", WHAL_WMAC_DTIM_TYPE_3, 0, 9, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    c(0)->flags = 0;
    g_notified.clear();
    sim::diag_clear();
    whal_wmac_set_param(m(0), WHAL_WMAC_PARAM_DTIM_TYPE, k.dtim_type);
    set_tbtt_ahead_us(k.ahead_ms * 1000ull);
    EXPECT_EQ(k.allowed, whal_wmac_validate_sleep(m(0), k.from_dtim));
    EXPECT_EQ(k.allowed ? WHAL_WMAC_FLAG_VALIDATED : WHAL_WMAC_FLAG_NEAR_TBTT, c(0)->flags);
    EXPECT_EQ(k.allowed ? WHAL_WMAC_EVT_VALIDATED : WHAL_WMAC_EVT_NEAR_TBTT, events(0).back());
    EXPECT_EQ(k.allowed ? 1u : 0u, g_notified.size()) << "PRE_SLEEP only when allowed";
    EXPECT_EQ(!k.allowed && !k.from_dtim,
              sim::diag_contains("Sleep from partial awake aborted due to close to next TBTT"));
  }
  // A MAC that does not stop vetoes the sleep and IMPS.
  pmm::withhold_stopped(0, true);
  mset(0, 0x111e8, 0x80);
  c(0)->flags = 0;
  EXPECT_FALSE(whal_wmac_validate_sleep(m(0), 0));
  EXPECT_EQ(0u, whal_wmac_validate_imps(m(0)));
  EXPECT_EQ(WHAL_WMAC_FLAG_NOT_STOPPED, c(0)->flags);
}

TEST_F(WmacRecipes, RssiCompensationLowersTheThresholdsItMay) {
  const struct {
    const char* name;
    uint32_t low, high, rssi_field;
    uint32_t expect_low, expect_high, expect_rssi, word;
  } cases[] = {
      // 126 - 1 is not below 125: the high threshold stays; an invalid
      // average reads 0, which the difference is not below.
      {"thresholds 40 and 126", 40, 126, 0x800, 34, 126, 0, 0x0606},
      {"both thresholds and the beacon RSSI", 40, 100, 50 << 4, 34, 94, 44, 0x06060606},
      {"thresholds at or below the difference", 6, 5, 6 << 4, 6, 5, 6, 0x06},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    mset(0, 0x12034, 0x12001200 | k.high << 16 | k.low);
    sim::hw::mac::set_beacon_rssi_avg(0, k.rssi_field);
    c(0)->rssi_comp = 0xffffff06;  // bytes 1 to 3 are reset first
    whal_wmac_apply_rssi_comp(m(0));
    EXPECT_EQ(k.word, c(0)->rssi_comp);
    EXPECT_EQ(k.expect_low, mreg(0, 0x12034) & 0xff);
    EXPECT_EQ(k.expect_high, (mreg(0, 0x12034) >> 16) & 0xff);
    EXPECT_EQ(0x12001200u, mreg(0, 0x12034) & 0x3f00ff00) << "the other bits are kept";
    EXPECT_EQ(k.expect_rssi, (mreg(0, 0x1203c) >> 4) & 0xff);
  }
}

TEST_F(WmacRecipes, GrantCheckWithAccessBlockedEndsAtOnce) {
  whal_test::g_blocked = 1;
  const uint64_t t0 = cmnos_get_time_us64();
  whal_wmac_h2s_grant_check(m(0));
  EXPECT_EQ(t0, cmnos_get_time_us64());
  EXPECT_NE(0u, c(0)->flags & WHAL_WMAC_FLAG_GRANT);
}

// Runs the grant check on its own thread and advances the clock one pass
// at a time until it returns or asserts; the passes it slept through.
uint32_t grant_check_passes(whal_mac_ctx* mac, bool* returned) {
  static bool done;
  done = false;
  os_test::run_in_thread([mac] {
    whal_wmac_h2s_grant_check(mac);
    done = true;
  });
  uint32_t sleeps = 0;
  const int fatals = sim::fatal_count();
  while (!done && sim::fatal_count() == fatals && sleeps < 2000) {
    sim::clock_advance_us(250);
    ++sleeps;
  }
  *returned = done;
  return sleeps;
}

TEST_F(WmacRecipes, GrantLimitFollowsTheBeaconInterval) {
  // (102400 + 50000) / 250 = 609 passes: the 609th, after 608 sleeps, dumps
  // the MAC state (one more 250-microsecond pause) and asserts.
  pmm::hold_state(0, WHAL_PMM_STATE_WAIT_GRANT);
  set_tbtt_ahead_us(500000);  // still more than two beacon intervals ahead at the time-out
  bool returned = false;
  EXPECT_EQ(608u + 1u, grant_check_passes(m(0), &returned));
  EXPECT_FALSE(returned);
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_STREQ("Asserted in whal_wmac_recipes:whal_wmac_h2s_grant_check:562", cmnos_assert_reason());
  EXPECT_EQ(WHAL_WMAC_STATE_WAKING, c(0)->state);
  EXPECT_EQ(1u, g_whal_wmac_grant_far_tbtt[0]);
  EXPECT_EQ(1u, g_whal_wmac_lp_flags[0] & 1);
}

// The grant time-out asserts at one line on the hardware versions the
// recipe lists and at one of two others on every other version.
TEST_F(WmacRecipes, GrantTimeoutLineFollowsTheHardwareVersion) {
  const uint32_t saved = whal_hw_version;
  const struct {
    uint32_t version;
    bool listed;
  } cases[] = {{0x40000000, true},  {0x40010000, true},  {0x40010002, true},  {0x40030000, true},
               {0x40030001, true},  {0x40050000, true},  {0x40060000, true},  {0x40090000, true},
               {0x400B0000, true},  {0x400C0000, true},  {0x400D0000, true},  {0x400E0000, true},
               {0x40640000, true},  {0x40670000, true},  {0x40680000, true},  {0x40690000, true},
               {0x40030002, false}, {0x40010001, false}, {0x40650000, false}, {0x40690001, false},
               {0x40070000, false}, {0x400F0000, false}};
  pmm::hold_state(0, WHAL_PMM_STATE_WAIT_GRANT);
  int fatals = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.version);
    whal_hw_version = k.version;
    bool returned = false;
    grant_check_passes(m(0), &returned);
    ASSERT_EQ(++fatals, sim::fatal_count());
    if (k.listed)
      EXPECT_EQ(562u, cmnos_assert_line());
    else
      EXPECT_TRUE(cmnos_assert_line() == 565u || cmnos_assert_line() == 567u) << cmnos_assert_line();
  }
  whal_hw_version = saved;
}

TEST_F(WmacRecipes, GrantCheckOffStateLimit) {
  pmm::hold_state(0, WHAL_PMM_STATE_OFF);
  bool returned = false;
  EXPECT_EQ(199u, grant_check_passes(m(0), &returned)) << "MAC 0 tolerates 200 passes in the off state";
  EXPECT_TRUE(returned);
  EXPECT_NE(0u, c(0)->flags & WHAL_WMAC_FLAG_GRANT);
  EXPECT_EQ(0, sim::fatal_count());

  pmm::hold_state(1, WHAL_PMM_STATE_OFF);
  EXPECT_EQ(199u, grant_check_passes(m(1), &returned));
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_STREQ("Asserted in whal_wmac_recipes:whal_wmac_h2s_grant_check:571", cmnos_assert_reason());
}

TEST_F(WmacRecipes, PmmWakeWhileAwakeRestoresNothing) {
  EXPECT_FALSE(whal_wmac_pmm_wake(m(1)));
  EXPECT_EQ(0u, software_runs(1));
  EXPECT_EQ(WHAL_WMAC_STATE_WOKEN, c(1)->state);
  EXPECT_EQ(0u, c(1)->flags & WHAL_WMAC_FLAG_WAS_OFF);
}

TEST_F(WmacRecipes, UnsupportedDtimTypeIsRefusedAndTheLockReleased) {
  whal_wmac_set_param(m(0), WHAL_WMAC_PARAM_DTIM_TYPE, 5);
  EXPECT_EQ(WHAL_WMAC_SLEEP_BAD_TYPE, whal_wmac_fw_assisted_sleep(m(0), 0));
  EXPECT_EQ(WHAL_WMAC_STATE_AWAKE, c(0)->state);
  bool locked_elsewhere = true;
  os_test::run_in_thread([&] {
    cmnos_rmutex_lock(&c(0)->lock);  // from another thread: only when it was released
    cmnos_rmutex_unlock(&c(0)->lock);
    locked_elsewhere = false;
  });
  EXPECT_FALSE(locked_elsewhere);
}

TEST_F(WmacRecipes, SleepThatNeverReachesOff) {
  // A timed sleep that a wake source pre-empted (2048 with a PMM interrupt
  // of the MAC enabled) completes; without the interrupt it is fatal.
  whal_wmac_set_param(m(0), WHAL_WMAC_PARAM_DTIM_TYPE, WHAL_WMAC_DTIM_TYPE_3);
  pmm::hold_state(0, WHAL_PMM_STATE_WAIT_GRANT);
  wset(WHAL_PMM_INT_ENABLE, 0x1);
  EXPECT_EQ(WHAL_WMAC_SLEEP_OK, whal_wmac_fw_assisted_sleep(m(0), 0));
  EXPECT_EQ(WHAL_WMAC_STATE_ASLEEP, c(0)->state);

  whal_wmac_set_param(m(1), WHAL_WMAC_PARAM_DTIM_TYPE, WHAL_WMAC_DTIM_TYPE_2);
  pmm::hold_state(1, WHAL_PMM_STATE_AWAKE);
  os_test::run_in_thread([] { whal_wmac_fw_assisted_sleep(&g_whal_mac_ctx[1], 0); });
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_STREQ("Asserted in whal_wmac_recipes:whal_wmac_lp_err_handler:1576", cmnos_assert_reason());
  EXPECT_EQ(WHAL_WMAC_EVT_SLEEP, events(1).back());
  EXPECT_EQ(WHAL_WMAC_STATE_ENTERING_SLEEP, c(1)->state);
}

// Each sleep mode entered from the awake mode saves the enabled interrupt
// sources and turns off its own set of them (timed 0xDFFDDA3B, DTIM type 2
// 0xDC2DDB3B, IMPS all); the awake mode turns the saved ones on again.
TEST_F(WmacRecipes, EachSleepModeTurnsOffItsInterruptSources) {
  const struct {
    uint32_t mode, off;
  } modes[] = {{WHAL_WMAC_LP_MODE_TIMED, 0xDFFDDA3B}, {WHAL_WMAC_LP_MODE_DTIM2, 0xDC2DDB3B},
               {WHAL_WMAC_LP_MODE_IMPS, 0xffffffff}};
  whalEnableInterrupts(m(0), 0x00220c07);  // bits in and out of each mode's set
  const uint32_t awake = g_whal_intr_state[0].enabled;
  for (const auto& md : modes) {
    SCOPED_TRACE(testing::Message() << "mode " << md.mode);
    mset(0, 0x12070, 0xffffffff);
    mset(0, 0x1207C, 0xffffffff);
    whal_wmac_lp_mode_config(m(0), md.mode);
    // Every mode: 0x12070 loses 0xE081FF and takes 0x8030; 0x1207C keeps
    // bit 0 and loses bit 4 (the timed mode first makes it bits 0-3 | 0xB20).
    EXPECT_EQ(~0xE081FFu | 0x8030u, mreg(0, 0x12070));
    EXPECT_EQ(md.mode == WHAL_WMAC_LP_MODE_TIMED ? 0xB2Fu : 0xFFFFFFEFu, mreg(0, 0x1207C));
    EXPECT_EQ(awake, g_whal_wmac_lp_cfg[0].saved_intr_mask);
    EXPECT_EQ(awake & ~md.off, g_whal_intr_state[0].enabled);
    whal_wmac_lp_mode_config(m(0), WHAL_WMAC_LP_MODE_AWAKE);
    EXPECT_EQ(awake, g_whal_intr_state[0].enabled);
  }
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(WmacRecipes, RepeatedSleepConfigurationKeepsTheAwakeSettings) {
  for (uint32_t i = 0; i < 9; ++i) mset(0, kTxPause + 4 * i, 0x200 + i);
  whalSetRxFilter(m(0), 0x487);
  // Sources 0 and 1 go off for the DTIM type 2 sleep (mask 0xDC2DDB3B),
  // source 2 stays on.
  whalEnableInterrupts(m(0), 0x7);
  const uint32_t awake = g_whal_intr_state[0].enabled;
  ASSERT_EQ(0x7u, awake & 0x7u);
  whal_wmac_lp_mode_config(m(0), WHAL_WMAC_LP_MODE_DTIM2);
  const whal_wmac_lp_cfg first = g_whal_wmac_lp_cfg[0];
  EXPECT_EQ(awake, first.saved_intr_mask);
  EXPECT_EQ(awake & ~0xDC2DDB3Bu, g_whal_intr_state[0].enabled);
  EXPECT_EQ(0x846u, g_whal_rx_cfg_shadow[0].rx_filter_mask);
  for (uint32_t i = 0; i < 9; ++i) mset(0, kTxPause + 4 * i, 0x300 + i);
  whal_wmac_lp_mode_config(m(0), WHAL_WMAC_LP_MODE_DTIM2);
  EXPECT_EQ(0x487u, g_whal_wmac_lp_cfg[0].saved_rx_filter);
  EXPECT_EQ(first.saved_intr_mask, g_whal_wmac_lp_cfg[0].saved_intr_mask);
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(0x200 + i, g_whal_wmac_lp_cfg[0].saved_tx_pause[i]) << i;
  EXPECT_EQ(awake, g_whal_wmac_lp_cfg[0].saved_intr_mask) << "a sleep entered from a sleep saves nothing";
  EXPECT_EQ(awake & ~0xDC2DDB3Bu, g_whal_intr_state[0].enabled);
  whal_wmac_lp_mode_config(m(0), WHAL_WMAC_LP_MODE_AWAKE);
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(0x200 + i, mreg(0, kTxPause + 4 * i)) << i;
  EXPECT_EQ(0x487u, g_whal_rx_cfg_shadow[0].rx_filter_mask);
  EXPECT_EQ(awake, g_whal_intr_state[0].enabled) << "the saved sources on again";
}

}  // namespace
