// Asserts, fatal errors and crash callbacks: the crash-reason texts, which
// failure is kept, when the restart is signalled and when the failure is
// fatal, soft asserts and the callback tables.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>

#include "tests/support/plat_ops_double.h"
#include "core/sim_core.h"
#include "err.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os_test_util.h"
#include "test_thread_util.h"
#include "tovu.h"

namespace {

uint32_t g_flags;
uint8_t g_state;
struct Rejuv {
  uint8_t subsystem, cause;
  uint16_t line;
  std::string func;
};
std::vector<Rejuv> g_rejuv;
std::mutex g_rejuv_lock;

class AssertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    g_flags = 0;
    g_state = 0;
    g_rejuv.clear();
    test_plat::registered().recovery_flags = [] { return g_flags; };
    test_plat::registered().plat_state = [] { return g_state; };
    test_plat::registered().set_rejuvenate_signal = [](uint8_t s, uint8_t c, uint16_t l, const char* f) {
      std::lock_guard<std::mutex> g(g_rejuv_lock);
      g_rejuv.push_back({s, c, l, f ? f : ""});
    };
  }
};

using os_test::run_in_thread;

CMNOS_ASSERT_FILE("test_assert");

TEST_F(AssertTest, FatalAssertWritesReasonAndRunsCrashCallbacks) {
  static std::vector<int> order;
  cmnos_misc_register_crash_cb([] { order.push_back(1); });
  cmnos_misc_register_crash_cb([] { order.push_back(2); });
  // The platform's crash handling runs the OS layer's callbacks.
  ASSERT_EQ(1, err_crash_cb_register([] { cmnos_misc_run_crash_cbs(); }));

  run_in_thread([] { cmnos_assert("wlan_file", "some_func", 1234); });

  EXPECT_STREQ("Asserted in wlan_file:some_func:1234", cmnos_assert_reason());
  EXPECT_EQ(1234u, cmnos_assert_line());
  EXPECT_STREQ("some_func", cmnos_assert_func());
  EXPECT_NE(0u, cmnos_assert_caller());
  EXPECT_EQ(0u, cmnos_assert_recovery_flag());
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_EQ("Asserted in wlan_file:some_func:1234", sim::fatal_records()[0].fmt);
  EXPECT_EQ((std::vector<int>{1, 2}), order);
  EXPECT_TRUE(g_rejuv.empty());
  EXPECT_TRUE(sim::diag_contains("cmnos_thread:assert:r0=0x"));
}

TEST_F(AssertTest, FnLineWritesShortReason) {
  run_in_thread([] { cmnos_assert_fn_line(1, 2, 77, "hw_poll"); });
  EXPECT_STREQ("Asserted in hw_poll:77", cmnos_assert_reason());
  EXPECT_EQ(1, sim::fatal_count());
  EXPECT_TRUE(g_rejuv.empty());
}

// A second failure only logs: the reason text and caller word stay those of
// the first, whichever entry the second takes.
TEST_F(AssertTest, SecondAssertKeepsFirstReasonAndCaller) {
  run_in_thread([] { cmnos_assert("first_file", "first_func", 10); });
  uintptr_t caller = cmnos_assert_caller();
  run_in_thread([] { cmnos_assert("second_file", "second_func", 20); });
  run_in_thread([] { cmnos_assert_fn_line(0, 0, 30, "third_func"); });
  EXPECT_STREQ("Asserted in first_file:first_func:10", cmnos_assert_reason());
  EXPECT_EQ(caller, cmnos_assert_caller());
  EXPECT_EQ(3, sim::fatal_count());
}

// Both platform bits: the first failure signals the one restart; outside a
// WLAN thread there is no recovery point, so each ends in the fatal call.
TEST_F(AssertTest, RecoveryAllowedSignalsOneRestart) {
  g_flags = CMNOS_PLAT_RECOVERY_ALLOWED | CMNOS_PLAT_RECOVERY_ASSERTS;
  run_in_thread([] { cmnos_assert("a_file", "a_func", 0x12345); });
  run_in_thread([] { cmnos_assert("b_file", "b_func", 99); });
  run_in_thread([] { cmnos_assert_fn_line(1, 7, 5, "pd_func"); });
  ASSERT_EQ(1u, g_rejuv.size());
  EXPECT_EQ(0, g_rejuv[0].subsystem);
  EXPECT_EQ(0, g_rejuv[0].cause);
  EXPECT_EQ(0x2345, g_rejuv[0].line);  // low 16 bits of the line
  EXPECT_EQ("a_func", g_rejuv[0].func);
  EXPECT_EQ(1u, cmnos_assert_recovery_flag());
  EXPECT_STREQ("Asserted in a_file:a_func:74565", cmnos_assert_reason());
  EXPECT_EQ(3, sim::fatal_count());
}

// Bit 0 only: ordinary asserts are fatal at once, a classed failure restarts.
TEST_F(AssertTest, RecoveryWithoutAssertBitRestartsOnlyClassedFailures) {
  g_flags = CMNOS_PLAT_RECOVERY_ALLOWED;
  run_in_thread([] { cmnos_assert("f", "plain", 1); });
  EXPECT_TRUE(g_rejuv.empty());
  EXPECT_EQ(0u, cmnos_assert_recovery_flag());
  run_in_thread([] { cmnos_assert_fn_line(1, 7, 42, "pd_failure"); });
  ASSERT_EQ(1u, g_rejuv.size());
  EXPECT_EQ(1, g_rejuv[0].subsystem);
  EXPECT_EQ(7, g_rejuv[0].cause);
  EXPECT_EQ(42, g_rejuv[0].line);
  EXPECT_EQ("pd_failure", g_rejuv[0].func);
  EXPECT_STREQ("Asserted in f:plain:1", cmnos_assert_reason());
}

