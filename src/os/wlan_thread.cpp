// Entry functions of the nine WLAN threads.
//
// Every entry function finds its own object, fills its DSR table, order
// array and descriptor, calls cmnos_thread_init with the process-wide handler
// table and its configured ring sizes (returning once all nine threads got
// there), registers the watchdog heartbeat and runs the event loop. For now
// every thread serves only the signal bits common to the WLAN threads, each
// with its own subset: "WLAN CXR" takes no thread messages, "WLAN MEM_DPD0"
// has no timers, "WLAN CXT" and "WLAN PA" no timebase 1.
#include "os/wlan_thread.h"

#include "os/cmnos_assert.h"
#include "os/cmnos_thread_cfg.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"

CMNOS_ASSERT_FILE("wlan_thread");

namespace {
enum : uint32_t { WLAN_THREAD_DSR_ROWS_MAX = 32 };

enum : uint8_t { ROW_TIMER0, ROW_TIMER1, ROW_MSG, ROW_DOG_HB, ROW_EXIT };

struct wlan_thread_setup {
  const char* name;
  uint32_t index;
  uint32_t row_count;
  uint8_t rows[5];          // ROW_* in service order
  bool takes_messages;      // false: null handler table, no cross-thread ring capacity
  bool notify_clients;      // pre-wait / post-wake notify events 4 and 5
};

constexpr uint32_t kLineBits[][2] = {
    {0, 4},   {1, 5},   {2, 0},   {3, 2},   {6, 6},   {7, 7},   {8, 8},   {9, 9},   {10, 12}, {11, 13},
    {12, 14}, {13, 15}, {14, 10}, {15, 11}, {16, 16}, {17, 17}, {18, 18}, {19, 19}, {20, 20},
};
}  // namespace

WLAN_BSS cmnos_barrier_t g_wlan_thread_barrier_general;
WLAN_BSS cmnos_barrier_t g_wlan_thread_barrier_pdev[WLAN_THREAD_MACS];
WLAN_BSS cmnos_barrier_t g_wlan_thread_barrier_power;
WLAN_BSS cmnos_barrier_t g_wlan_thread_barrier_coex;
WLAN_BSS cmnos_barrier_t g_wlan_thread_barrier_platform;
WLAN_BSS uint32_t g_wlan_thread_line_to_bit[WLAN_THREAD_IRQ_LINES];

WLAN_BSS static cmnos_dsr_entry wlan_thread_dsr_tables[CMNOS_THREAD_COUNT][WLAN_THREAD_DSR_ROWS_MAX];
WLAN_BSS static uint32_t wlan_thread_dsr_orders[CMNOS_THREAD_COUNT][WLAN_THREAD_DSR_ROWS_MAX];

void wlan_thread_line_map_fill(void) {
  for (uint32_t& b : g_wlan_thread_line_to_bit) b = WLAN_THREAD_NO_BIT;
  for (const auto& lb : kLineBits) g_wlan_thread_line_to_bit[lb[0]] = lb[1];
}

// Exit callback of the threads that own nothing but their heartbeat.
static void wlan_thread_exit_common(void) { cmnos_dog_hb_deregister(cmnos_thread_self()); }

