// The clock stand-in: virtual time moved by the test, platform timers firing
// in expiry order with the idle wait after each, sleeps, busy-waits, the
// real-time service and the watchdog heartbeat.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/sim_core.h"
#include "dog_hb.h"
#include "plat_timer.h"
#include "tovu.h"

namespace {

std::mutex g_lock;
std::vector<std::pair<int, uint64_t>> g_fired;  // (tag, tick count at firing)

void on_fire(timer_cb_data_type data) {
  std::lock_guard<std::mutex> g(g_lock);
  g_fired.push_back({(int)data, timetick_get_ticks()});
}

std::vector<std::pair<int, uint64_t>> take() {
  std::lock_guard<std::mutex> g(g_lock);
  auto v = g_fired;
  g_fired.clear();
  return v;
}

TEST(Clock, VirtualTimersFireInExpiryOrderEachAtItsOwnTime) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  uint64_t t0 = timetick_get_ticks();
  EXPECT_EQ(t0, sim::clock_ticks());
  static timer_type a, b, c;
  timer_def_osal(&a, &timer_non_defer_group, TIMER_FUNC1_CB_TYPE, (void*)on_fire, 1);
  timer_def_osal(&b, nullptr, TIMER_FUNC1_CB_TYPE, (void*)on_fire, 2);
  timer_def_osal(&c, nullptr, TIMER_FUNC1_CB_TYPE, (void*)on_fire, 3);
  timer_set_64(&a, 3, 0, T_MSEC);
  timer_set_64(&b, 1000, 0, T_USEC);
  timer_set_absolute(&c, t0 + sim::us_to_ticks(2000));
  sim::clock_advance_us(2500);
  EXPECT_EQ((std::vector<std::pair<int, uint64_t>>{{2, t0 + 19200}, {3, t0 + 38400}}), take());
  EXPECT_EQ(t0 + sim::us_to_ticks(2500), timetick_get_ticks());
  // What is left on the last timer, then stop it.
  EXPECT_EQ(500u, timer_clr(&a, T_USEC));
  EXPECT_EQ(0u, timer_clr(&a, T_USEC));
  sim::clock_advance_us(5000);
  EXPECT_TRUE(take().empty());
  timer_undef(&a);
  timer_undef(&b);
  timer_undef(&c);
}

TEST(Clock, PeriodicReloadPastExpiryAndNextTimer) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  uint64_t t0 = timetick_get_ticks();
  static timer_type p, q;
  timer_def_osal(&p, nullptr, TIMER_FUNC1_CB_TYPE, (void*)on_fire, 7);
  timer_set_64(&p, 1, 1, T_MSEC);
  sim::clock_advance_us(3000);
  auto f = take();
  ASSERT_EQ(3u, f.size());
  EXPECT_EQ(t0 + 3 * 19200, f[2].second);
  timer_stop(&p);
  // A timer set in the past fires at once: the idle wait fires it.
  timer_def_osal(&q, nullptr, TIMER_FUNC1_CB_TYPE, (void*)on_fire, 8);
  timer_set_absolute(&q, t0);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1u, take().size());
  // clock_run_next_timer moves straight to the next expiry.
  timer_set_64(&q, 10, 0, T_MSEC);
  EXPECT_FALSE(sim::clock_run_next_timer(5000));
  EXPECT_TRUE(sim::clock_run_next_timer(20000));
  EXPECT_EQ(t0 + sim::us_to_ticks(13000), timetick_get_ticks());
  EXPECT_EQ(1u, take().size());
}

TEST(Clock, SignalTimersAndWaitingThreadsAdvanceTogether) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  static tovu_anysignal_t sig;
  tovu_anysignal_init(&sig);
  static timer_type t;
  timer_def_osal(&t, nullptr, TIMER_NATIVE_OS_SIGNAL_TYPE, &sig, 0x4);
  static std::atomic<int> woke{0};
  tovu_thread_attr_t attr;
  tovu_thread_attr_init(&attr);
  tovu_thread_t tid;
  ASSERT_EQ(TOVU_EOK, tovu_thread_create(&tid, &attr, [](void*) {
    for (int i = 0; i < 2; ++i) {
      tovu_anysignal_wait(&sig, 0x4);
      tovu_anysignal_clear(&sig, 0x4);
      ++woke;
    }
  }, nullptr));
  timer_set_64(&t, 1, 1, T_MSEC);
  sim::clock_advance_us(2000);  // each firing is served before the next one
  EXPECT_EQ(2, woke.load());
  tovu_thread_join(tid, nullptr);
  timer_undef(&t);
}

