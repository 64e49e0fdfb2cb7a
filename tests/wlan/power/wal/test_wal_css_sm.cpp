// The WLAN core power domain: the register-access guard, wake votes and
// the awake timeout, the sleep attempt, power-down and wake-up, thread
// events, notification slots and the sleep-failure policy.
#include <gtest/gtest.h>

#include <vector>

#include "core/sim_core.h"
#include "hwio.h"
#include "hw/sim_css.h"
#include "hw/sim_hw.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_time.h"
#include "os/cmnos_timer.h"
#include "tests/support/fw_boot.h"
#include "wlan/power/wal/wal_css.h"
#include "wlan/power/wal/wal_css_sm.h"
#include "wlan/power/wal/whal_css_recipe.h"
#include "whal/whal_main.h"

namespace {
using sim::hw::peek;
using sim::hw::poke;
using sim::hw::win;

std::vector<uint32_t> g_events;
void record_event(uint32_t event, uint32_t cause) { g_events.push_back(event), g_events.push_back(cause); }
std::vector<uint32_t> g_slots;
void record_slot(void*, uint32_t slot) { g_slots.push_back(slot); }
constexpr wal_css_ops kOps = {nullptr, nullptr, nullptr, nullptr, record_event, nullptr};
uint32_t g_drv_wakes = 0;
cmnos_plat_ops MakePlatOps() {
  cmnos_plat_ops o{};
  o.drv_wake_request = [] { ++g_drv_wakes; };
  // A SoC on which the power-down keeps the always-on wake line attached
  // (no interrupt controller here).
  o.soc_is_variant_a = [] { return 1u; };
  return o;
}
const cmnos_plat_ops kPlatOps = MakePlatOps();

class CssTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    test_boot::system_timer_attach();
    test_boot::arenas_setup();
    sim::hw::reset();
    cmnos_timer_init();
    cmnos_timer_stats_init();
    g_events.clear();
    g_slots.clear();
    cmnos_plat_register(&kPlatOps);
    // A domain that powers up and down at once: subsystem awake, connectivity
    // ready, GDSC on, clock switch acknowledged.
    poke(win(WHAL_CSS_REG_CSS_STATUS), 1u << 3);
    poke(win(WHAL_CSS_REG_CONN_STATUS1), 0xC);
    poke(win(WHAL_CSS_REG_GDSCR), 1u << 31);
  }
  void TearDown() override {
    cmnos_plat_register(nullptr);
    g_wal_css_ctxt = nullptr;
    g_wal_css_sleep_enable = 0;
    g_wal_css_ops = nullptr;
  }
  wal_css_ctxt* init() {
    wal_css_sm_init();
    wal_css_ops_register(&kOps);
    return g_wal_css_ctxt;
  }
  // One run of the sleep-failure check as its timer gives it.
  void check(wal_css_ctxt* c) {
    (void)cmnos_timer_disarm(&c->sleep_fail_timer);
    wal_css_sleep_failure_check(&c->sleep_fail_timer, c);
  }
  // The connectivity subsystem woken after a power-off, as the domain's
  // DOWN exit does before the next power-up.
  static void wake_subsystem() { (void)_whal_css_wakeup_torq(0, 1); }
  // Releases both threads with the awake timeout expired: the sleep attempt.
  void idle_both(wal_css_ctxt* c) {
    wal_css_thread_event_handler(nullptr, 4, 0, 1);
    c->awake_timeout |= 1;
    wal_css_thread_event_handler(nullptr, 4, 0, 0);
  }
};

// Pdev parameter 50: the mode byte, and its flag word 1 unless the low
// byte is 3; before the context nothing is kept.
TEST_F(CssTest, ModeByteAndItsFlag) {
  wal_css_set_mode(3);
  wal_css_ctxt* c = init();
  const struct {
    uint32_t value;
    uint8_t mode;
    uint32_t flag;
  } rows[] = {{3, 3, 0}, {0, 0, 1}, {4, 4, 1}, {0x103, 3, 0}, {0x1ff, 0xff, 1}};
  EXPECT_EQ(0u, c->mode);
  for (const auto& r : rows) {
    wal_css_set_mode(r.value);
    EXPECT_EQ(r.mode, c->mode) << r.value;
    EXPECT_EQ(r.flag, c->mode_flag) << r.value;
  }
}

