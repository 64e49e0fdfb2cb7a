// Timeout detection on "WLAN RT" under the virtual clock: one timer for the
// oldest element, expiry reports without removing, moving the timer to the
// new oldest element after removing the head, and the asserts.
#include <gtest/gtest.h>

#include <string>

#include "os/cmnos_assert.h"
#include "os/timeout_detect.h"
#include "test_thread_util.h"

namespace {

using thread_test::run_on;

class TimeoutDetectTest : public thread_test::WlanThreads {
 protected:
  void SetUp() override {
    WlanThreads::SetUp();
    run_on(WLAN_THREAD_RT, [] {
      timeout_detect_init();
      timeout_detect_register();
    });
    sim::diag_clear();
  }
  void insert(uint32_t id) { run_on(WLAN_THREAD_RT, [id] { timeout_detect_insert_elem(id, (void*)(uintptr_t)0x1234); }); }
  void remove(uint32_t id) { run_on(WLAN_THREAD_RT, [id] { timeout_detect_remove_elem(id); }); }
  static bool expired_for(uint32_t id) {
    char want[48];
    snprintf(want, sizeof want, "id %#x caller", id);
    return sim::diag_contains(want);
  }
};

TEST_F(TimeoutDetectTest, ExpiryReportsTheOldestAndKeepsTheElements) {
  insert(0x41);
  sim::clock_advance_us(5000 * 1000ull);
  insert(0x42);
  sim::clock_advance_us(24999 * 1000ull);
  EXPECT_FALSE(sim::diag_contains("outstanding"));
  sim::clock_advance_us(1000);
  EXPECT_TRUE(expired_for(0x41));
  EXPECT_TRUE(sim::diag_contains("time-out 30000 ms, inserts 2, removes 0"));
  EXPECT_EQ(g_timeout_detect->head->id, 0x41u);
  EXPECT_EQ(g_timeout_detect->head->next->id, 0x42u);
  // Both can still be removed.
  remove(0x41);
  remove(0x42);
  EXPECT_EQ(sim::fatal_count(), 0);
}

TEST_F(TimeoutDetectTest, RemovingTheHeadMovesTheTimerToTheNewOldest) {
  insert(1);                                 // t = 0
  sim::clock_advance_us(10000 * 1000ull);
  insert(2);                                 // t = 10 s
  sim::clock_advance_us(10000 * 1000ull);
  remove(1);                                 // t = 20 s: timer still armed for element 1
  EXPECT_EQ(sim::fatal_count(), 0) << "re-arming an armed timer";
  sim::clock_advance_us(19999 * 1000ull);    // t = 39.999 s
  EXPECT_FALSE(sim::diag_contains("outstanding"));
  sim::clock_advance_us(1000);               // t = 40 s = start of element 2 + 30 s
  EXPECT_TRUE(expired_for(2));
  EXPECT_FALSE(expired_for(1));
}

TEST_F(TimeoutDetectTest, OverdueNewHeadIsReportedAtOnce) {
  insert(1);
  insert(2);
  sim::clock_advance_us(31000 * 1000ull);  // fired for 1; both overdue
  sim::diag_clear();
  remove(1);
  sim::clock_advance_us(1000);
  EXPECT_TRUE(expired_for(2));
  EXPECT_EQ(sim::fatal_count(), 0);
}

TEST_F(TimeoutDetectTest, RemovingTheLastElementDisarms) {
  insert(7);
  sim::clock_advance_us(1000 * 1000ull);
  remove(7);
  sim::clock_advance_us(60000 * 1000ull);
  EXPECT_FALSE(sim::diag_contains("outstanding"));
  EXPECT_EQ(g_timeout_detect->inserts, 1u);
  EXPECT_EQ(g_timeout_detect->removes, 1u);
}

TEST_F(TimeoutDetectTest, DuplicateIdAsserts) {
  insert(5);
  insert(5);
  EXPECT_EQ(sim::fatal_count(), 1);
  EXPECT_NE(std::string(cmnos_assert_reason()).find("timeout_detect:timeout_detect_insert_elem"), std::string::npos);
}

TEST_F(TimeoutDetectTest, UnknownIdAsserts) {
  insert(5);
  remove(6);
  EXPECT_EQ(sim::fatal_count(), 1);
  EXPECT_TRUE(sim::diag_contains("remove of unknown id 0x6"));
}

TEST_F(TimeoutDetectTest, ThirtyFirstElementAsserts) {
  run_on(WLAN_THREAD_RT, [] {
    for (uint32_t id = 0; id < TIMEOUT_DETECT_ELEMS; ++id) timeout_detect_insert_elem(id, nullptr);
  });
  EXPECT_EQ(sim::fatal_count(), 0);
  insert(100);
  EXPECT_EQ(sim::fatal_count(), 1);
  EXPECT_TRUE(sim::diag_contains("no element for 0x64"));
}

TEST_F(TimeoutDetectTest, SecondRegistrationAsserts) {
  run_on(WLAN_THREAD_RT, [] { timeout_detect_register(); });
  EXPECT_EQ(sim::fatal_count(), 1);
}

TEST(TimeoutDetectBoot, CallsBeforeRegistrationAreLoggedAndIgnored) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  sim::fatal_set_test_mode(true);
  timeout_detect_insert_elem(1, nullptr);  // no context: nothing
  timeout_detect_register();               // no context: nothing
  os_test::arenas_setup();
  timeout_detect_init();
  timeout_detect_insert_elem(1, nullptr);
  timeout_detect_remove_elem(1);
  EXPECT_TRUE(sim::diag_contains("insert of 0x1 before registration ignored"));
  EXPECT_TRUE(sim::diag_contains("remove of 0x1 before registration ignored"));
  EXPECT_EQ(sim::fatal_count(), 0);
}

}  // namespace
