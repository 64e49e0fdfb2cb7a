// The event loop of the WLAN threads, notification clients, the synchronous
// wait, signal helpers and the watchdog heartbeat.
//
// A pass of cmnos_thread_event_loop: wait for any bit of the wait mask (or,
// while bits are still pending, only poll), take and clear the raised bits,
// then walk the order array and run the DSR of every pending bit. Each DSR
// runs with a recovery point marked: an assert inside it, when the platform
// allows recovery, comes back here; the thread then serves only its stop bit.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_stats.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"

CMNOS_ASSERT_FILE("cmnos_thread_loop");

namespace {
enum : uint32_t {
  NOTIFY_EVENT_DSR_BEFORE = 2,
  NOTIFY_EVENT_DSR_AFTER = 3,
  NOTIFY_EVENT_IDLE = 4,
  NOTIFY_EVENT_WOKEN = 5,
  NOTIFY_GLOBAL_EVENTS = 2,
  NOTIFY_GLOBAL_BIT = 25,
  DSR_KEY_PER_THREAD = 32,
};

}  // namespace

WLAN_BSS static wlan_thread_notify_node* wlan_thread_notify_global_list[NOTIFY_GLOBAL_EVENTS];

// ---- signals -------------------------------------------------------------------

void cmnos_signal_set_bit(tovu_anysignal_t* sig, uint32_t bit) {
  if (sig) tovu_anysignal_set(sig, 1u << bit);
}

void cmnos_signal_carry(tovu_anysignal_t* from, tovu_anysignal_t* to) {
  if (!from || !to || from == to) return;
  uint32_t bits = tovu_anysignal_clear(from, 0xffffffffu);
  if (bits) tovu_anysignal_set(to, bits);
}

// A switch of the object behind `slot` (cmnos_copy_signal_ptr, then
// cmnos_init_timer_object) stores the new pointer first and then carries the
// old object's bits over. A sender that read the old pointer just before the
// store may raise its bit after that carry; it sees the new pointer when it
// reads the slot again and carries the bit over itself. The platform's set is
// a locked read-modify-write, so the second read cannot pass it: either the
// switch's carry finds the bit, or the sender finds the switch. Without a
// switch this costs the sender one more load.
void cmnos_thread_sig_clear(uint32_t mask) {
  cmnos_thread_ctxt* self = cmnos_thread_self();
  A_ASSERT(self != nullptr);
  tovu_anysignal_clear(self->active_sig, mask);
}

uint32_t cmnos_thread_sig_get(void) {
  cmnos_thread_ctxt* self = cmnos_thread_self();
  if (!self) return 0;
  return tovu_anysignal_get(self->active_sig) | self->pending_bits;
}

// ---- event loop ------------------------------------------------------------------

// Runs one DSR with the recovery point armed and its duration recorded. The
// point itself is marked once by cmnos_thread_loop_run, which a recovery
// comes back to; `dsr_locked` (in that function's frame) tells it whether the
// global DSR mutex was taken for the DSR that asserted.
[[gnu::always_inline]] static inline int cmnos_thread_run_dsr(cmnos_thread_ctxt* self, const cmnos_dsr_entry* e,
                                                              uint32_t key_base, volatile bool* dsr_locked) {
  const uint32_t b = e->sig_bit;
  const uint32_t bm = 1u << b;
  self->recover_state = 1;
  bool locked = false;
  if (__builtin_expect((cmnos_thread_lock_mask() >> 32) & bm, 0)) {
    cmnos_thread_dsr_lock();
    *dsr_locked = true;
    locked = true;
  }
  self->running_dsr_bit = bm;
  uint64_t start = cmnos_timetick_raw();
  self->dsr_start_time = start;
  int result = e->fn(e->arg);
  uint64_t end = cmnos_timetick_raw();
  self->running_dsr_bit = 0;
  self->recover_state = 0;
  if (stats_rec* rec = cmnos_thread_dsr_stats()) stats_record_mutex(rec, (b % 32) + key_base, b % 32, end - start);
  if (__builtin_expect(locked, 0)) {
    *dsr_locked = false;
    cmnos_thread_dsr_unlock();
  }
  return result;
}

