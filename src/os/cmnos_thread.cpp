// Thread objects and creation of the WLAN threads.
//
// cmnos_threads_create makes the nine WLAN threads from one table. For each
// row the creator takes a thread object and a stack from arena 3, publishes
// the object at the front of the thread list, creates the OS thread and only
// then posts that thread's own start semaphore: a new thread looks at its
// object (and the list) only after the object is complete, OS thread id
// included. Every thread then meets the others in cmnos_thread_init; the
// creator returns once all of them got there.
//
// The list is published with release stores and read with acquire loads, so
// a thread walking it while the creator still pushes sees whole objects.
#include "os/cmnos_thread.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_stats.h"
#include "os/cmnos_thread_cfg.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/wlan_thread.h"

CMNOS_ASSERT_FILE("cmnos_thread");

namespace {
// Lock mask: low word lines 4-7, 21-23 and 27-31 (direct handlers under the
// global DSR mutex); high word no signal bits.
constexpr uint64_t kCmnosThreadLockMask = 0x00000000f8e000f0ull;

struct cmnos_thread_table_row {
  const char* name;
  uint32_t index;
  cmnos_thread_entry_fn entry;
  uint32_t skip;
};

// In the order of creation.
constexpr cmnos_thread_table_row kThreadTable[CMNOS_THREAD_COUNT] = {
    {"WLAN PA", WLAN_THREAD_PA, wlan_thread_entry_pa, 0},
    {"WLAN CXR", WLAN_THREAD_CXR, wlan_thread_entry_cxr, 0},
    {"WLAN CXT", WLAN_THREAD_CXT, wlan_thread_entry_cxt, 0},
    {"WLAN BE", WLAN_THREAD_BE, wlan_thread_entry_be, 0},
    {"WLAN RT", WLAN_THREAD_RT, wlan_thread_entry_rt, 0},
    {"WLAN TAC0", WLAN_THREAD_TAC0, wlan_thread_entry_tac0, 0},
    {"WLAN TAC1", WLAN_THREAD_TAC1, wlan_thread_entry_tac1, 0},
    {"WLAN POWER", WLAN_THREAD_POWER, wlan_thread_entry_power, 0},
    {"WLAN MEM_DPD0", WLAN_THREAD_MEM_DPD0, wlan_thread_entry_mem_dpd, 0},
};
}  // namespace

WLAN_BSS static cmnos_thread_ctxt* cmnos_thread_list;
WLAN_BSS tovu_tls_key_t cmnos_thread_tls_key;
WLAN_BSS uint32_t cmnos_thread_tls_valid;
WLAN_BSS static uint32_t cmnos_thread_total;
WLAN_BSS static uint32_t cmnos_thread_started;
WLAN_BSS static cmnos_rmutex_t cmnos_thread_started_mutex;
WLAN_BSS static tovu_sem_t cmnos_thread_all_started_sem;
WLAN_BSS static cmnos_rmutex_t cmnos_thread_dsr_mutex;
WLAN_BSS uint64_t cmnos_thread_lock_mask_v;
WLAN_BSS stats_rec* cmnos_thread_dsr_rec;
WLAN_BSS stats_rec* cmnos_thread_isr_rec;
WLAN_BSS stats_rec* cmnos_thread_msg_rec;
WLAN_BSS static uintptr_t cmnos_thread_preempt_callers[CMNOS_PREEMPT_CALLERS];
WLAN_BSS wlan_thread_desc g_wlan_thread_desc[CMNOS_THREAD_COUNT];

// ---- list ------------------------------------------------------------------

cmnos_thread_ctxt* cmnos_thread_list_head(void) { return __atomic_load_n(&cmnos_thread_list, __ATOMIC_ACQUIRE); }
uint32_t cmnos_thread_count(void) { return cmnos_thread_total; }
uint32_t cmnos_thread_started_count(void) {
  cmnos_rmutex_lock(&cmnos_thread_started_mutex);
  uint32_t n = cmnos_thread_started;
  cmnos_rmutex_unlock(&cmnos_thread_started_mutex);
  return n;
}

static void cmnos_thread_list_push(cmnos_thread_ctxt* t) {
  t->next = __atomic_load_n(&cmnos_thread_list, __ATOMIC_RELAXED);
  __atomic_store_n(&cmnos_thread_list, t, __ATOMIC_RELEASE);
}

static cmnos_thread_ctxt* cmnos_thread_find_by_tid(tovu_thread_t tid) {
  for (cmnos_thread_ctxt* t = cmnos_thread_list_head(); t; t = t->next)
    if (__atomic_load_n(&t->os_tid, __ATOMIC_ACQUIRE) == tid) return t;
  return nullptr;
}