TEST_F(CssTest, GuardBeforeAndAfterInitAndBlockedFillers) {
  EXPECT_TRUE(wal_css_reg_access_allowed());
  wal_css_ctxt* c = init();
  EXPECT_TRUE(wal_css_reg_access_allowed());
  c->reg_access_blocked = 1;
  EXPECT_FALSE(wal_css_reg_access_allowed());
  poke(win(WHAL_CSS_REG_CTRL), 0x4);
  EXPECT_EQ(whal_css_ctrl_read(), 0xDEADBEEFu);
  uint32_t st = 0;
  whal_css_get_wakeup_irq_status(&st);
  EXPECT_EQ(st, 0x6EFu);
  EXPECT_EQ(whal_css_busy(), 1u);
  whal_css_ctrl_write(0x6);
  EXPECT_EQ(peek(win(WHAL_CSS_REG_CTRL)), 0x4u);  // nothing written
  // Votes return at once while blocked.
  const uint32_t acq = c->clients[4].acquire_cnt;
  wal_css_acquire_lock(4);
  EXPECT_EQ(c->clients[4].acquire_cnt, acq);
}

TEST_F(CssTest, InitHoldsTheThreadsAndStartsAt100ms) {
  wal_css_ctxt* c = init();
  EXPECT_EQ(c->hold_cnt, 2);
  EXPECT_EQ(c->awake_timeout >> 1, 100u);
  const uint32_t want_flags[6] = {0, 0, 3, 3, 3, 3};
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(c->clients[i].flags, want_flags[i]) << i;
    EXPECT_EQ(c->clients[i].number, i + 1);
  }
  EXPECT_EQ(wal_css_state(), (uint32_t)WAL_CSS_STATE_UP);
}

TEST_F(CssTest, ReleaseTimeoutsAndArming) {
  wal_css_ctxt* c = init();
  g_wal_css_sleep_enable = 1;
  // Client 2 with the expired bit clear keeps the current timeout; hold > 0: no arm.
  wal_css_release_lock(2);
  EXPECT_EQ(c->awake_timeout >> 1, 100u);
  EXPECT_EQ(g_wal_css_stats.arms, 0u);
  // Client 3 sets 10 ms and, the hold count reaching 0, arms.
  wal_css_release_lock(3);
  EXPECT_EQ(c->awake_timeout >> 1, 10u);
  EXPECT_EQ(g_wal_css_stats.arms, 1u);
  EXPECT_EQ(g_wal_css_stats.last_armed_timeout_ms, 10u);
  // Within 3/4 of the period the running timer is left alone; at 3/4 it restarts.
  struct Row {
    uint64_t advance_ms;
    uint32_t arms;
  } rows[] = {{6, 1}, {2, 2}, {7, 2}, {1, 3}};
  for (const Row& r : rows) {
    sim::clock_advance_us(r.advance_ms * 1000);
    wal_css_acquire_lock(3);
    wal_css_release_lock(3);
    EXPECT_EQ(g_wal_css_stats.arms, r.arms) << r.advance_ms;
  }
}

// Sleep enabled only after the last client let go: the enable itself starts
// the awake timer (no later release would); with a client holding it does not.
TEST_F(CssTest, SleepEnabledAfterTheLastReleaseStartsTheAwakeTimer) {
  wal_css_ctxt* c = init();
  wal_css_release_lock(2);
  wal_css_release_lock(3);
  ASSERT_EQ(c->hold_cnt, 0);
  EXPECT_EQ(g_wal_css_stats.arms, 0u);
  wal_css_sleep_enable_set();
  EXPECT_EQ(g_wal_css_stats.arms, 1u);
  EXPECT_EQ(g_wal_css_stats.last_armed_timeout_ms, 10u);
  wal_css_acquire_lock(3);
  g_wal_css_sleep_enable = 0;
  sim::clock_advance_us(20000);
  wal_css_sleep_enable_set();
  EXPECT_EQ(g_wal_css_stats.arms, 1u);
}

