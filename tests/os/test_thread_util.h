// Shared set-up of the thread, message and timer tests: the OS layer brought
// up the way the platform start-up and the WLAN start-up do it (arenas, the
// system timer, software timers, configuration block), the nine WLAN threads,
// and a way to run a test body inside one of them.
#pragma once
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/plat_ops_double.h"
#include "core/sim_core.h"
#include "dal.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_timer.h"
#include "os/wlan_fw_config.h"
#include "os_test_util.h"

namespace thread_test {

// Message id the tests use to run a body inside a WLAN thread (an id with no
// firmware handler).
constexpr uint32_t kRunMsgId = 25;

inline void run_handler(void*, uint32_t, uint64_t, void* p1, void*) { (*static_cast<std::function<void()>*>(p1))(); }

// Platform and WLAN start-up of the OS layer, without the threads.
inline void os_boot() {
  ASSERT_EQ(DAL_SUCCESS, DAL_StringDeviceAttach("SystemTimer", test_plat::timetick_slot()));
  os_test::arenas_setup();
  cmnos_timer_init();
  cmnos_timer_stats_init();
  wlan_fw_config_init();
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(kRunMsgId, run_handler);
}

// Runs `body` in WLAN thread `idx` and waits until every thread is idle.
inline void run_on(uint32_t idx, std::function<void()> body) {
  static std::function<void()> pending;
  pending = std::move(body);
  cmnos_thread_msg_send_by_any(wlan_thread_get(idx), kRunMsgId, 0x1f, 0, &pending, nullptr);
  ASSERT_TRUE(sim::wait_idle());
}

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
