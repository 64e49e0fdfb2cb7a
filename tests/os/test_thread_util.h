// Shared set-up of the thread, message and timer tests: the OS layer brought
// up the way the platform start-up and the WLAN start-up do it (arenas, the
// system timer, software timers, configuration block), the nine WLAN threads,
// and a way to run a test body inside one of them.
#pragma once
#include <gtest/gtest.h>

#include <functional>

#include "os/cmnos_plat_if.h"
#include "os_test_util.h"
#include "tests/support/fw_boot.h"

namespace thread_test {

// Message id the tests use to run a body inside a WLAN thread (an id with no
// firmware handler).
using test_boot::kRunMsgId;
using test_boot::run_handler;

// Platform and WLAN start-up of the OS layer, without the threads.
inline void os_boot() { ASSERT_TRUE(test_boot::os_boot()); }

// Runs `body` in WLAN thread `idx` and waits until every thread is idle.
inline void run_on(uint32_t idx, std::function<void()> body) { ASSERT_TRUE(test_boot::run_on(idx, std::move(body))); }

class WlanThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    os_boot();
    cmnos_threads_create();
    ASSERT_TRUE(sim::wait_idle());
  }
};

}  // namespace thread_test