TEST_F(CssTest, ShortTimeoutAndSuspendedHostCaps) {
  struct Row {
    uint32_t short_flag, host;
    uint32_t want;
  } rows[] = {{0, 0, 20}, {1, 0, 3}, {0, 1, 1}, {1, 1, 1}};
  for (const Row& r : rows) {
    wal_css_ctxt* c = init();
    g_wal_css_sleep_enable = 1;
    c->short_timeout = r.short_flag;
    c->host_state = r.host;
    poke(win(WHAL_CSS_REG_BUSY), 1);  // the sleep attempt is busy: 20 ms
    wal_css_release_lock(3);
    c->awake_timeout |= 1;
    wal_css_release_lock(2);
    EXPECT_EQ(c->awake_timeout, 20u << 1);
    EXPECT_EQ(g_wal_css_stats.arms, 1u);
    EXPECT_EQ(g_wal_css_stats.last_armed_timeout_ms, r.want) << r.short_flag << r.host;
    g_wal_css_ctxt = nullptr;
  }
}

TEST_F(CssTest, SleepAttemptPowersDownAndAcquireWakes) {
  wal_css_ctxt* c = init();
  // Sleep disabled: the attempt is busy and the domain stays up.
  idle_both(c);
  EXPECT_EQ(wal_css_state(), (uint32_t)WAL_CSS_STATE_UP);
  EXPECT_EQ(c->awake_timeout >> 1, 20u);
  g_wal_css_sleep_enable = 1;
  wal_css_thread_event_handler(nullptr, 5, 0, 0);
  wal_css_thread_event_handler(nullptr, 5, 0, 1);
  idle_both(c);
  EXPECT_EQ(wal_css_state(), (uint32_t)WAL_CSS_STATE_DOWN);
  EXPECT_EQ(g_wal_css_stats.power_downs, 1u);
  EXPECT_EQ(peek(win(WHAL_CSS_REG_GDSCR)) & 1u, 1u);  // collapsed
  EXPECT_EQ(peek(win(WHAL_CSS_REG_WAKEUP_ACK)), 0x7FFu);
  EXPECT_EQ(c->wakeup_irq_enable, 0x7FFu);
  // A wake-up that reports power-up done (bit 8) after the 50 ms goes on;
  // the platform driver is asked to wake, the activity counters restart.
  poke(win(WHAL_CSS_REG_WAKEUP_STATUS), 1u << 8);
  poke(win(0x183940), 77);
  sim::clock_advance_us(5000);
  g_drv_wakes = 0;
  wal_css_acquire_lock(4);
  EXPECT_EQ(wal_css_state(), (uint32_t)WAL_CSS_STATE_UP);
  EXPECT_EQ(1u, g_drv_wakes);
  EXPECT_EQ(0u, peek(win(0x183940)));
  EXPECT_EQ(0x10000u, hwio_abs_read32(WHAL_CSS_TORQ_WAKE_ADDR)) << "the connectivity subsystem was woken";
  EXPECT_TRUE(wal_css_reg_access_allowed());
  EXPECT_EQ(peek(win(WHAL_CSS_REG_UP_DONE)), 1u);
  EXPECT_GE(g_wal_css_stats.cum_down_ms, 5u);
}

TEST_F(CssTest, WakeCompleteFlagSkipsTheStatus) {
  wal_css_ctxt* c = init();
  g_wal_css_sleep_enable = 1;
  idle_both(c);
  ASSERT_EQ(wal_css_state(), (uint32_t)WAL_CSS_STATE_DOWN);
  // The wake-up interrupt with bit 8 sets the flag (slot 3); the status
  // then reads 0 and the wake still succeeds.
  poke(win(WHAL_CSS_REG_WAKEUP_STATUS), 1u << 8);
  wal_sr_wakeup_irq_handler();
  EXPECT_EQ(c->wake_complete, 1u);
  poke(win(WHAL_CSS_REG_WAKEUP_STATUS), 0);
  wal_css_acquire_lock(2);
  EXPECT_EQ(wal_css_state(), (uint32_t)WAL_CSS_STATE_UP);
  EXPECT_TRUE(wal_css_reg_access_allowed());
}

TEST_F(CssTest, FailedWakeBlocksAccessForGood) {
  wal_css_ctxt* c = init();
  g_wal_css_sleep_enable = 1;
  idle_both(c);
  ASSERT_EQ(wal_css_state(), (uint32_t)WAL_CSS_STATE_DOWN);
  poke(win(WHAL_CSS_REG_WAKEUP_STATUS), 0);
  sim::hw::css::power_up_done(false);  // the subsystem wakes without power-up done
  const int before = sim::fatal_count();
  ASSERT_TRUE(test_boot::run_in_thread([] { wal_css_acquire_lock(4); }, "css_wake"));
  EXPECT_EQ(sim::fatal_count(), before + 1);
  EXPECT_FALSE(wal_css_reg_access_allowed());
  EXPECT_EQ(whal_css_ctrl_read(), 0xDEADBEEFu);
}