[[noreturn]] static void wlan_thread_run(const wlan_thread_setup& s) {
  cmnos_thread_ctxt* self = cmnos_thread_find_by_name(s.name);
  A_ASSERT(self != nullptr);
  A_ASSERT(self->index == s.index);

  cmnos_dsr_entry* table = wlan_thread_dsr_tables[s.index];
  uint32_t* order = wlan_thread_dsr_orders[s.index];
  for (uint32_t i = 0; i < s.row_count; ++i) {
    cmnos_dsr_entry& e = table[i];
    switch (s.rows[i]) {
      case ROW_TIMER0:
        e = {CMNOS_SIG_BIT_TIMER0, cmnos_timer_dsr, (void*)(uintptr_t)0};
        break;
      case ROW_TIMER1:
        e = {CMNOS_SIG_BIT_TIMER1, cmnos_timer_dsr, (void*)(uintptr_t)1};
        break;
      case ROW_MSG:
        e = {CMNOS_SIG_BIT_MSG, cmnos_thread_msg_dsr, self};
        break;
      case ROW_DOG_HB:
        e = {CMNOS_SIG_BIT_DOG_HB, cmnos_dog_hb_report, self};
        break;
      default:
        e = {CMNOS_SIG_BIT_EXIT, cmnos_thread_exit_private, reinterpret_cast<void*>(&wlan_thread_exit_common)};
        break;
    }
    order[i] = i;
  }
  wlan_thread_desc* d = &g_wlan_thread_desc[s.index];
  d->dsr_count = s.row_count;
  d->dsr_order = order;
  d->dsr_table = table;
  d->real_dsr_count = 0;
  d->real_dsr_table = nullptr;
  d->thread = self;
  d->priority = cmnos_thread_cfg_priority(s.index);

  cmnos_thread_init_cfg cfg = {};
  if (s.takes_messages) {
    cfg.handlers = g_cmnos_thread_msg_handlers;
    cfg.handler_count = CMNOS_THREAD_MSG_ID_COUNT;
    cfg.xring_msgs = cmnos_thread_cfg_msg_count(s.index);
  }
  cfg.own_ring_bytes = cmnos_thread_cfg_own_ring_bytes(s.index);
  cmnos_thread_init(&cfg);

  cmnos_dog_hb_register(self);
  cmnos_thread_wait_notify_fn notify_pre = s.notify_clients ? wlan_thread_pre_wait_notify : wlan_thread_wait_notify_none;
  cmnos_thread_wait_notify_fn notify_post =
      s.notify_clients ? wlan_thread_post_wake_notify : wlan_thread_wait_notify_none;
  cmnos_thread_event_loop(table, order, s.row_count, notify_pre, notify_post);
}

void wlan_thread_entry_rt(void) {
  wlan_thread_run({"WLAN RT", WLAN_THREAD_RT, 5, {ROW_TIMER0, ROW_MSG, ROW_TIMER1, ROW_DOG_HB, ROW_EXIT}, true, true});
}
void wlan_thread_entry_be(void) {
  wlan_thread_run({"WLAN BE", WLAN_THREAD_BE, 5, {ROW_TIMER0, ROW_MSG, ROW_TIMER1, ROW_DOG_HB, ROW_EXIT}, true, true});
}
void wlan_thread_entry_tac0(void) {
  wlan_thread_run(
      {"WLAN TAC0", WLAN_THREAD_TAC0, 5, {ROW_TIMER0, ROW_MSG, ROW_TIMER1, ROW_DOG_HB, ROW_EXIT}, true, true});
}
void wlan_thread_entry_tac1(void) {
  wlan_thread_run(
      {"WLAN TAC1", WLAN_THREAD_TAC1, 5, {ROW_TIMER0, ROW_MSG, ROW_TIMER1, ROW_DOG_HB, ROW_EXIT}, true, true});
}
void wlan_thread_entry_cxr(void) {
  wlan_thread_run({"WLAN CXR", WLAN_THREAD_CXR, 4, {ROW_TIMER0, ROW_TIMER1, ROW_DOG_HB, ROW_EXIT}, false, false});
}
void wlan_thread_entry_cxt(void) {
  wlan_thread_run({"WLAN CXT", WLAN_THREAD_CXT, 4, {ROW_TIMER0, ROW_MSG, ROW_DOG_HB, ROW_EXIT}, true, false});
}
void wlan_thread_entry_pa(void) {
  wlan_thread_run({"WLAN PA", WLAN_THREAD_PA, 4, {ROW_TIMER0, ROW_MSG, ROW_DOG_HB, ROW_EXIT}, true, false});
}
void wlan_thread_entry_power(void) {
  wlan_thread_run(
      {"WLAN POWER", WLAN_THREAD_POWER, 5, {ROW_TIMER0, ROW_MSG, ROW_TIMER1, ROW_EXIT, ROW_DOG_HB}, true, true});
}
void wlan_thread_entry_mem_dpd(void) {
  wlan_thread_run({"WLAN MEM_DPD0", WLAN_THREAD_MEM_DPD0, 3, {ROW_MSG, ROW_EXIT, ROW_DOG_HB}, true, true});
}
