// Thread objects and creation: the nine WLAN threads from the thread table,
// their rings and stacks, the two start handshakes, the lookups inside and
// outside the threads, the priority helpers and the stop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "core/sim_rtos.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/wlan_fw_config.h"
#include "os/wlan_thread.h"
#include "test_thread_util.h"

namespace {

using thread_test::run_on;
using thread_test::WlanThreads;

struct Expect {
  uint32_t index;
  const char* name;
  uint32_t prio;
  uint32_t stack;
  uint32_t xring_slots;  // cross-thread ring slot count: 4 x messages + 1
};
// By thread index, with the configuration block's defaults.
const Expect kExpect[CMNOS_THREAD_COUNT] = {
    {0, "WLAN RT", 80, 6144, 601},       {1, "WLAN BE", 100, 6144, 601},   {2, "WLAN TAC0", 90, 6144, 601},
    {3, "WLAN TAC1", 90, 6144, 601},     {4, "WLAN CXR", 80, 3072, 1},     {5, "WLAN CXT", 85, 3072, 61},
    {6, "WLAN POWER", 80, 3072, 621},    {7, "WLAN PA", 60, 3072, 61},     {8, "WLAN MEM_DPD0", 102, 6144, 13},
};

TEST_F(WlanThreads, CreateMakesTheNineThreadsWithTheirRingsAndStacks) {
  EXPECT_EQ(9u, cmnos_thread_count());
  EXPECT_EQ(9u, cmnos_thread_started_count());
  EXPECT_EQ(9, sim::live_threads());
  EXPECT_EQ(9, sim::dog_clients());
  EXPECT_EQ(0, sim::fatal_count());
  for (const Expect& e : kExpect) {
    SCOPED_TRACE(e.name);
    cmnos_thread_ctxt* t = wlan_thread_get(e.index);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(t, cmnos_thread_find_by_name(e.name));
    EXPECT_EQ(e.index, t->index);
    EXPECT_STREQ(e.name, t->name);
    EXPECT_EQ(0u, t->reserved);
    if (e.index == WLAN_THREAD_PA) {
      // "WLAN PA" waits on the PA-mute driver's signal object once the driver is open.
      EXPECT_NE(&t->sig, t->active_sig);
      EXPECT_EQ(&t->sig, t->saved_sig);
    } else {
      EXPECT_EQ(&t->sig, t->active_sig);
      EXPECT_EQ(nullptr, t->saved_sig);
    }
    EXPECT_EQ(2u, t->max_msgs_per_drain);
    EXPECT_EQ(e.xring_slots, t->xring.slot_count);
    EXPECT_EQ(993u, t->own_ring.slot_count);
    EXPECT_EQ(0u, (uintptr_t)t->xring.slots % 8);
    EXPECT_NE(0u, t->dog_hb);
    EXPECT_EQ(e.prio, tovu_thread_get_priority(t->os_tid));
    EXPECT_STREQ(e.name, tovu_thread_get_name(t->os_tid));
    EXPECT_EQ(e.prio, g_wlan_thread_desc[e.index].priority);
    // Expiry descriptors: timebase 0 raises 29, timebase 1 and select 30.
    EXPECT_EQ(29u, t->expiry[0].sig_bit);
    EXPECT_EQ(30u, t->expiry[1].sig_bit);
    EXPECT_EQ(t->active_sig, t->expiry[0].sig_obj);
    void* stack = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(sim::rtos_thread_stack(t->os_tid, &stack, &size));
    EXPECT_EQ(0u, (uintptr_t)stack % 8);
    EXPECT_LE(size, e.stack);
    EXPECT_GE(size, e.stack - 7);
    EXPECT_EQ(CMNOS_THREAD_STACK_FILL, static_cast<uint8_t*>(stack)[0]);
  }
  // The list holds the objects in the reverse order of creation.
  std::vector<std::string> names;
  for (cmnos_thread_ctxt* t = cmnos_thread_list_head(); t; t = t->next) names.push_back(t->name);
  EXPECT_EQ((std::vector<std::string>{"WLAN MEM_DPD0", "WLAN POWER", "WLAN TAC1", "WLAN TAC0", "WLAN RT", "WLAN BE",
                                      "WLAN CXT", "WLAN CXR", "WLAN PA"}),
            names);
}

TEST(ThreadStack, UnalignedBlockIsTrimmedAndFilledOverTheTrimmedSize) {
  alignas(8) uint8_t block[64];
  for (uint32_t offset : {0u, 3u, 4u}) {
    SCOPED_TRACE(offset);
    std::memset(block, 0, sizeof block);
    void* start = nullptr;
    uint32_t usable = cmnos_thread_stack_prepare(block + offset, 40, &start);
    uint32_t gap = offset ? 8 - offset : 0;
    EXPECT_EQ(40u - gap, usable);
    EXPECT_EQ(block + offset + gap, start);
    // The fill starts at the block and covers the trimmed size.
    for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(i < usable ? 0xF8 : 0, block[offset + i]) << i;
  }
}

TEST(ThreadLookups, OutsideTheWlanThreads) {
  EXPECT_EQ(nullptr, cmnos_thread_self());
  EXPECT_EQ(-1, cmnos_thread_self_id());
  EXPECT_EQ(0u, wlan_thread_self_mask());
  EXPECT_STREQ("(UNKNOWN)", cmnos_thread_get_name());
  EXPECT_EQ(nullptr, cmnos_thread_find_by_name("WLAN RT"));
  EXPECT_EQ(0u, cmnos_thread_sig_get());
  // The priority helpers do nothing here.
  wlan_thread_preempt_disable_check(1);
  wlan_thread_priority_restore();
}

TEST_F(WlanThreads, LookupsInsideEachThread) {
  EXPECT_EQ(nullptr, cmnos_thread_find_by_name("WLAN"));
  EXPECT_EQ(nullptr, cmnos_thread_find_by_name(nullptr));
  EXPECT_STREQ("(UNKNOWN)", cmnos_thread_get_name());
  for (uint32_t i = 0; i < CMNOS_THREAD_COUNT; ++i) {
    if (i == WLAN_THREAD_CXR) continue;  // takes no thread messages
    cmnos_thread_ctxt* t = wlan_thread_get(i);
    cmnos_thread_ctxt* self = nullptr;
    int32_t id = -2;
    uint32_t mask = 0, os_id = 0;
    std::string name;
    run_on(i, [&] {
      self = cmnos_thread_self();
      id = cmnos_thread_self_id();
      mask = wlan_thread_self_mask();
      name = cmnos_thread_get_name();
      os_id = tovu_thread_get_id();
    });
    EXPECT_EQ(t, self);
    EXPECT_EQ((int32_t)i, id);
    EXPECT_EQ(1u << i, mask);
    EXPECT_EQ(t->name, name);
    EXPECT_EQ(t->os_tid, os_id);
  }
}

// Fault mended: each new thread waits on its own start post, so a thread that
// runs before its creator stored its OS thread id (here: every new thread
// runs to its first wait inside the creation call) never takes another
// thread's post and finds its object complete.
TEST(ThreadHandshake, NewThreadsRunningFirstFindCompleteObjects) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  sim::fatal_set_test_mode(true);
  thread_test::os_boot();
  int hooks = 0;
  sim::rtos_set_create_hook([&](uint32_t) {
    ++hooks;
    ASSERT_TRUE(sim::wait_idle());
  });
  cmnos_threads_create();
  sim::rtos_set_create_hook(nullptr);
  ASSERT_TRUE(sim::wait_idle());
  EXPECT_EQ(9, hooks);
  EXPECT_EQ(0, sim::fatal_count()) << cmnos_assert_reason();
  EXPECT_EQ(9u, cmnos_thread_started_count());
  for (uint32_t i = 0; i < CMNOS_THREAD_COUNT; ++i) EXPECT_NE(nullptr, wlan_thread_get(i));
}