// The wait of one pass when no bit is pending: returns the raised bits.
typedef uint32_t (*cmnos_thread_wait_fn)(cmnos_thread_ctxt* self, uint32_t wait_mask,
                                         cmnos_thread_wait_notify_fn pre_wait, cmnos_thread_wait_notify_fn post_wake);

// The clients of the pre-wait or post-wake event of a thread (every node: the
// mask of these events holds all bits).
[[gnu::noinline]] static void wlan_thread_wait_notify_walk(wlan_thread_notify_node* n, uint32_t event,
                                                          uint32_t thread_idx) {
  for (; n; n = n->next) n->fn(n->arg, event, 0, (int32_t)thread_idx);
}

// A pre-wait or post-wake notification. The thread's own event (the usual
// `own` function) is looked at here in the thread's lists, so that an empty
// list costs a load and a compare; any other function is called.
template <uint32_t event>
[[gnu::always_inline]] static inline void cmnos_thread_wait_notify(wlan_thread_notify_node* const* lists,
                                                                   uint32_t thread_idx, cmnos_thread_wait_notify_fn fn,
                                                                   cmnos_thread_wait_notify_fn own) {
  if (fn == own) {
    wlan_thread_notify_node* n = lists[event - NOTIFY_EVENT_DSR_BEFORE];
    if (n) wlan_thread_wait_notify_walk(n, event, thread_idx);
  } else if (fn) {
    fn(0);
  }
}

[[gnu::always_inline]] static inline uint32_t cmnos_thread_wait_signal(cmnos_thread_ctxt* self, uint32_t wait_mask,
                                                                       cmnos_thread_wait_notify_fn pre_wait,
                                                                       cmnos_thread_wait_notify_fn post_wake) {
  const uint32_t idx = self->index;
  wlan_thread_notify_node* const* lists = g_wlan_thread_desc[idx].notify;
  cmnos_thread_wait_notify<NOTIFY_EVENT_IDLE>(lists, idx, pre_wait, wlan_thread_pre_wait_notify);
  uint32_t got = tovu_anysignal_wait(self->active_sig, wait_mask);
  cmnos_thread_wait_notify<NOTIFY_EVENT_WOKEN>(lists, idx, post_wake, wlan_thread_post_wake_notify);
  return got;
}

// Steps 1 to 5 of the event loop, from the thread's first pass or from a
// recovery on, with `wait` in the place of the wait (a template argument, so
// that the common wait is inline in the loop).
template <cmnos_thread_wait_fn wait>
[[noreturn, gnu::noinline]] static void cmnos_thread_loop_passes(cmnos_thread_ctxt* self, cmnos_dsr_entry* table,
                                                                 const uint32_t* order, uint32_t count,
                                                                 uint32_t dsr_mask, uint32_t wait_mask,
                                                                 cmnos_thread_wait_notify_fn pre_wait,
                                                                 cmnos_thread_wait_notify_fn post_wake,
                                                                 volatile bool* dsr_locked) {
  // For up to 64 rows, the positions of each bit's rows in the order: a pass
  // goes from one pending row to the next without looking at the others.
  const bool by_position = count <= 64;
  uint64_t rows_of_bit[32] = {};
  if (by_position)
    for (uint32_t p = 0; p < count; ++p) rows_of_bit[table[order[p]].sig_bit & 31] |= 1ull << p;
  uint32_t pending = 0;
  const uint32_t key_base = self->index * DSR_KEY_PER_THREAD;

  for (;;) {
    uint32_t got = pending ? tovu_anysignal_get(self->active_sig) : wait(self, wait_mask, pre_wait, post_wake);
    tovu_anysignal_t* sig = self->active_sig;
    got &= wait_mask;
    if (got) tovu_anysignal_clear(sig, got);
    self->raised_bits = got;
    pending |= got;
    self->pending_bits = pending;
    self->served_bits = 0;

    uint32_t start = 0;
    if (self->resume_bit != CMNOS_THREAD_RESUME_NONE) {
      for (uint32_t p = 0; p < count; ++p) {
        if (table[order[p]].sig_bit == self->resume_bit) {
          start = p;
          break;
        }
      }
      self->resume_bit = CMNOS_THREAD_RESUME_NONE;
    }

    // Rows in order; the walk ends with the last pending bit served.
    for (uint32_t pos = start; pos < count && (pending & dsr_mask); ++pos) {
      if (by_position) {
        uint64_t rows = 0;
        for (uint32_t bits = pending & dsr_mask; bits; bits &= bits - 1) rows |= rows_of_bit[__builtin_ctz(bits)];
        rows &= ~0ull << pos;
        if (!rows) break;
        pos = (uint32_t)__builtin_ctzll(rows);
      }
      const cmnos_dsr_entry* e = &table[order[pos]];
      const uint32_t bm = 1u << e->sig_bit;
      if (!(bm & dsr_mask & pending)) continue;
      A_ASSERT(e->fn != nullptr);
      const int result = cmnos_thread_run_dsr(self, e, key_base, dsr_locked);
      pending &= ~bm;
      self->served_bits |= bm;
      bool end_pass = false;
      switch (result) {
        case CMNOS_DSR_END_PASS:
        case CMNOS_DSR_END_PASS_3:
          end_pass = true;
          break;
        case CMNOS_DSR_AGAIN:
          pending |= bm;
          break;
        case CMNOS_DSR_AGAIN_END_PASS:
          pending |= bm;
          end_pass = true;
          break;
        default:
          break;
      }
      self->pending_bits = pending;
      if (end_pass) break;
    }
    self->pending_bits = pending;
  }
}