TEST_F(CssTest, RefusedPowerOffStaysUp) {
  wal_css_ctxt* c = init();
  g_wal_css_sleep_enable = 1;
  sim::hw::answer(sim::hw::Answer::SrAck26, false);  // the clock switch never acknowledges
  sim::hw::answer(sim::hw::Answer::SrAck27, false);
  idle_both(c);
  EXPECT_EQ(wal_css_state(), (uint32_t)WAL_CSS_STATE_UP);
  EXPECT_EQ(g_wal_css_stats.power_downs, 0u);
  EXPECT_EQ(c->awake_timeout >> 1, 10u);
}

TEST_F(CssTest, BusyBitAndHeldClientMakeTheAttemptBusy) {
  struct Row {
    bool busy_bit;
    bool hold4;
  } rows[] = {{true, false}, {false, true}};
  for (const Row& r : rows) {
    wal_css_ctxt* c = init();
    g_wal_css_sleep_enable = 1;
    poke(win(WHAL_CSS_REG_BUSY), r.busy_bit ? 1 : 0);
    if (r.hold4) wal_css_acquire_lock(4);
    idle_both(c);
    EXPECT_EQ(wal_css_state(), (uint32_t)WAL_CSS_STATE_UP);
    EXPECT_EQ(c->awake_timeout >> 1, 20u);
    g_wal_css_ctxt = nullptr;
  }
}

TEST_F(CssTest, ThreadWokenForceWakeFix) {
  struct Row {
    uint32_t ctrl, want;
  } rows[] = {{0x4, 0x6}, {0x6, 0x6}, {0x2, 0x2}, {0x0, 0x0}};
  wal_css_ctxt* c = init();
  for (const Row& r : rows) {
    poke(win(WHAL_CSS_REG_CTRL), r.ctrl);
    wal_css_thread_event_handler(nullptr, 4, 0, 0);
    wal_css_thread_event_handler(nullptr, 5, 0, 0);
    EXPECT_EQ(peek(win(WHAL_CSS_REG_CTRL)), r.want) << r.ctrl;
  }
  EXPECT_EQ(c->clients[2].acquire_cnt - c->clients[2].release_cnt, 1u);
}

TEST_F(CssTest, NotifySlotsAndHostState) {
  wal_css_ctxt* c = init();
  wal_sr_wakeup_notify_register(17, record_slot, nullptr);
  wal_sr_wakeup_notify_register(15, record_slot, nullptr);
  wal_sr_wakeup_notify_clients(1);
  EXPECT_EQ(c->host_state, 1u);
  EXPECT_EQ(g_slots, (std::vector<uint32_t>{15, 17}));
  const int before = sim::fatal_count();
  ASSERT_TRUE(test_boot::run_in_thread([] { wal_sr_wakeup_notify_register(15, record_slot, nullptr); }, "css_slot"));
  EXPECT_EQ(sim::fatal_count(), before + 1);
}

TEST_F(CssTest, WakeupDsrCallsSlotsAndAcknowledges) {
  wal_css_ctxt* c = init();
  wal_sr_wakeup_notify_register(6, record_slot, nullptr);
  wal_sr_wakeup_notify_register(7, record_slot, nullptr);
  c->wake_complete = 1;
  poke(win(WHAL_CSS_REG_WAKEUP_STATUS), (1u << 0) | (1u << 6) | (1u << 7) | (1u << 8));
  EXPECT_EQ(wal_sr_wakeup_dsr(nullptr), 1);
  EXPECT_EQ(g_slots, (std::vector<uint32_t>{6, 7}));
  EXPECT_EQ(c->wake_complete, 0u);  // slot 9
  EXPECT_EQ(peek(win(WHAL_CSS_REG_WAKEUP_CLEAR)), 0x1C1u);
  EXPECT_EQ(peek(win(WHAL_CSS_REG_WAKEUP_ACK)), 0x7FEu);
  EXPECT_EQ(c->wakeup_irq_enable, 0x7FEu);
}