TEST_F(WlanThreads, GetAboveEightAsserts) {
  os_test::run_in_thread([] { wlan_thread_get(9); });
  EXPECT_EQ(1, sim::fatal_count());
  EXPECT_NE(nullptr, std::strstr(cmnos_assert_reason(), "wlan_thread_get"));
}

TEST_F(WlanThreads, PreemptDisableRecordsEachCallerOnceAndRestores) {
  cmnos_thread_ctxt* rt = wlan_thread_get(WLAN_THREAD_RT);
  uint32_t raised = 0, restored = 0;
  run_on(WLAN_THREAD_RT, [&] {
    wlan_thread_preempt_disable_check(0x100);
    wlan_thread_preempt_disable_check(0x100);
    wlan_thread_preempt_disable_check(0x200);
    wlan_thread_preempt_disable_check(0x300);
    raised = tovu_thread_get_priority(rt->os_tid);
    wlan_thread_priority_restore();
    restored = tovu_thread_get_priority(rt->os_tid);
  });
  EXPECT_EQ(33u, raised);
  EXPECT_EQ(80u, restored);
  EXPECT_EQ(0, sim::fatal_count());
  // A fourth distinct caller asserts.
  run_on(WLAN_THREAD_RT, [] { wlan_thread_preempt_disable_check(0x400); });
  EXPECT_EQ(1, sim::fatal_count());
  EXPECT_NE(nullptr, std::strstr(cmnos_assert_reason(), "wlan_thread_preempt_disable_check"));
}