// The event loop of the calling thread. The recovery point of its DSRs is
// marked here, once: an assert inside a DSR (when the platform allows
// recovery) comes back to it, gives back the global DSR mutex when that DSR
// held it, and the passes go on serving only the stop bit. The passes run in
// a frame of their own, so that the setjmp (which keeps every value of its
// function that lives across it in memory) costs them nothing; the
// compiler's own setjmp saves only the frame, stack and resume addresses,
// far less than the library's.
template <cmnos_thread_wait_fn wait>
[[noreturn]] static void cmnos_thread_loop_run(cmnos_dsr_entry* table, const uint32_t* order, uint32_t count,
                                               cmnos_thread_wait_notify_fn pre_wait,
                                               cmnos_thread_wait_notify_fn post_wake) {
  cmnos_thread_ctxt* self = cmnos_thread_self();
  A_ASSERT(self != nullptr);
  A_ASSERT(count == 0 || (table != nullptr && order != nullptr));
  uint32_t dsr_mask = 0;
  for (uint32_t i = 0; i < count; ++i) dsr_mask |= 1u << table[i].sig_bit;
  self->dsr_mask = dsr_mask;
  self->resume_bit = CMNOS_THREAD_RESUME_NONE;
  self->pending_bits = 0;
  volatile bool dsr_locked = false;
  uint32_t wait_mask = dsr_mask;
  if (__builtin_setjmp(cmnos_thread_recover_buf(self)) != 0) {
    bool by_assert = self->recover_state == 2;
    self->recover_state = 0;
    self->running_dsr_bit = 0;
    if (dsr_locked) {
      dsr_locked = false;
      cmnos_thread_dsr_unlock();
    }
    A_ASSERT(by_assert);
    WLAN_MSG(MSG_LEGACY_ERROR, "cmnos_thread_event_loop: thread %d recovered from an assert, serving only stop",
             self->index);
    self->pending_bits = 0;
    wait_mask = 1u << CMNOS_SIG_BIT_EXIT;
  }
  cmnos_thread_loop_passes<wait>(self, table, order, count, dsr_mask, wait_mask, pre_wait, post_wake, &dsr_locked);
}

void cmnos_thread_event_loop(cmnos_dsr_entry* table, const uint32_t* order, uint32_t count,
                             cmnos_thread_wait_notify_fn pre_wait, cmnos_thread_wait_notify_fn post_wake) {
  cmnos_thread_loop_run<cmnos_thread_wait_signal>(table, order, count, pre_wait, post_wake);
}

// ---- the loop of "WLAN CXR" ----------------------------------------------------------

