// Software timers and time sources: firing in the owner thread in expiry
// order on both timebases, periodic catch-up, re-arming rules, the owner
// check, the budget, and the two mended faults (a never-prepared timer in
// cmnos_timer_setfn, disarm on the timer's own timebase).
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "tests/support/fw_boot.h"
#include "core/sim_core.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_stats.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_time.h"
#include "os/cmnos_timer.h"
#include "test_thread_util.h"

namespace {

using thread_test::run_on;

// The counter runs at 19.2 ticks per microsecond; times that are no whole millisecond are
// multiplied before dividing, as 4500 us give 4500 * 19200 / 1000 = 86400 ticks.
constexpr uint64_t kTicksPerMs = 19200;

// One callback run: now is read from the tick counter on entry, planned is the expiry the timer
// still held at that moment, so now - planned is the lateness in ticks.
struct Fired {
  int tag;
  int32_t thread;
  uint64_t now;
  uint64_t planned;
};
std::mutex g_lock;
std::vector<Fired> g_fired;

// The timer travels with its settings: the callback argument is the Tagged itself, so the object
// must outlive the arming.
struct Tagged {
  cmnos_timer t;
  int tag;
  uint32_t busy_us = 0;   // busy-waits this long in the callback (once)
  int rearm_us = -1;      // re-arms itself from the callback (one-shot)
};

// Records first and acts afterwards, because the busy-wait moves the clock and a re-arm overwrites
// the expiry that was planned.
void on_fire(cmnos_timer* t, void* arg) {
  auto* x = static_cast<Tagged*>(arg);
  {
    std::lock_guard<std::mutex> g(g_lock);
    g_fired.push_back({x->tag, cmnos_thread_self_id(), cmnos_timetick_raw(), t->expiry});
  }
  if (x->busy_us) {
    uint32_t us = x->busy_us;
    // Cleared before the wait so that the catch-up runs of a periodic timer return at once instead
    // of falling behind again.
    x->busy_us = 0;
    tovu_busywait(us);
  }
  // Zero is a valid delay, so -1 stands for no re-arm; the call runs in the owner thread, which
  // the owner check demands.
  if (x->rearm_us >= 0) {
    int us = x->rearm_us;
    x->rearm_us = -1;
    cmnos_timer_arm(t, (uint64_t)us, 0);
  }
}

std::vector<Fired> take() {
  std::lock_guard<std::mutex> g(g_lock);
  auto v = g_fired;
  g_fired.clear();
  return v;
}
std::vector<int> tags(const std::vector<Fired>& v) {
  std::vector<int> r;
  for (auto& f : v) r.push_back(f.tag);
  return r;
}

class Timers : public thread_test::WlanThreads {
 protected:
  void SetUp() override {
    WlanThreads::SetUp();
    for (int i = 0; i < 4; ++i) {
      x_[i].tag = i;
      cmnos_timer_setfn(&x_[i].t, on_fire, &x_[i]);
    }
    // Drops what an earlier test left in the global list, then fixes the base; the virtual clock
    // stands still until a test moves it, so an arm of 1000 us expires at t0_ + 19200.
    take();
    t0_ = cmnos_timetick_raw();
  }
  Tagged x_[4]{};
  uint64_t t0_ = 0;
};

TEST_F(Timers, FireInTheOwnerThreadInExpiryOrderEachAtItsTime) {
  // The arm makes the calling thread the owner, so the calls are sent to the thread under test;
  // the order 3000, 1000, 2000 forces insertion at the head and in the middle.
  run_on(WLAN_THREAD_RT, [&] {
    cmnos_timer_arm(&x_[0].t, 3000, 0);
    cmnos_timer_arm(&x_[1].t, 1000, 0);
    cmnos_timer_arm(&x_[2].t, 2000, 0);
  });
  EXPECT_EQ(WLAN_THREAD_RT, x_[0].t.owner);
  // One step of 5000 us, yet the clock halts at each expiry on the way: the callbacks see 1000,
  // 2000 and 3000 us, not 5000.
  sim::clock_advance_us(5000);
  auto f = take();
  EXPECT_EQ((std::vector<int>{1, 2, 0}), tags(f));
  for (auto& e : f) {
    EXPECT_EQ((int32_t)WLAN_THREAD_RT, e.thread);
    EXPECT_EQ(e.planned, e.now);
  }
  EXPECT_EQ(t0_ + kTicksPerMs, f[0].now);
  EXPECT_EQ(CMNOS_TIMER_NOT_ARMED, x_[0].t.next);
  EXPECT_EQ(nullptr, cmnos_this_thread_timer(0));
}

TEST_F(Timers, EqualExpiriesFireNewestFirst) {
  run_on(WLAN_THREAD_BE, [&] {
    // The clock does not move between the calls, so all three share one expiry; a newcomer goes in
    // front of its equals, giving the list 2, 1, 0.
    for (int i = 0; i < 3; ++i) cmnos_timer_arm(&x_[i].t, 1000, 0);
  });
  sim::clock_advance_us(1000);
  EXPECT_EQ((std::vector<int>{2, 1, 0}), tags(take()));
}

TEST_F(Timers, BothTimebasesFireInTheirThread) {
  run_on(WLAN_THREAD_TAC0, [&] {
    // cmnos_timer_arm files under timebase 0, the tick variant under the timebase it is given, so
    // each list holds one timer and the firing order comes from the clock, not from a common list.
    cmnos_timer_arm_ticks(&x_[0].t, cmnos_this_thread_timer(1), 2 * kTicksPerMs, 0);
    cmnos_timer_arm(&x_[1].t, 1000, 0);
  });
  cmnos_thread_ctxt* tac0 = wlan_thread_get(WLAN_THREAD_TAC0);
  EXPECT_EQ(&x_[0].t, tac0->timebase[1].head);
  EXPECT_EQ(&x_[1].t, tac0->timebase[0].head);
  sim::clock_advance_us(3000);
  auto f = take();
  ASSERT_EQ(2u, f.size());
  EXPECT_EQ((std::vector<int>{1, 0}), tags(f));
  EXPECT_EQ((int32_t)WLAN_THREAD_TAC0, f[1].thread);
  EXPECT_EQ(t0_ + 2 * kTicksPerMs, f[1].now);
}

TEST_F(Timers, PeriodicTimerFiresEveryPeriod) {
  run_on(WLAN_THREAD_POWER, [&] { cmnos_timer_arm(&x_[0].t, 1000, 1); });
  // Expiries at 1000, 2000 and 3000 us fall inside the step; the one at 4000 stays pending until
  // the disarm, which has to come from the owner.
  sim::clock_advance_us(3500);
  auto f = take();
  ASSERT_EQ(3u, f.size());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t0_ + (i + 1) * kTicksPerMs, f[i].now);
  run_on(WLAN_THREAD_POWER, [&] { cmnos_timer_disarm(&x_[0].t); });
  sim::clock_advance_us(3000);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(0u, x_[0].t.period);
}