cmnos_thread_ctxt* cmnos_thread_find_by_name(const char* name) {
  if (!name) return nullptr;
  for (cmnos_thread_ctxt* t = cmnos_thread_list_head(); t; t = t->next)
    if (t->name && strncmp(t->name, name, CMNOS_THREAD_NAME_CMP_MAX) == 0) return t;
  return nullptr;
}

// ---- lookups from inside a thread ------------------------------------------


uint32_t wlan_thread_self_mask(void) {
  cmnos_thread_ctxt* t = cmnos_thread_self();
  return t ? 1u << t->index : 0;
}

const char* cmnos_thread_get_name(void) {
  cmnos_thread_ctxt* t = cmnos_thread_self();
  return t && t->name ? t->name : "(UNKNOWN)";
}

void cmnos_thread_get_index_assert(void) { cmnos_assert(cmnos_assert_file_, "wlan_thread_get", __LINE__); }

// ---- priorities ------------------------------------------------------------

void wlan_thread_preempt_prio_set(uint32_t prio) {
  if (!cmnos_thread_self()) return;
  tovu_thread_set_priority(tovu_thread_get_id(), prio);
}

void wlan_thread_preempt_disable_check(uintptr_t caller) {
  cmnos_thread_ctxt* self = cmnos_thread_self();
  if (!self) return;
  uint32_t i = 0;
  for (; i < CMNOS_PREEMPT_CALLERS; ++i) {
    if (cmnos_thread_preempt_callers[i] == caller) break;
    if (cmnos_thread_preempt_callers[i] == 0) {
      cmnos_thread_preempt_callers[i] = caller;
      break;
    }
  }
  A_ASSERT(i < CMNOS_PREEMPT_CALLERS);
  wlan_thread_preempt_prio_set(cmnos_thread_cfg_preempt_priority());
}

void wlan_thread_priority_restore(void) {
  cmnos_thread_ctxt* self = cmnos_thread_self();
  if (!self) return;
  tovu_thread_set_priority(tovu_thread_get_id(), g_wlan_thread_desc[self->index].priority);
}

// ---- global DSR mutex ------------------------------------------------------

void cmnos_thread_dsr_lock(void) { cmnos_rmutex_lock(&cmnos_thread_dsr_mutex); }
void cmnos_thread_dsr_unlock(void) { cmnos_rmutex_unlock(&cmnos_thread_dsr_mutex); }

// ---- assert recovery -------------------------------------------------------

namespace {
// Out of line and noreturn: the sanitizers treat the call as leaving the
// frames it skips.
[[noreturn]] [[gnu::noinline]] void cmnos_thread_recover_jump(void** buf) { __builtin_longjmp(buf, 1); }
}  // namespace

void cmnos_thread_assert_recover(void) {
  cmnos_thread_ctxt* self = cmnos_thread_self();
  if (!self || self->recover_state != 1) return;
  self->recover_state = 2;
  cmnos_thread_recover_jump(cmnos_thread_recover_buf(self));
}

// ---- creation --------------------------------------------------------------

uint32_t cmnos_thread_stack_prepare(void* block, uint32_t size, void** aligned_start) {
  uintptr_t b = (uintptr_t)block;
  uintptr_t aligned = (b + 7) & ~(uintptr_t)7;
  uint32_t gap = (uint32_t)(aligned - b);
  uint32_t usable = size > gap ? size - gap : 0;
  memset(block, CMNOS_THREAD_STACK_FILL, usable);
  *aligned_start = (void*)aligned;
  return usable;
}

static void cmnos_thread_create_one(const cmnos_thread_table_row& row) {
  A_ASSERT(cmnos_thread_find_by_name(row.name) == nullptr);
  auto* t = static_cast<cmnos_thread_ctxt*>(A_ALLOCRAM(sizeof(cmnos_thread_ctxt)));
  A_ASSERT(t != nullptr);
  t->reserved = 0;
  t->name = row.name;
  t->index = row.index;
  t->entry = row.entry;
  t->resume_bit = CMNOS_THREAD_RESUME_NONE;
  tovu_sem_init(&t->start_sem, 0);

  uint32_t stack_bytes = cmnos_thread_cfg_stack_bytes(row.index);
  void* stack = A_ALLOCRAM(stack_bytes);
  A_ASSERT(stack != nullptr);
  void* stack_start = nullptr;
  uint32_t usable = cmnos_thread_stack_prepare(stack, stack_bytes, &stack_start);

  cmnos_thread_list_push(t);

  tovu_thread_attr_t attr;
  tovu_thread_attr_init(&attr);
  tovu_thread_attr_setname(&attr, row.name);
  tovu_thread_attr_setpriority(&attr, cmnos_thread_cfg_priority(row.index));
  tovu_thread_attr_setstack(&attr, stack_start, usable);
  tovu_thread_t tid = 0;
  int rc = tovu_thread_create(&tid, &attr, cmnos_thread_entry_proxy, t);
  __atomic_store_n(&t->os_tid, tid, __ATOMIC_RELEASE);
  // First handshake: this thread's own start post.
  tovu_sem_post(&t->start_sem);
  A_ASSERT(rc == TOVU_EOK);
}