TEST_F(CssTest, SleepFailurePolicies) {
  wal_css_ctxt* c = init();
  // Policy 1: the third consecutive failure delivers pdev event 0x400000.
  wal_css_set_sleep_failure_policy(1);
  c->clients[2].release_cnt = c->clients[2].acquire_cnt;
  c->clients[3].release_cnt = c->clients[3].acquire_cnt;
  for (int i = 0; i < 3; ++i) check(c);
  EXPECT_EQ(g_events, (std::vector<uint32_t>{0x400000, 0}));
  // Clients other than the threads held: cause 1 after three more.
  g_events.clear();
  c->sleep_fail_cnt = 0;
  wal_css_acquire_lock(4);
  for (int i = 0; i < 3; ++i) check(c);
  EXPECT_EQ(g_events, (std::vector<uint32_t>{0x400000, 1}));
  // Policy 3 disables detection: further failures neither count nor act.
  g_events.clear();
  wal_css_set_sleep_failure_policy(3);
  wal_css_handle_sleep_failure(0);
  EXPECT_EQ(c->sleep_fail_detect, 0u);
  c->sleep_fail_cnt = 0;
  for (int i = 0; i < 4; ++i) check(c);
  EXPECT_EQ(c->sleep_fail_cnt, 0u);
  EXPECT_TRUE(g_events.empty());
}

TEST_F(CssTest, GdscCollapsedAndRepoweredOnce) {
  init();
  poke(win(WHAL_CSS_REG_GDSCR), 0);
  // Power-on after the first 10000-poll wait: the collapse and re-power succeed.
  sim::hw::answer(sim::hw::Answer::Gdsc, true, 10000);
  const int before = sim::fatal_count();
  EXPECT_EQ(whal_css_power_ctrl(1), 0u);
  EXPECT_EQ(sim::fatal_count(), before);
  EXPECT_EQ(peek(win(WHAL_CSS_REG_GDSCR)) & 1u, 0u);  // re-powered, not collapsed
  EXPECT_EQ(peek(win(WHAL_CSS_REG_UP_DONE)), 1u);
}

// The power-up's switch back of the clock programs the activity monitor:
// the default thresholds 600, 800, 1100, 2000 for a MAC whose pdev has not
// attached, the attach's 1000, 1400, 1800, 2000 for one that has.
TEST_F(CssTest, PowerUpProgramsTheActivityThresholds) {
  init();
  auto thresholds = [](uint32_t base) {
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < 4; ++i) v.push_back(peek(win(base + 4 * i)));
    return v;
  };
  EXPECT_EQ(whal_css_power_ctrl(1), 0u);
  EXPECT_EQ(thresholds(0x183C2C), (std::vector<uint32_t>{600, 800, 1100, 2000}));
  EXPECT_EQ(thresholds(0x183C3C), (std::vector<uint32_t>{600, 800, 1100, 2000}));
  EXPECT_EQ(peek(win(0x183C08)), 1u);
  EXPECT_EQ(peek(win(0x183808)) & 0xFF, 0x19u);
  EXPECT_EQ(peek(win(0x183938 + 20 * 9)), 9u | 32u);
  const uint32_t attached[4] = {1000, 1400, 1800, 2000};
  whal_css_activity_thresholds_set(0, attached);
  EXPECT_EQ(whal_css_power_ctrl(1), 0u);
  EXPECT_EQ(thresholds(0x183C2C), (std::vector<uint32_t>{1000, 1400, 1800, 2000}));
  EXPECT_EQ(thresholds(0x183C3C), (std::vector<uint32_t>{600, 800, 1100, 2000}));
}

// A counter is its low 16 bits; another MAC or index gives 0 and a blocked
// domain 0xBEEF; the pulse restarts the counters.
TEST_F(CssTest, ActivityCountersAndTheirRestart) {
  wal_css_ctxt* c = init();
  poke(win(0x183940 + 20 * 2), 0x30005);
  poke(win(0x1839A4 + 20 * 4), 0x44);
  EXPECT_EQ(whal_css_activity_counter_read(0, 2), 5u);
  EXPECT_EQ(whal_css_activity_counter_read(1, 4), 0x44u);
  EXPECT_EQ(whal_css_activity_counter_read(0, 5), 0u);
  EXPECT_EQ(whal_css_activity_counter_read(2, 0), 0u);
  whal_css_activity_monitor_pulse();
  EXPECT_NE(peek(win(0x183808)) & (1u << 3), 0u);
  EXPECT_EQ(whal_css_activity_counter_read(0, 2), 0u);
  c->reg_access_blocked = 1;
  EXPECT_EQ(whal_css_activity_counter_read(0, 2), 0xBEEFu);
  c->reg_access_blocked = 0;
}