// A callback that takes longer than the period: the timer fires again at
// once, one planned period at a time, until it has caught up.
TEST_F(Timers, PeriodicTimerCatchesUpOnePeriodAtATime) {
  x_[0].busy_us = 3500;
  run_on(WLAN_THREAD_RT, [&] { cmnos_timer_arm(&x_[0].t, 1000, 1); });
  // The first run starts at 1000 us and lasts until 4500; the expiries 2000, 3000 and 4000 are
  // then overdue and run back to back at 4500, while 5000 lies ahead and stays armed.
  sim::clock_advance_us(1000);
  auto f = take();
  ASSERT_EQ(4u, f.size());
  const uint64_t late = t0_ + 4500 * kTicksPerMs / 1000;
  const uint64_t want_now[] = {t0_ + kTicksPerMs, late, late, late};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t0_ + (i + 1) * kTicksPerMs, f[i].planned) << i;
    EXPECT_EQ(want_now[i], f[i].now) << i;
  }
  EXPECT_EQ(t0_ + 5 * kTicksPerMs, x_[0].t.expiry);
  EXPECT_EQ(0u, cmnos_timer_cut_short_runs());
}

TEST_F(Timers, BudgetHandsTheRestToTheNextPass) {
  x_[0].busy_us = 10000;
  run_on(WLAN_THREAD_RT, [&] {
    cmnos_timer_arm(&x_[1].t, 1000, 0);
    // Armed last and so run first: its 10 ms use up the budget, and timer 1 fires in a further
    // pass although its expiry has passed too.
    cmnos_timer_arm(&x_[0].t, 1000, 0);  // newest first
  });
  sim::clock_advance_us(1000);
  EXPECT_EQ((std::vector<int>{0, 1}), tags(take()));
  EXPECT_EQ(1u, cmnos_timer_cut_short_runs());
}