// After real time, the service stays out of the virtual clock: a virtual
// expiry far behind the real clock waits for the test to move time.
TEST(Clock, TheServiceLeavesVirtualTimersToTheTest) {
  sim::clock_set_mode(sim::ClockMode::Real);
  static timer_type far, t;
  timer_def_osal(&far, nullptr, TIMER_FUNC1_CB_TYPE, (void*)on_fire, 20);
  timer_set_64(&far, 3600, 0, T_SEC);  // the service runs
  sim::clock_set_mode(sim::ClockMode::Virtual);
  timer_stop(&far);
  take();
  timer_def_osal(&t, nullptr, TIMER_FUNC1_CB_TYPE, (void*)on_fire, 21);
  timer_set_64(&t, 1, 0, T_MSEC);
  // Longer than the service's longest wait (one heartbeat second).
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_TRUE(take().empty());
  sim::clock_advance_us(1000);
  EXPECT_EQ(1u, take().size());
  timer_undef(&t);
  timer_undef(&far);
}

TEST(Clock, SleepAndBusyWaitUnderTheVirtualClock) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  uint64_t t0 = timetick_get_ticks();
  tovu_busywait(100);
  EXPECT_EQ(t0 + 1920, timetick_get_ticks());
  static std::atomic<uint64_t> woke_at{0};
  tovu_thread_attr_t attr;
  tovu_thread_attr_init(&attr);
  tovu_thread_t tid;
  ASSERT_EQ(TOVU_EOK, tovu_thread_create(&tid, &attr, [](void*) {
    timer_sleep(5, T_MSEC, 1);
    woke_at = timetick_get_ticks();
  }, nullptr));
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(0u, woke_at.load());
  sim::clock_advance_us(4000);
  EXPECT_EQ(0u, woke_at.load());
  sim::clock_advance_us(1000);
  EXPECT_EQ(t0 + 1920 + sim::us_to_ticks(5000), woke_at.load());
  tovu_thread_join(tid, nullptr);
}

TEST(Clock, WatchdogRequestsRaiseTheClientsBits) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  tovu_anysignal_t s1, s2;
  tovu_anysignal_init(&s1);
  tovu_anysignal_init(&s2);
  dog_report_type h1 = dog_hb_register("one", 2, &s1, 1u << 27);
  dog_report_type h2 = dog_hb_register("two", 2, &s2, 1u << 3);
  EXPECT_NE(0u, h1);
  EXPECT_NE(h1, h2);
  EXPECT_EQ(2, sim::dog_clients());
  sim::dog_request_all();
  EXPECT_EQ(1u << 27, tovu_anysignal_get(&s1));
  EXPECT_EQ(1u << 3, tovu_anysignal_get(&s2));
  uint64_t r = sim::dog_reports();
  dog_hb_report(h1);
  dog_hb_report(0);  // no handle: not counted
  EXPECT_EQ(r + 1, sim::dog_reports());
  dog_hb_deregister(h2);
  EXPECT_EQ(1, sim::dog_clients());
  tovu_anysignal_clear(&s2, ~0u);
  sim::dog_request_all();
  EXPECT_EQ(0u, tovu_anysignal_get(&s2));
  dog_hb_deregister(h1);
}

// Real time: the service thread fires timers and the idle wait sees a timer
// that is due as work still to do.
TEST(Clock, RealModeTimersFireFromTheService) {
  sim::clock_set_mode(sim::ClockMode::Real);
  EXPECT_EQ(sim::ClockMode::Real, sim::clock_mode());
  uint64_t a = timetick_get_ticks();
  uint64_t b = timetick_get_ticks();
  EXPECT_LE(a, b);
  static timer_type t;
  timer_def_osal(&t, nullptr, TIMER_FUNC1_CB_TYPE, (void*)on_fire, 9);
  uint64_t set_at = timetick_get_ticks();
  timer_set_64(&t, 2, 0, T_MSEC);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (take().empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    timer_sleep(1, T_MSEC, 1);
  }
  EXPECT_GE(timetick_get_ticks(), set_at + sim::us_to_ticks(2000));
  // Busy-wait runs on the real clock.
  uint64_t before = timetick_get_ticks();
  tovu_busywait(300);
  EXPECT_GE(timetick_get_ticks(), before + sim::us_to_ticks(300));
  // wait_idle returns only after a due timer has fired.
  timer_set_64(&t, 1, 0, T_MSEC);
  timer_sleep(2, T_MSEC, 1);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(1u, take().size());
  timer_undef(&t);
}

}  // namespace