// A clock switch that never acknowledges: the power-off is refused (17)
// and undone, the domain up.
TEST_F(CssTest, UnacknowledgedClockSwitchRefusesThePowerOff) {
  init();
  sim::hw::answer(sim::hw::Answer::SrAck26, false);
  poke(win(WHAL_CSS_REG_UP_DONE), 0);
  EXPECT_EQ(whal_css_power_ctrl(0), (uint32_t)WHAL_CSS_POWER_OFF_REFUSED);
  EXPECT_EQ(peek(win(WHAL_CSS_REG_GDSCR)) & 1u, 0u) << "not collapsed";
  EXPECT_EQ(peek(win(0x8000C)) & 8u, 0u) << "the power-off's retention bit is undone";
  EXPECT_EQ(peek(win(WHAL_CSS_REG_UP_DONE)), 1u);
  sim::hw::answer(sim::hw::Answer::SrAck26, true);
  EXPECT_EQ(whal_css_power_ctrl(0), 0u);
  EXPECT_EQ(peek(win(WHAL_CSS_REG_GDSCR)) & 1u, 1u) << "collapsed";
  EXPECT_EQ(peek(win(0x8000C)) & 8u, 8u);
}

// The connectivity subsystem's state check: op 1 needs it awake and ready,
// op 0 asleep; without retry one failed test gives 15, with retry 52 tests.
TEST_F(CssTest, ConnectivityStateCheck) {
  EXPECT_EQ(0u, whal_css_check_torq_state(1, 0));
  EXPECT_EQ(15u, whal_css_check_torq_state(0, 0));
  const uint64_t t0 = cmnos_get_time_us64();
  EXPECT_EQ(15u, whal_css_check_torq_state(0, 1));
  EXPECT_GE(cmnos_get_time_us64() - t0, 52u * 100u);
  poke(win(WHAL_CSS_REG_CONN_STATUS1), 0x4);
  EXPECT_EQ(15u, whal_css_check_torq_state(1, 0)) << "awake but not ready";
}

// Every run lands in the 32-entry history (the index wraps), with the
// status registers before the power-up and the sequencer words after it;
// the configuration switch leaves the recipes and the history alone.
TEST_F(CssTest, RecipeRunsAreRecordedAndTheSwitchSkipsThem) {
  init();
  const uint32_t first = g_whal_css_recipe_hist.next;
  poke(win(0x80080), 0xABC);
  EXPECT_EQ(whal_css_power_ctrl(1), 0u);
  const whal_css_recipe_hist_entry& up = g_whal_css_recipe_hist.entries[first];
  EXPECT_EQ(1u, up.op);
  EXPECT_EQ(1u << 3, up.status[0]) << "0x20008 before the power-up";
  EXPECT_EQ(0xCu, up.status[2]) << "0x22070";
  EXPECT_EQ(0xABCu, up.seq[0]);
  EXPECT_EQ(whal_css_power_ctrl(0), 0u);
  EXPECT_EQ(0u, g_whal_css_recipe_hist.entries[(first + 1) % 32].op);
  wake_subsystem();
  for (int i = 0; i < 30; ++i) (void)whal_css_power_ctrl(1);
  EXPECT_EQ(first, g_whal_css_recipe_hist.next) << "32 runs later the index is back";
  g_whal_css_recipes_off = 1;
  poke(win(WHAL_CSS_REG_UP_DONE), 0);
  EXPECT_EQ(whal_css_power_ctrl(1), 0u);
  g_whal_css_recipes_off = 0;
  EXPECT_EQ(first, g_whal_css_recipe_hist.next);
  EXPECT_EQ(0u, peek(win(WHAL_CSS_REG_UP_DONE))) << "nothing ran";
}