WLAN_BSS wlan_thread_cxr_sock_t g_wlan_thread_cxr_sock;
WLAN_BSS static uint8_t wlan_thread_cxr_open_failures;

// The wait of "WLAN CXR": the coexistence socket in the place of the signal
// wait while its link is switched on. Returns the bits raised meanwhile.
static uint32_t wlan_thread_cxr_wait(cmnos_thread_ctxt* self, uint32_t wait_mask, cmnos_thread_wait_notify_fn,
                                     cmnos_thread_wait_notify_fn) {
  wlan_thread_cxr_sock_t* sock = &g_wlan_thread_cxr_sock;
  if (!sock->link_on || !sock->recv) return tovu_anysignal_wait(self->active_sig, wait_mask);
  if (sock->open) {
    uint8_t dgram[WLAN_THREAD_CXR_DGRAM_BYTES];
    if (sock->rx_mutex) tovu_rmutex_lock(sock->rx_mutex);
    uint64_t start = cmnos_get_time_us64();
    int n = sock->recv(dgram, sizeof dgram);
    uint64_t spent = cmnos_get_time_us64() - start;
    if (sock->rx_mutex) tovu_rmutex_unlock(sock->rx_mutex);
    if (spent > WLAN_THREAD_CXR_SLOW_RECV_US)
      WLAN_MSG(MSG_LEGACY_HIGH, "wlan_thread_cxr_event_loop: receive took %d ms", (uint32_t)(spent / 1000));
    if (n == (int)sizeof dgram && dgram[0] != 0) {
      cmnos_thread_ctxt* rt = wlan_thread_get(WLAN_THREAD_RT);
      void* buf = cmnos_thread_msg_buf_alloc(rt, WLAN_THREAD_CXR_RX_MSG_ID, sizeof dgram);
      memcpy(buf, dgram, sizeof dgram);
      cmnos_thread_msg_buf_send(rt);
    } else if (n < 0 && (uint32_t)(-n) == WLAN_THREAD_CXR_ERR_REOPEN) {
      WLAN_MSG(MSG_LEGACY_ERROR, "wlan_thread_cxr_event_loop: receive error, reopening the link");
      sock->open = 0;
    } else if (!(n < 0 && (uint32_t)(-n) == WLAN_THREAD_CXR_ERR_IGNORE)) {
      WLAN_MSG(MSG_LEGACY_ERROR, "wlan_thread_cxr_event_loop: dropped datagram len %d first byte %d", n,
               n > 0 ? dgram[0] : 0);
    }
    return tovu_anysignal_get(self->active_sig);
  }
  timer_sleep(WLAN_THREAD_CXR_RETRY_US, T_USEC, 1);
  if (sock->open_fn) {
    if (sock->open_fn() == 0 && sock->open) {
      wlan_thread_cxr_open_failures = 0;
    } else if (++wlan_thread_cxr_open_failures == WLAN_THREAD_CXR_OPEN_TRIES) {
      uint8_t state = cmnos_plat_state();
      bool stopping = (state | 1) == 3;
      WLAN_MSG(MSG_LEGACY_ERROR, "wlan_thread_cxr_event_loop: socket open failed, platform stopping %d",
               stopping);
      A_ASSERT(stopping);
    }
  }
  return tovu_anysignal_get(self->active_sig);
}

void wlan_thread_cxr_event_loop(void) {
  cmnos_thread_ctxt* self = cmnos_thread_self();
  A_ASSERT(self != nullptr);
  wlan_thread_desc* d = &g_wlan_thread_desc[self->index];
  cmnos_thread_loop_run<wlan_thread_cxr_wait>(d->dsr_table, d->dsr_order, d->dsr_count, nullptr, nullptr);
}

// ---- notification clients ----------------------------------------------------------