TEST_F(Timers, CallbackThatReArmsItsTimerIsNotReArmedAgain) {
  x_[0].rearm_us = 2000;  // one-shot re-armed by its callback
  x_[1].rearm_us = 500;   // periodic re-armed by its callback as one-shot
  run_on(WLAN_THREAD_RT, [&] {
    cmnos_timer_arm(&x_[0].t, 1000, 0);
    cmnos_timer_arm(&x_[1].t, 1500, 1);
  });
  // Timer 0 fires at 1000 and moves itself to 3000; timer 1 fires at 1500 and moves itself to 2000
  // instead of the 3000 its period would give.
  sim::clock_advance_us(1500);
  EXPECT_EQ((std::vector<int>{0, 1}), tags(take()));
  cmnos_thread_ctxt* rt = wlan_thread_get(WLAN_THREAD_RT);
  int in_list = 0;
  for (cmnos_timer* t = rt->timebase[0].head; t; t = t->next) ++in_list;
  EXPECT_EQ(2, in_list);
  // Timer 1 keeps its period: after its one-shot re-arm it goes on from there.
  sim::clock_advance_us(2000);
  auto f = take();
  ASSERT_EQ(3u, f.size());
  EXPECT_EQ((std::vector<int>{1, 0, 1}), tags(f));
  EXPECT_EQ(t0_ + 2 * kTicksPerMs, f[0].now);
  EXPECT_EQ(t0_ + 3 * kTicksPerMs, f[1].now);
  // The one-shot expiry at 2000 plus the period of 1500 gives 3500 us, hence 7 / 2 ms.
  EXPECT_EQ(t0_ + 7 * kTicksPerMs / 2, f[2].now);
}

TEST_F(Timers, ReArmFlags) {
  run_on(WLAN_THREAD_RT, [&] {
    x_[0].t.flags |= CMNOS_TIMER_FLAG_REARM;
    cmnos_timer_arm(&x_[0].t, 1000, 0);
    cmnos_timer_arm(&x_[0].t, 3000, 0);  // moves the expiry
    x_[1].t.flags |= CMNOS_TIMER_FLAG_IGNORE_ARMED;
    cmnos_timer_arm(&x_[1].t, 2000, 0);
    cmnos_timer_arm(&x_[1].t, 500, 0);  // ignored
  });
  sim::clock_advance_us(5000);
  auto f = take();
  ASSERT_EQ(2u, f.size());
  EXPECT_EQ(1, f[0].tag);
  EXPECT_EQ(t0_ + 2 * kTicksPerMs, f[0].now);
  EXPECT_EQ(0, f[1].tag);
  EXPECT_EQ(t0_ + 3 * kTicksPerMs, f[1].now);
  EXPECT_EQ(0, sim::fatal_count());
  // Through cmnos_timer_arm_ticks the re-arm flag does not help: an assert.
  run_on(WLAN_THREAD_RT, [&] {
    // Timer 0 has fired and still carries the re-arm flag, so it is that flag which the tick
    // variant disregards.
    cmnos_timer_arm(&x_[0].t, 1000, 0);
    cmnos_timer_arm_ticks(&x_[0].t, cmnos_this_thread_timer(0), 100, 0);
  });
  EXPECT_EQ(1, sim::fatal_count());
}

TEST_F(Timers, DisarmOfATimerNotArmedOnlyResetsThePeriod) {
  x_[0].t.period = 77;
  run_on(WLAN_THREAD_RT, [&] {
    cmnos_timer_arm(&x_[1].t, 1000, 0);
    EXPECT_EQ(0, cmnos_timer_disarm(&x_[0].t));
  });
  EXPECT_EQ(0u, x_[0].t.period);
  EXPECT_EQ(&x_[1].t, wlan_thread_get(WLAN_THREAD_RT)->timebase[0].head);
  sim::clock_advance_us(1000);
  EXPECT_EQ((std::vector<int>{1}), tags(take()));
}