// The power-failure watch: another state ends it at once, a state stuck at
// 1024 fills the ring once and ends, 2048 is a platform fatal error.
TEST_F(CssTest, PowerFailureWatch) {
  init();
  g_whal_css_pf_ring = {};
  poke(win(WHAL_CSS_REG_CONN_STATE), 64);
  whal_css_power_failure_dump();
  EXPECT_EQ(0u, g_whal_css_pf_ring.snapshots);
  poke(win(WHAL_CSS_REG_CONN_STATE), 1024);
  poke(win(0x2C0004), 0xFFFFF);
  whal_css_power_failure_dump();
  EXPECT_EQ(10u, g_whal_css_pf_ring.snapshots);
  EXPECT_EQ(0u, g_whal_css_pf_ring.next) << "the ring wrapped once";
  EXPECT_EQ(1024u, g_whal_css_pf_ring.words[9][0]);
  EXPECT_EQ(0x3FFu, g_whal_css_pf_ring.words[0][1]) << "bits 0-9 of the first block's word 0x04";
  poke(win(WHAL_CSS_REG_CONN_STATE), 2048);
  const int before = sim::fatal_count();
  ASSERT_TRUE(test_boot::run_in_thread([] { whal_css_power_failure_dump(); }, "css_pf"));
  EXPECT_EQ(before + 1, sim::fatal_count());
}

// The "css_recipe" callbacks: the power-off runs "CE save" then "coex pwr
// off" (a failed coex callback is only logged, a refused save keeps the
// domain up), the power-up "CE restore" then "coex pwr on", a refused
// power-off "CE restore"; a failing restore asserts.
std::vector<uint32_t> g_cb_ids;
uint32_t g_cb_fail_id = 99;
uint32_t record_cb(uint32_t domain, uint32_t id, uint32_t arg) {
  g_cb_ids.push_back(domain * 100 + id * 10 + arg);
  return id == g_cb_fail_id ? 1u : 0u;
}
TEST_F(CssTest, RecipeCallbacksRunInTheirOrder) {
  init();
  for (uint32_t id = 0; id < 6; ++id) whal_css_recipe_callback_register(record_cb, id, 7);
  g_cb_ids.clear();
  g_cb_fail_id = 2;  // "coex pwr off" fails: logged, the power-off goes on
  EXPECT_EQ(whal_css_power_ctrl(0), 0u);
  EXPECT_EQ(g_cb_ids, (std::vector<uint32_t>{307, 327}));
  EXPECT_EQ(peek(win(WHAL_CSS_REG_GDSCR)) & 1u, 1u) << "collapsed";
  g_cb_ids.clear();
  wake_subsystem();
  EXPECT_EQ(whal_css_power_ctrl(1), 0u);
  EXPECT_EQ(g_cb_ids, (std::vector<uint32_t>{317, 337}));
  g_cb_ids.clear();
  sim::hw::answer(sim::hw::Answer::SrAck26, false);
  EXPECT_EQ(whal_css_power_ctrl(0), (uint32_t)WHAL_CSS_POWER_OFF_REFUSED);
  EXPECT_EQ(g_cb_ids, (std::vector<uint32_t>{307, 327, 317}));
  // "CE save" refused: the engines were not saved, so the domain stays up
  // (no collapse, no restore of what was never saved).
  sim::hw::answer(sim::hw::Answer::SrAck26, true);
  g_cb_fail_id = 0;
  g_cb_ids.clear();
  poke(win(WHAL_CSS_REG_UP_DONE), 0);
  EXPECT_EQ(whal_css_power_ctrl(0), (uint32_t)WHAL_CSS_POWER_OFF_REFUSED);
  EXPECT_EQ(g_cb_ids, (std::vector<uint32_t>{307}));
  EXPECT_EQ(peek(win(WHAL_CSS_REG_GDSCR)) & 1u, 0u) << "not collapsed";
  EXPECT_EQ(peek(win(WHAL_CSS_REG_UP_DONE)), 1u);
  sim::hw::answer(sim::hw::Answer::SrAck26, false);
  g_cb_fail_id = 1;
  const int before = sim::fatal_count();
  ASSERT_TRUE(test_boot::run_in_thread([] { (void)whal_css_power_ctrl(0); }, "css_cb"));
  sim::clock_advance_us(200000);  // the logs drain first
  EXPECT_EQ(sim::fatal_count(), before + 1) << "a refused power-off whose CE restore fails";
  g_cb_fail_id = 99;
}