wlan_thread_notify_node* wlan_thread_notify_register(uint32_t event, uint32_t bit_mask, uint32_t thread_mask,
                                                     wlan_thread_notify_fn fn, void* arg) {
  A_ASSERT(fn != nullptr);
  A_ASSERT(event < WLAN_THREAD_NOTIFY_EVENTS);
  if (event < NOTIFY_GLOBAL_EVENTS) {
    auto* node = static_cast<wlan_thread_notify_node*>(A_ALLOCRAM(sizeof(wlan_thread_notify_node)));
    node->mask = bit_mask;
    node->fn = fn;
    node->arg = arg;
    node->next = wlan_thread_notify_global_list[event];
    wlan_thread_notify_global_list[event] = node;
    return node;
  }
  wlan_thread_notify_node* last = nullptr;
  for (uint32_t i = 0; i < CMNOS_THREAD_COUNT; ++i) {
    if (!(thread_mask & (1u << i))) continue;
    auto* node = static_cast<wlan_thread_notify_node*>(A_ALLOCRAM(sizeof(wlan_thread_notify_node)));
    node->mask = event >= NOTIFY_EVENT_IDLE ? 0xffffffffu : bit_mask;
    node->fn = fn;
    node->arg = arg;
    wlan_thread_notify_node** head = &g_wlan_thread_desc[i].notify[event - NOTIFY_EVENT_DSR_BEFORE];
    node->next = *head;
    *head = node;
    last = node;
  }
  return last;
}

void wlan_thread_notify_global(uint32_t event) {
  A_ASSERT(event < NOTIFY_GLOBAL_EVENTS);
  for (wlan_thread_notify_node* n = wlan_thread_notify_global_list[event]; n; n = n->next)
    if (n->mask & (1u << NOTIFY_GLOBAL_BIT)) n->fn(n->arg, event, NOTIFY_GLOBAL_BIT, -1);
}

[[gnu::noinline]] static void wlan_thread_notify_walk(wlan_thread_notify_node* n, uint32_t thread_idx, uint32_t event,
                                                     uint32_t bit) {
  for (; n; n = n->next)
    if (n->mask & (1u << bit)) n->fn(n->arg, event, bit, (int32_t)thread_idx);
}

// Most lists are empty: the look at the head stays inline.
static inline void wlan_thread_notify_list(uint32_t thread_idx, uint32_t event, uint32_t bit) {
  wlan_thread_notify_node* n = g_wlan_thread_desc[thread_idx].notify[event - NOTIFY_EVENT_DSR_BEFORE];
  if (n) wlan_thread_notify_walk(n, thread_idx, event, bit);
}

[[gnu::always_inline]] static inline int wlan_thread_dsr_wrapper(uint32_t thread_idx, void* arg) {
  wlan_thread_desc* d = &g_wlan_thread_desc[thread_idx];
  uint32_t i = (uint32_t)(uintptr_t)arg;
  A_ASSERT(d->real_dsr_table != nullptr && i < d->real_dsr_count);
  const wlan_real_dsr_entry* row = &d->real_dsr_table[i];
  A_ASSERT(row->fn != nullptr);
  wlan_thread_notify_list(thread_idx, NOTIFY_EVENT_DSR_BEFORE, row->sig_bit);
  int result = row->fn(row->arg);
  wlan_thread_notify_list(thread_idx, NOTIFY_EVENT_DSR_AFTER, row->sig_bit);
  return result;
}

int wlan_thread_dsr_wrapper_RT(void* arg) { return wlan_thread_dsr_wrapper(WLAN_THREAD_RT, arg); }
int wlan_thread_dsr_wrapper_BE(void* arg) { return wlan_thread_dsr_wrapper(WLAN_THREAD_BE, arg); }
int wlan_thread_dsr_wrapper_TAC0(void* arg) { return wlan_thread_dsr_wrapper(WLAN_THREAD_TAC0, arg); }
int wlan_thread_dsr_wrapper_TAC1(void* arg) { return wlan_thread_dsr_wrapper(WLAN_THREAD_TAC1, arg); }
int wlan_thread_dsr_wrapper_POWER(void* arg) { return wlan_thread_dsr_wrapper(WLAN_THREAD_POWER, arg); }
int wlan_thread_dsr_wrapper_MEM_DPD(void* arg) { return wlan_thread_dsr_wrapper(WLAN_THREAD_MEM_DPD0, arg); }