// A timer in the middle of the list is unlinked from its predecessor; the
// ones before and after it still fire.
TEST_F(Timers, DisarmOfAMiddleTimerUnlinksOnlyIt) {
  run_on(WLAN_THREAD_RT, [&] {
    for (int i = 0; i < 3; ++i) cmnos_timer_arm(&x_[i].t, 1000u * (i + 1), 0);
    EXPECT_EQ(0, cmnos_timer_disarm(&x_[1].t));
  });
  cmnos_thread_ctxt* rt = wlan_thread_get(WLAN_THREAD_RT);
  ASSERT_EQ(&x_[0].t, rt->timebase[0].head);
  EXPECT_EQ(&x_[2].t, rt->timebase[0].head->next);
  EXPECT_EQ(CMNOS_TIMER_NOT_ARMED, x_[1].t.next);
  sim::clock_advance_us(4000);
  EXPECT_EQ((std::vector<int>{0, 2}), tags(take()));
}

// The "timers" record: key (thread index x 8 + kind) mod 256 with kind 0 arm,
// 1 fired, 2 disarm, and the timer as the value.
TEST_F(Timers, TraceKeysNameTheThreadAndWhatHappened) {
  stats_rec* rec = nullptr;
  for (stats_rec* r = stats_list_head(); r; r = r->next)
    if (std::strcmp(r->name, "timers") == 0) rec = r;
  ASSERT_NE(nullptr, rec);
  const uint32_t first = rec->write_idx;
  run_on(WLAN_THREAD_BE, [&] {
    cmnos_timer_arm(&x_[0].t, 1000, 0);
    cmnos_timer_arm(&x_[1].t, 2000, 0);
    cmnos_timer_disarm(&x_[1].t);
  });
  sim::clock_advance_us(1000);
  std::vector<std::pair<uint32_t, const void*>> got;
  // Walks the ring from the noted index to the write index, wrapping at its size; this works as
  // long as fewer than ring_size entries were added.
  for (uint32_t i = first; i != rec->write_idx; i = (i + 1) % rec->ring_size)
    got.push_back({rec->keys[i], (const void*)(uintptr_t)rec->values[i]});
  const uint32_t be = WLAN_THREAD_BE * 8;
  const std::vector<std::pair<uint32_t, const void*>> want = {
      {be + 0, &x_[0].t}, {be + 0, &x_[1].t}, {be + 2, &x_[1].t}, {be + 1, &x_[0].t}};
  EXPECT_EQ(want, got);
}

// Fault mended: the disarm takes the timebase the timer was armed on.
TEST_F(Timers, DisarmUsesTheTimersOwnTimebase) {
  run_on(WLAN_THREAD_RT, [&] {
    cmnos_timer_arm_ticks(&x_[0].t, cmnos_this_thread_timer(1), kTicksPerMs, 0);
    cmnos_timer_arm_ticks(&x_[2].t, cmnos_this_thread_timer(1), 2 * kTicksPerMs, 0);
    cmnos_timer_arm(&x_[1].t, 1000, 0);
    cmnos_timer_disarm(&x_[0].t);
  });
  cmnos_thread_ctxt* rt = wlan_thread_get(WLAN_THREAD_RT);
  EXPECT_EQ(&x_[2].t, rt->timebase[1].head);
  EXPECT_EQ(&x_[1].t, rt->timebase[0].head);
  EXPECT_EQ(nullptr, rt->timebase[0].head->next);
  sim::clock_advance_us(3000);
  EXPECT_EQ((std::vector<int>{1, 2}), tags(take()));
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(Timers, ArmingOrDisarmingFromAnotherThreadAsserts) {
  run_on(WLAN_THREAD_RT, [&] { cmnos_timer_arm(&x_[0].t, 1000, 0); });
  // In test mode a fatal error is counted instead of ending the process, and the refused disarm
  // leaves the list untouched.
  run_on(WLAN_THREAD_BE, [&] { cmnos_timer_disarm(&x_[0].t); });
  EXPECT_EQ(1, sim::fatal_count());
  EXPECT_NE(nullptr, std::strstr(cmnos_assert_reason(), "cmnos_timer_owner_check"));
  // The timer still fires in its owner.
  sim::clock_advance_us(1000);
  auto f = take();
  ASSERT_EQ(1u, f.size());
  EXPECT_EQ((int32_t)WLAN_THREAD_RT, f[0].thread);
}

// Fault mended: a zero-filled timer (never prepared) counts as not armed.
TEST(TimerSetfn, NeverPreparedTimerTakesACallbackAndAPreparedArmedOneAsserts) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  sim::fatal_set_test_mode(true);
  thread_test::os_boot();
  // Static, so the captureless lambda below can name it and the process-wide list never points
  // into a dead stack frame.
  static cmnos_timer zeroed;
  std::memset(&zeroed, 0, sizeof zeroed);
  static Tagged x{};
  cmnos_timer_setfn(&zeroed, on_fire, &x);
  EXPECT_EQ(0, sim::fatal_count());
  // The zero fill left next null, which in an armed timer means the last of its list; preparing
  // replaces it with the explicit marker.
  EXPECT_EQ(CMNOS_TIMER_NOT_ARMED, zeroed.next);
  EXPECT_EQ(CMNOS_TIMER_FLAG_PREPARED, zeroed.flags);
  EXPECT_EQ(CMNOS_TIMER_OWNER_NONE, zeroed.owner);
  // Armed outside the WLAN threads: the process-wide timebase, counted.
  cmnos_timer_arm(&zeroed, 1000, 0);
  EXPECT_EQ(&zeroed, cmnos_timer_global_timebase()->head);
  EXPECT_EQ(1u, cmnos_timer_outside_arms());
  os_test::run_in_thread([] { cmnos_timer_setfn(&zeroed, on_fire, &x); });
  EXPECT_EQ(1, sim::fatal_count());
  EXPECT_NE(nullptr, std::strstr(cmnos_assert_reason(), "cmnos_timer_setfn"));
  // Releasing: disarm, then done prepares it without a callback.
  cmnos_timer_disarm(&zeroed);
  cmnos_timer_done(&zeroed);
  EXPECT_EQ(nullptr, zeroed.callback);
  EXPECT_EQ(1u, cmnos_timer_outside_disarms());
}