// The power options 0x80194/0x80198 of a listed chip: (old & ~0x7CC8FCCF) | 7
// at the power-off, (old & 0x83370330) | 4 at the power-up; nothing for a chip
// outside the list, nor for 0x40060000 on platform variants 1 and 21.
uint32_t g_variant = 0;
TEST_F(CssTest, PowerOptionsOnlyForListedChips) {
  init();
  cmnos_plat_ops ops{};
  ops.hw_variant = [] { return g_variant; };
  cmnos_plat_register(&ops);
  const struct {
    uint32_t chip, variant;
    bool tuned;
  } rows[] = {{0x40670000, 0, true},  {0x40000000, 0, true},  {0x40690000, 0, true}, {0x40660000, 0, false},
              {0x40010001, 0, false}, {0x40060000, 0, true},  {0x40060000, 1, false}, {0x40060000, 21, false},
              {0x40060000, 20, true}};
  for (const auto& r : rows) {
    whal_hw_version = r.chip;
    g_variant = r.variant;
    poke(win(0x80194), 0xFFFFFFFF);
    poke(win(0x80198), 0);
    EXPECT_EQ(whal_css_power_ctrl(0), 0u);
    EXPECT_EQ(peek(win(0x80194)), r.tuned ? 0x83370337u : 0xFFFFFFFFu) << std::hex << r.chip << " " << r.variant;
    EXPECT_EQ(peek(win(0x80198)), r.tuned ? 7u : 0u) << std::hex << r.chip;
    wake_subsystem();
    EXPECT_EQ(whal_css_power_ctrl(1), 0u);
    EXPECT_EQ(peek(win(0x80194)), r.tuned ? 0x83370334u : 0xFFFFFFFFu) << std::hex << r.chip;
    EXPECT_EQ(peek(win(0x80198)), r.tuned ? 4u : 0u) << std::hex << r.chip;
  }
  cmnos_plat_register(nullptr);
}

// The power sequencer as the power-off leaves it: 0x80090 and 0x80094 keep
// their high half-words, wake-up source 1 cleared, the wake-source words
// for chip 0x40000000 (mode 1) and any other (mode 3), 0x80080's run bit.
TEST_F(CssTest, PowerOffProgramsTheSequencer) {
  init();
  const struct {
    uint32_t chip, mode;
  } rows[] = {{0x40000000, 1}, {0x40670000, 3}};
  for (const auto& r : rows) {
    whal_hw_version = r.chip;
    poke(win(0x80090), 0xABCD1234);
    poke(win(0x80094), 0x12340000);
    poke(win(0x800D8), 0xFF);
    poke(win(0x80080), 0xFFFFFFFF);
    poke(win(WHAL_CSS_REG_WAKEUP_STATUS), 0x3);
    poke(win(WHAL_CSS_REG_WAKEUP_CLEAR), 0);
    EXPECT_EQ(whal_css_power_ctrl(0), 0u);
    EXPECT_EQ(peek(win(0x80090)), 0xABCD0005u);
    EXPECT_EQ(peek(win(0x80094)), 0x1234000Cu);
    EXPECT_EQ(peek(win(0x800C0)), 0x30u);
    EXPECT_EQ(peek(win(0x80160)), r.mode) << std::hex << r.chip;
    EXPECT_EQ(peek(win(0x80080)), 0x1FFF03FFu);
    EXPECT_EQ(peek(win(WHAL_CSS_REG_WAKEUP_CLEAR)), 0x2u) << "source 1 only";
  }
}

// Initialisation configures the power switch for the platform power
// device and sets bits 11-15 of 0x2F00E8.
TEST_F(CssTest, InitConfiguresThePowerSwitch) {
  poke(win(0x800C8), 0xFFFFFFDF);
  poke(win(0x800D4), 0);
  poke(win(0x800D0), 0);
  poke(win(0x2F00E8), 0xFFFFFFFF);
  init();
  EXPECT_EQ(peek(win(0x800C8)), 0xFFu);
  EXPECT_EQ(peek(win(0x800D4)), 0x20u);
  EXPECT_EQ(peek(win(0x800D0)), 0u);
  EXPECT_EQ(peek(win(0x2F00E8)), 0x0FFFFFFFu);
}

TEST_F(CssTest, StatusDumpRounds) {
  struct Row {
    uint32_t count, rounds;
  } rows[] = {{0, 0}, {1, 0}, {2, 1}, {5, 4}, {6, 4}, {100, 4}};
  for (const Row& r : rows) EXPECT_EQ(whal_css_dump_status(r.count, 100), r.rounds) << r.count;
}

}  // namespace