void wlan_thread_pre_wait_notify(uint32_t) {
  cmnos_thread_ctxt* self = cmnos_thread_self();
  if (!self) return;
  for (wlan_thread_notify_node* n = g_wlan_thread_desc[self->index].notify[NOTIFY_EVENT_IDLE - NOTIFY_EVENT_DSR_BEFORE];
       n; n = n->next)
    n->fn(n->arg, NOTIFY_EVENT_IDLE, 0, (int32_t)self->index);
}

void wlan_thread_post_wake_notify(uint32_t) {
  cmnos_thread_ctxt* self = cmnos_thread_self();
  if (!self) return;
  for (wlan_thread_notify_node* n = g_wlan_thread_desc[self->index].notify[NOTIFY_EVENT_WOKEN - NOTIFY_EVENT_DSR_BEFORE];
       n; n = n->next)
    n->fn(n->arg, NOTIFY_EVENT_WOKEN, 0, (int32_t)self->index);
}

void wlan_thread_wait_notify_none(uint32_t) {}

// ---- synchronous wait ------------------------------------------------------------

int cmnos_thread_select(uint32_t mask, uint32_t timeout_ms, uint32_t* bit, uint32_t* elapsed_ms) {
  cmnos_thread_ctxt* self = cmnos_thread_self();
  A_ASSERT(self != nullptr);
  const uint32_t timer_bit = 1u << CMNOS_SIG_BIT_TIMER1;
  uint32_t start_ms = cmnos_get_time_ms();
  uint32_t wait_mask = mask;
  uint64_t expiry = 0;
  if (timeout_ms) {
    wait_mask |= timer_bit;
    expiry = cmnos_timetick_raw() + cmnos_us_to_ticks((uint64_t)timeout_ms * 1000);
    timer_set_absolute(&self->select_timer, expiry);
  }
  int result = 0;
  uint32_t came = 0;
  for (;;) {
    uint32_t got = tovu_anysignal_wait(self->active_sig, wait_mask) & wait_mask;
    if (timeout_ms && (got & timer_bit)) {
      tovu_anysignal_clear(self->active_sig, timer_bit);
      uint32_t elapsed = cmnos_get_time_ms() - start_ms;
      if (got & mask & ~timer_bit) {
        result = 1;
        came = got & mask & ~timer_bit;
        break;
      }
      if (elapsed + 1 < timeout_ms) {
        // Bit 30 came from a timebase-1 timer, not from the select timer.
        timer_set_absolute(&self->select_timer, expiry);
        continue;
      }
      result = 0;
      break;
    }
    if (got & mask) {
      result = 1;
      came = got & mask;
      break;
    }
  }
  // A timebase-1 expiry consumed here is still served by the event loop.
  if (timeout_ms) cmnos_signal_set_bit(self->active_sig, CMNOS_SIG_BIT_TIMER1);
  if (result == 1) {
    uint32_t n = (uint32_t)__builtin_ctz(came);
    if (bit) *bit = n;
    tovu_anysignal_clear(self->active_sig, 1u << n);
  }
  if (elapsed_ms) *elapsed_ms = cmnos_get_time_ms() - start_ms;
  return result;
}

// ---- watchdog heartbeat ------------------------------------------------------------

void cmnos_dog_hb_register(cmnos_thread_ctxt* thread) {
  A_ASSERT(thread != nullptr);
  char name[CMNOS_THREAD_OS_NAME_MAX + 1] = {};
  if (thread->name) strncpy(name, thread->name, CMNOS_THREAD_OS_NAME_MAX);
  dog_report_type h = dog_hb_register(name, CMNOS_DOG_HB_VALUE, thread->active_sig, 1u << CMNOS_SIG_BIT_DOG_HB);
  A_ASSERT(h != 0);
  thread->dog_hb = h;
}

int cmnos_dog_hb_report(void* arg) {
  auto* thread = static_cast<cmnos_thread_ctxt*>(arg);
  A_ASSERT(thread != nullptr);
  dog_hb_report(thread->dog_hb);
  return 0;
}

void cmnos_dog_hb_deregister(cmnos_thread_ctxt* thread) {
  A_ASSERT(thread != nullptr);
  if (thread->dog_hb) dog_hb_deregister(thread->dog_hb);
  thread->dog_hb = 0;
}