void cmnos_threads_create(void) {
  // Barriers and the start-up semaphores.
  cmnos_barrier_init(&g_wlan_thread_barrier_general, 2);
  for (uint32_t m = 0; m < WLAN_THREAD_MACS; ++m) cmnos_barrier_init(&g_wlan_thread_barrier_pdev[m], 2);
  cmnos_barrier_init(&g_wlan_thread_barrier_power, 2);
  cmnos_barrier_init(&g_wlan_thread_barrier_coex, 2);
  cmnos_barrier_init(&g_wlan_thread_barrier_platform, 2);
  tovu_sem_init(&cmnos_thread_all_started_sem, 0);
  cmnos_rmutex_init(&cmnos_thread_started_mutex);

  // Line map, TLS key, lock mask, global DSR mutex, counts, list.
  wlan_thread_line_map_fill();
  A_ASSERT(tovu_tls_create_key(&cmnos_thread_tls_key, nullptr) == TOVU_EOK);
  __atomic_store_n(&cmnos_thread_tls_valid, 1, __ATOMIC_RELEASE);
  cmnos_thread_lock_mask_v = kCmnosThreadLockMask;
  cmnos_rmutex_init(&cmnos_thread_dsr_mutex);
  cmnos_thread_total = CMNOS_THREAD_COUNT;
  cmnos_thread_started = 0;
  __atomic_store_n(&cmnos_thread_list, nullptr, __ATOMIC_RELEASE);

  // Statistics records.
  cmnos_thread_dsr_rec = stats_create(512, 1024, 32, "DSR durations");
  A_ASSERT(cmnos_thread_dsr_rec != nullptr);
  cmnos_thread_isr_rec = stats_create(512, 36, 36, "ISR durations");
  A_ASSERT(cmnos_thread_isr_rec != nullptr);
  cmnos_thread_msg_rec = stats_create(256, 0x80000, 0, "thread messages");
  A_ASSERT(cmnos_thread_msg_rec != nullptr);
  stats_config(cmnos_thread_dsr_rec);
  stats_config(cmnos_thread_isr_rec);
  stats_config(cmnos_thread_msg_rec);

  // The threads.
  for (const auto& row : kThreadTable) {
    if (row.skip) {
      --cmnos_thread_total;
      continue;
    }
    cmnos_thread_create_one(row);
  }

  // Wait until every thread passed cmnos_thread_init; release the next waiter.
  tovu_sem_wait(&cmnos_thread_all_started_sem);
  tovu_sem_post(&cmnos_thread_all_started_sem);
}

void cmnos_thread_entry_proxy(void* arg) {
  auto* obj = static_cast<cmnos_thread_ctxt*>(arg);
  A_ASSERT(obj != nullptr && obj->entry != nullptr);
  // First handshake: wait until the creator completed this object.
  tovu_sem_wait(&obj->start_sem);

  cmnos_thread_ctxt* t = cmnos_thread_find_by_tid(tovu_thread_get_id());
  A_ASSERT(t == obj);
  t->active_sig = &t->sig;
  t->saved_sig = nullptr;
  tovu_anysignal_init(&t->sig);
  tovu_tls_set_specific(cmnos_thread_tls_key, t);

  t->expiry[0].sig_bit = CMNOS_SIG_BIT_TIMER0;
  t->expiry[0].sig_obj = t->active_sig;
  t->expiry[1].sig_bit = CMNOS_SIG_BIT_TIMER1;
  t->expiry[1].sig_obj = t->active_sig;
  auto cb = reinterpret_cast<void*>(&cmnos_timer_fire_signal);
  timer_def_osal(&t->timebase[0].plat_timer, &timer_non_defer_group, TIMER_FUNC1_CB_TYPE, cb,
                 (timer_cb_data_type)&t->expiry[0]);
  timer_def_osal(&t->timebase[1].plat_timer, nullptr, TIMER_FUNC1_CB_TYPE, cb, (timer_cb_data_type)&t->expiry[1]);
  timer_def_osal(&t->select_timer, nullptr, TIMER_FUNC1_CB_TYPE, cb, (timer_cb_data_type)&t->expiry[1]);
  for (cmnos_timebase& tb : t->timebase) {
    tb.head = nullptr;
    tb.set = cmnos_timebase_set_abs;
    tb.now = cmnos_timetick_raw;
    tb.clear = cmnos_timebase_clear;
    tb.convert = cmnos_us_to_ticks;
  }

  t->entry();
}

