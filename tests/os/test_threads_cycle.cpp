// Two create/destroy cycles of the WLAN threads in one process.
//
// Reset performed between the cycles, the way the WLAN teardown does it: the
// bytes of the wlan_data and wlan_bss sections saved at process start (before
// any firmware code ran) are copied back; the persistent area (platform
// hooks, memory-region table) is kept. The platform and WLAN start-up then
// run again: arenas from the region table, software timers, configuration
// block, handler registration, thread creation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/sim_core.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_timer.h"
#include "os/plat_mem_region.h"
#include "os/wlan_data.h"
#include "os/wlan_fw_config.h"
#include "test_thread_util.h"

namespace {

// The data sections as they were before any firmware code ran.
const test_boot::pristine_sections g_pristine;

std::mutex g_lock;
std::vector<int32_t> g_ran;  // thread index per handler run
void dval(void*, uint32_t, uint64_t, void*, void*) {
  std::lock_guard<std::mutex> g(g_lock);
  g_ran.push_back(cmnos_thread_self_id());
}
void buf(void*, void*, uint16_t) { dval(nullptr, 0, 0, nullptr, nullptr); }
void fire(cmnos_timer*, void*) { dval(nullptr, 0, 0, nullptr, nullptr); }

// Messages both ways between "WLAN RT" and "WLAN BE", to self, and a timer.
void exercise() {
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(70, dval);
  wlan_thread_msg_handler_register_var_len_buf(71, buf);
  static cmnos_timer timer;
  cmnos_timer_setfn(&timer, fire, nullptr);
  thread_test::run_on(WLAN_THREAD_RT, [] {
    cmnos_thread_ctxt* be = wlan_thread_get(WLAN_THREAD_BE);
    cmnos_thread_msg_send_by_any(be, 70, WLAN_THREAD_RT, 0, nullptr, nullptr);
    cmnos_thread_msg_buf_alloc(be, 71, 40);
    cmnos_thread_msg_buf_send(be);
    cmnos_thread_msg_send_by_any(cmnos_thread_self(), 70, WLAN_THREAD_RT, 0, nullptr, nullptr);
    cmnos_timer_arm(&timer, 2000, 0);
  });
  sim::clock_advance_us(2000);
  std::lock_guard<std::mutex> g(g_lock);
  // Two on "WLAN BE", the self message and the timer on "WLAN RT".
  std::sort(g_ran.begin(), g_ran.end());
  EXPECT_EQ((std::vector<int32_t>{0, 0, 1, 1}), g_ran);
  g_ran.clear();
}

TEST(ThreadsCycle, SecondCreateDestroyAfterRestoringTheDataSections) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  sim::fatal_set_test_mode(true);
  ASSERT_FALSE(g_pristine.bss.empty());

  for (int cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE(cycle);
    if (cycle == 0) {
      thread_test::os_boot();
    } else {
      // Teardown's reset and the start-up again, keeping the region table.
      g_pristine.restore();
      EXPECT_EQ(nullptr, cmnos_thread_list_head());
      cmnos_allocram_regions_init();
      cmnos_timer_init();
      cmnos_timer_stats_init();
      wlan_fw_config_init();
      wlan_thread_msg_handler_register_dval_dptr1_dptr2(thread_test::kRunMsgId, thread_test::run_handler);
    }
    cmnos_threads_create();
    ASSERT_TRUE(sim::wait_idle());
    EXPECT_EQ(9, sim::live_threads());
    EXPECT_EQ(9u, cmnos_thread_started_count());
    exercise();
    void* block = A_ALLOCRAM(128);
    EXPECT_NE(nullptr, block);

    cmnos_threads_destroy();
    EXPECT_EQ(0, sim::live_threads());
    EXPECT_EQ(0, sim::dog_clients());
    // Every registered recursive mutex (arena, history, timer, ring locks
    // among them) and every barrier is gone; the objects stay where they are.
    EXPECT_EQ(nullptr, cmnos_rmutex_list_head());
    EXPECT_EQ(nullptr, cmnos_barrier_list_head());
    EXPECT_NE(nullptr, cmnos_thread_list_head());
    EXPECT_EQ(0, sim::fatal_count()) << cmnos_assert_reason();
  }
}

}  // namespace