CMNOS_ASSERT_FILE("test_thread");
void must_run_on_be() { CMNOS_ASSERT_THREAD(WLAN_THREAD_BE); }
void on_be_when_run() { CMNOS_ASSERT_THREAD_WHEN_RUN(WLAN_THREAD_BE); }

// The thread assert passes on its own thread and fails, naming the function,
// on another WLAN thread and outside the WLAN threads.
TEST_F(WlanThreads, ThreadAssertPassesOnlyOnItsThread) {
  run_on(WLAN_THREAD_BE, [] { must_run_on_be(); });
  EXPECT_EQ(0, sim::fatal_count());
  run_on(WLAN_THREAD_RT, [] { must_run_on_be(); });
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_NE(nullptr, std::strstr(cmnos_assert_reason(), "Asserted in test_thread:must_run_on_be:"));
  os_test::run_in_thread([] { must_run_on_be(); });
  EXPECT_EQ(2, sim::fatal_count());
}

// The in-place form: once the threads run, the same as the thread assert;
// before they are made, any caller passes.
TEST_F(WlanThreads, ThreadAssertWhenRunHoldsOnceTheThreadsRun) {
  run_on(WLAN_THREAD_BE, [] { on_be_when_run(); });
  EXPECT_EQ(0, sim::fatal_count());
  run_on(WLAN_THREAD_RT, [] { on_be_when_run(); });
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_NE(nullptr, std::strstr(cmnos_assert_reason(), "Asserted in test_thread:on_be_when_run:"));
  os_test::run_in_thread([] { on_be_when_run(); });
  EXPECT_EQ(2, sim::fatal_count());
}

TEST(ThreadLookups, ThreadAssertWhenRunPassesBeforeTheThreads) {
  ASSERT_EQ(nullptr, wlan_thread_get(WLAN_THREAD_BE));
  on_be_when_run();
  os_test::run_in_thread([] { on_be_when_run(); });
}

TEST_F(WlanThreads, DestroyStopsAndJoinsAllThreads) {
  cmnos_threads_destroy();
  EXPECT_EQ(0, sim::live_threads());
  EXPECT_EQ(0, sim::dog_clients());
  EXPECT_EQ(nullptr, cmnos_rmutex_list_head());
  EXPECT_EQ(nullptr, cmnos_barrier_list_head());
  EXPECT_EQ(0, sim::fatal_count());
  EXPECT_TRUE(sim::diag_contains("cmnos_threads_destroy: end"));
}

}  // namespace