TEST(TimeSources, ReadTheTickCounterOnlyWithATimetickDevice) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  os_test::arenas_setup();
  test_plat::registered().timetick = nullptr;
  // The device is taken up by the init, so it is called again after the attach; the 5000 us that
  // pass in between show up once the counter can be read.
  cmnos_timer_init();
  sim::clock_advance_us(5000);
  EXPECT_EQ(0u, cmnos_timetick_raw());
  EXPECT_EQ(0u, cmnos_get_time_us());
  EXPECT_EQ(0u, cmnos_get_time_ms());
  ASSERT_EQ(DAL_SUCCESS, test_boot::system_timer_attach());
  cmnos_timer_init();
  EXPECT_EQ(5000u, cmnos_get_time_us());
  EXPECT_EQ(5u, cmnos_get_time_ms());
  EXPECT_EQ(5000u, cmnos_timetick_get_time(1));
  EXPECT_EQ(5000ull * 96 / 5, cmnos_timetick_raw());
  EXPECT_EQ(19200u, cmnos_us_to_ticks(1000));
  EXPECT_EQ(19u, cmnos_us_to_ticks(1));
  // Short delays busy-wait (under the virtual clock: the clock moves on).
  cmnos_delay_us(200);
  EXPECT_EQ(5200u, cmnos_get_time_us());
}

TEST_F(Timers, LongDelaySleepsOnThePlatformTimer) {
  bool back = false;
  uint32_t woke_us = 0;
  uint32_t start = cmnos_get_time_us();
  // The message carries the address of this function object, so it must still exist when the
  // thread runs it.
  static std::function<void()> body;
  body = [&] {
    cmnos_delay_us(1000);
    back = true;
    woke_us = cmnos_get_time_us();
  };
  // Sent directly and not through run_on, because the test has to move the clock on while the body
  // is still inside its delay.
  cmnos_thread_msg_send_by_any(wlan_thread_get(WLAN_THREAD_BE), thread_test::kRunMsgId, 0, 0, &body, nullptr);
  ASSERT_TRUE(sim::wait_idle());
  // The thread sleeps on a platform timer and counts as idle; a busy-wait would have moved the
  // clock by itself and back would be set.
  EXPECT_FALSE(back);
  sim::clock_advance_us(1000);
  EXPECT_TRUE(back);
  EXPECT_EQ(start + 1000, woke_us);
}

}  // namespace