TEST_F(AssertTest, SoftAssertReturnsOnlyInPlatformState4) {
  static std::atomic<bool> returned{false};
  g_state = CMNOS_PLAT_STATE_SOFT_ASSERT;
  run_in_thread([] {
    cmnos_assert_soft("soft_file", "soft_func", 55);
    returned = true;
  });
  EXPECT_TRUE(returned);
  EXPECT_EQ(0, sim::fatal_count());
  EXPECT_EQ(55u, cmnos_assert_line());
  EXPECT_STREQ("soft_func", cmnos_assert_func());
  EXPECT_STREQ("", cmnos_assert_reason());

  returned = false;
  g_state = 3;
  run_in_thread([] {
    cmnos_assert_soft("soft_file", "soft_func", 56);
    returned = true;
  });
  EXPECT_FALSE(returned);
  EXPECT_EQ(1, sim::fatal_count());
  EXPECT_STREQ("Asserted in soft_file:soft_func:56", cmnos_assert_reason());
}

TEST_F(AssertTest, TwentyFirstCrashCallbackAsserts) {
  run_in_thread([] {
    for (int i = 0; i < CMNOS_CRASH_CB_MAX; ++i) cmnos_misc_register_crash_cb([] {});
  });
  EXPECT_EQ(0, sim::fatal_count());
  run_in_thread([] { cmnos_misc_register_crash_cb([] {}); });
  EXPECT_EQ(1, sim::fatal_count());
  EXPECT_NE(nullptr, std::strstr(cmnos_assert_reason(), "cmnos_misc_register_crash_cb"));
  EXPECT_EQ((uint32_t)CMNOS_CRASH_CB_MAX, cmnos_misc_run_crash_cbs());
}

TEST_F(AssertTest, NullCrashCallbackAsserts) {
  run_in_thread([] { cmnos_misc_register_crash_cb(nullptr); });
  EXPECT_EQ(1, sim::fatal_count());
  EXPECT_EQ(0u, cmnos_misc_run_crash_cbs());
}

TEST_F(AssertTest, PreStmSlots) {
  static int which;
  EXPECT_EQ(1, cmnos_misc_register_prestm_cb([] { which = 1; }, 1));
  EXPECT_EQ(0, cmnos_misc_register_prestm_cb([] { which = 2; }, 1));
  EXPECT_EQ(1u, cmnos_misc_prestm_reg_count());
  cmnos_misc_call_prestm_cb(1);
  EXPECT_EQ(1, which);
  which = 0;
  cmnos_misc_call_prestm_cb(0);  // empty slot
  cmnos_misc_call_prestm_cb(3);  // no such slot
  EXPECT_EQ(0, which);
  EXPECT_EQ(0, sim::fatal_count());

  run_in_thread([] { cmnos_misc_register_prestm_cb([] {}, 3); });
  EXPECT_EQ(1, sim::fatal_count());
  run_in_thread([] { cmnos_misc_register_prestm_cb(nullptr, 0); });
  EXPECT_EQ(2, sim::fatal_count());
}

// The per-file stub names the file; the site gives the function and line.
TEST_F(AssertTest, AssertMacroNamesFileFunctionAndLine) {
  static uint32_t line;
  run_in_thread([] {
    line = __LINE__ + 1;
    A_ASSERT(1 + 1 == 3);
  });
  std::string want = "Asserted in test_assert:operator():" + std::to_string(line);
  EXPECT_EQ(want, cmnos_assert_reason());
}

// With both platform bits set, two WLAN threads asserting one after the
// other: one restart signal, no fatal error, the first failure's reason, and
// both threads back at their recovery point, serving no more messages.
TEST_F(AssertTest, WlanThreadsReturnToRecoveryPoint) {
  thread_test::os_boot();
  cmnos_threads_create();
  ASSERT_TRUE(sim::wait_idle());
  g_flags = CMNOS_PLAT_RECOVERY_ALLOWED | CMNOS_PLAT_RECOVERY_ASSERTS;
  static std::atomic<int> after{0};
  thread_test::run_on(0, [] {
    cmnos_assert("rt_file", "rt_func", 11);
    ++after;
  });
  thread_test::run_on(1, [] {
    cmnos_assert("be_file", "be_func", 22);
    ++after;
  });
  EXPECT_EQ(0, after.load());
  EXPECT_EQ(0, sim::fatal_count());
  ASSERT_EQ(1u, g_rejuv.size());
  EXPECT_EQ("rt_func", g_rejuv[0].func);
  EXPECT_EQ(11, g_rejuv[0].line);
  EXPECT_STREQ("Asserted in rt_file:rt_func:11", cmnos_assert_reason());
  // Both parked threads ignore further work; a third thread still runs it.
  static std::atomic<int> ran{0};
  thread_test::run_on(0, [] { ++ran; });
  thread_test::run_on(1, [] { ++ran; });
  EXPECT_EQ(0, ran.load());
  thread_test::run_on(2, [] { ++ran; });
  EXPECT_EQ(1, ran.load());
}

}  // namespace