void cmnos_thread_init(const cmnos_thread_init_cfg* cfg) {
  cmnos_thread_ctxt* self = cmnos_thread_self();
  A_ASSERT(self != nullptr);
  A_ASSERT(cfg != nullptr);

  cmnos_thread_msg_ring_init(&self->xring, cfg->xring_msgs * CMNOS_THREAD_MSG_DVAL_SLOTS);
  uint32_t own_slots =
      cfg->own_ring_bytes ? (cfg->own_ring_bytes + 7) / CMNOS_THREAD_MSG_SLOT_BYTES : CMNOS_THREAD_MSG_OWN_RING_DEFAULT_SLOTS;
  cmnos_thread_msg_ring_init(&self->own_ring, own_slots);

  self->handler_count = cfg->handler_count;
  self->handlers = cfg->handlers;
  self->max_msgs_per_drain = CMNOS_THREAD_MSG_MAX_PER_DRAIN;

  // Second handshake: leave only after all threads got here.
  cmnos_rmutex_lock(&cmnos_thread_started_mutex);
  uint32_t started = ++cmnos_thread_started;
  cmnos_rmutex_unlock(&cmnos_thread_started_mutex);
  if (started != cmnos_thread_total) tovu_sem_wait(&cmnos_thread_all_started_sem);
  tovu_sem_post(&cmnos_thread_all_started_sem);
}

// ---- stop ------------------------------------------------------------------

int cmnos_thread_exit_private(void* arg) {
  A_ASSERT(arg != nullptr);
  auto cb = reinterpret_cast<cmnos_thread_exit_cb>(arg);
  cb();
  if (cmnos_thread_lock_mask_v & (1ull << (32 + CMNOS_SIG_BIT_EXIT))) cmnos_thread_dsr_unlock();
  tovu_thread_exit(0);
}

void cmnos_threads_destroy(void) {
  WLAN_MSG(MSG_LEGACY_HIGH, "cmnos_threads_destroy: start");
  for (cmnos_thread_ctxt* t = cmnos_thread_list_head(); t; t = t->next) {
    WLAN_MSG(MSG_LEGACY_HIGH, "cmnos_threads_destroy: stop thread %d", t->index);
    cmnos_thread_signal(t, CMNOS_SIG_BIT_EXIT);
  }
  for (cmnos_thread_ctxt* t = cmnos_thread_list_head(); t; t = t->next) {
    WLAN_MSG(MSG_LEGACY_HIGH, "cmnos_threads_destroy: join thread %d", t->index);
    tovu_thread_join(t->os_tid, nullptr);
    WLAN_MSG(MSG_LEGACY_HIGH, "cmnos_threads_destroy: thread %d ended", t->index);
    timer_undef(&t->timebase[0].plat_timer);
    timer_undef(&t->timebase[1].plat_timer);
    timer_undef(&t->select_timer);
  }
  for (cmnos_thread_ctxt* t = cmnos_thread_list_head(); t; t = t->next) {
    if (t->active_sig) tovu_anysignal_destroy(&t->sig);
    tovu_sem_destroy(&t->start_sem);
  }
  __atomic_store_n(&cmnos_thread_tls_valid, 0, __ATOMIC_RELEASE);
  tovu_tls_delete_key(cmnos_thread_tls_key);
  tovu_sem_destroy(&cmnos_thread_all_started_sem);
  WLAN_MSG(MSG_LEGACY_HIGH, "cmnos_threads_destroy: destroy mutexes");
  cmnos_rmutex_destroy_all();
  WLAN_MSG(MSG_LEGACY_HIGH, "cmnos_threads_destroy: destroy barriers");
  cmnos_barrier_destroy_all();
  WLAN_MSG(MSG_LEGACY_HIGH, "cmnos_threads_destroy: end");
}
