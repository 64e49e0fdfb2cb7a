// The WLAN threads: thread objects, creation and stop, lookups, the event
// loop with its DSRs and signal helpers, and the watchdog heartbeat.
//
// Nine long-lived threads carry all firmware work. cmnos_threads_create makes
// them from one table; every new thread starts in cmnos_thread_entry_proxy,
// which waits for its own start post from the creator (first handshake), binds
// its object to the TLS key, defines its platform timers and calls the
// thread's entry function. The entry function calls cmnos_thread_init, which
// creates the thread's message rings and waits until all nine threads got
// there (second handshake), then runs cmnos_thread_event_loop for good.
//
// Signal bits common to every WLAN thread: 26 stop, 27 watchdog heartbeat,
// 28 thread messages, 29 software timers of timebase 0, 30 timebase 1 and the
// time-out of cmnos_thread_select. The other bits carry interrupt lines and
// thread-specific events.
#pragma once
#include <setjmp.h>
#include <stdint.h>

#include "dog_hb.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_stats.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_timer.h"
#include "plat_timer.h"
#include "tovu.h"

enum : uint32_t {
  CMNOS_THREAD_COUNT = 9,
  CMNOS_THREAD_NAME_CMP_MAX = 80,
  CMNOS_THREAD_OS_NAME_MAX = 16,
  CMNOS_THREAD_STACK_FILL = 0xF8,
  CMNOS_THREAD_RESUME_NONE = 0xff,
  CMNOS_SIG_BIT_EXIT = 26,
  CMNOS_SIG_BIT_DOG_HB = 27,
  CMNOS_SIG_BIT_MSG = 28,
  CMNOS_SIG_BIT_TIMER0 = 29,
  CMNOS_SIG_BIT_TIMER1 = 30,
  CMNOS_DOG_HB_VALUE = 2,
  CMNOS_PREEMPT_CALLERS = 3,
  WLAN_THREAD_NOTIFY_EVENTS = 6,  // events 0..5
};

// Thread indexes.
enum : uint32_t {
  WLAN_THREAD_RT = 0,
  WLAN_THREAD_BE = 1,
  WLAN_THREAD_TAC0 = 2,
  WLAN_THREAD_TAC1 = 3,
  WLAN_THREAD_CXR = 4,
  WLAN_THREAD_CXT = 5,
  WLAN_THREAD_POWER = 6,
  WLAN_THREAD_PA = 7,
  WLAN_THREAD_MEM_DPD0 = 8,
};

// DSR result codes.
enum : int {
  CMNOS_DSR_DONE = 0,
  CMNOS_DSR_END_PASS = 1,
  CMNOS_DSR_AGAIN = 2,
  CMNOS_DSR_END_PASS_3 = 3,
  CMNOS_DSR_AGAIN_END_PASS = 4,
};

typedef int (*cmnos_dsr_fn)(void* arg);
typedef void (*cmnos_thread_entry_fn)(void);
typedef void (*cmnos_thread_exit_cb)(void);
typedef void (*cmnos_thread_wait_notify_fn)(uint32_t arg);
// Notification client: fn(argument, event, signal bit, thread index).
typedef void (*wlan_thread_notify_fn)(void* arg, uint32_t event, uint32_t sig_bit, int32_t thread_idx);

struct cmnos_dsr_entry {
  uint32_t sig_bit;  // 0..31
  cmnos_dsr_fn fn;
  void* arg;
};

// Real-DSR row of a thread: the work behind the thread's DSR wrapper.
struct wlan_real_dsr_entry {
  cmnos_dsr_fn fn;
  void* arg;
  uint32_t sig_bit;
};

struct wlan_thread_notify_node {
  uint32_t mask;
  wlan_thread_notify_fn fn;
  void* arg;
  wlan_thread_notify_node* next;
};

// The thread object, one per WLAN thread, from arena 3, never freed.
struct cmnos_thread_ctxt {
  uint32_t reserved;
  tovu_thread_t os_tid;
  uint32_t index;
  const char* name;
  uint32_t raised_bits;
  uint32_t pending_bits;
  uint32_t served_bits;
  uint32_t resume_bit;
  uint32_t dsr_mask;
  uint64_t dsr_start_time;
  uint32_t running_dsr_bit;
  tovu_anysignal_t sig;
  tovu_anysignal_t* active_sig;
  tovu_anysignal_t* saved_sig;
  uint32_t handler_count;
  cmnos_thread_msg_handler* handlers;
  cmnos_thread_msg_ring xring;    // cross-thread ring
  cmnos_thread_msg_ring own_ring;
  uint32_t max_msgs_per_drain;
  cmnos_thread_ctxt* next;
  cmnos_timebase timebase[2];
  timer_type select_timer;
  dog_report_type dog_hb;
  jmp_buf recover_jmp;
  cmnos_timer_expiry expiry[2];   // {29, active} timebase 0; {30, active} timebase 1 and select
  // Start handshake of this thread alone: the creator posts it once the
  // object (with the OS thread id) is complete.
  tovu_sem_t start_sem;
  cmnos_thread_entry_fn entry;
  // Recovery point state: 0 none, 1 marked (a DSR is running), 2 an assert
  // is returning to it.
  volatile uint32_t recover_state;
};

// Per-thread descriptor, filled by the thread's entry function before its loop.
struct wlan_thread_desc {
  uint32_t dsr_count;
  uint32_t* dsr_order;
  cmnos_dsr_entry* dsr_table;
  uint32_t real_dsr_count;
  wlan_real_dsr_entry* real_dsr_table;
  cmnos_thread_ctxt* thread;
  uint32_t priority;
  wlan_thread_notify_node* notify[4];  // events 2, 3, 4 and 5
};

struct cmnos_thread_init_cfg {
  cmnos_thread_msg_handler* handlers;
  uint32_t handler_count;
  uint32_t xring_msgs;     // cross-thread ring capacity in three-word messages
  uint32_t own_ring_bytes; // 0: the default (992 slots)
};

extern wlan_thread_desc g_wlan_thread_desc[CMNOS_THREAD_COUNT];

// ---- creation, lookups, stop ----------------------------------------------
// Creates all WLAN threads; returns once every one has passed cmnos_thread_init.
void cmnos_threads_create(void);
// OS-level start function of every WLAN thread; `arg` is its thread object.
void cmnos_thread_entry_proxy(void* arg);
// Creates the thread's rings, installs its handler table and waits until all
// threads have called it. Asserts outside a WLAN thread.
void cmnos_thread_init(const cmnos_thread_init_cfg* cfg);
// Stops and joins all WLAN threads and tears down the OS layer's objects.
void cmnos_threads_destroy(void);
// Stack block preparation of the creator: aligns the start up to 8 bytes
// (returned in *aligned_start), returns the usable size (the block size less
// the alignment gap) and fills that many bytes from the block start with 0xF8.
uint32_t cmnos_thread_stack_prepare(void* block, uint32_t size, void** aligned_start);

// The thread object of WLAN thread `index`; asserts above 8 (under this
// name, out of line).
[[noreturn]] void cmnos_thread_get_index_assert(void);
inline cmnos_thread_ctxt* wlan_thread_get(uint32_t index) {
  if (__builtin_expect(index >= CMNOS_THREAD_COUNT, 0)) cmnos_thread_get_index_assert();
  return g_wlan_thread_desc[index].thread;
}
cmnos_thread_ctxt* cmnos_thread_find_by_name(const char* name);
// The thread layer's TLS key and whether it is made (cmnos_thread.cpp).
extern tovu_tls_key_t cmnos_thread_tls_key;
extern uint32_t cmnos_thread_tls_valid;
inline cmnos_thread_ctxt* cmnos_thread_self(void) {  // null outside a WLAN thread
  if (!__atomic_load_n(&cmnos_thread_tls_valid, __ATOMIC_ACQUIRE)) return nullptr;
  return static_cast<cmnos_thread_ctxt*>(tovu_tls_get_specific(cmnos_thread_tls_key));
}
// cmnos_thread_self when it needs no call: false when it must be asked.
inline bool cmnos_thread_self_nocall(cmnos_thread_ctxt** self) {
  if (!__atomic_load_n(&cmnos_thread_tls_valid, __ATOMIC_ACQUIRE)) {
    *self = nullptr;
    return true;
  }
  void* v;
  if (!tovu_tls_get_specific_nocall(cmnos_thread_tls_key, &v)) return false;
  *self = static_cast<cmnos_thread_ctxt*>(v);
  return true;
}
inline int32_t cmnos_thread_self_id(void) {  // -1 outside
  cmnos_thread_ctxt* t = cmnos_thread_self();
  return t ? (int32_t)t->index : -1;
}
// Asserts that the caller runs on WLAN thread `idx` (WLAN_THREAD_BE, ...):
// for functions that must run on one thread. Fails outside the WLAN threads
// too. The using file names itself with CMNOS_ASSERT_FILE (os/cmnos_assert.h).
#define CMNOS_ASSERT_THREAD(idx) A_ASSERT(cmnos_thread_self_id() == (int32_t)(idx))
// The thread's recovery point as the compiler's setjmp and longjmp take it
// (five words, held in the jump buffer).
static_assert(sizeof(jmp_buf) >= 5 * sizeof(void*));
inline void** cmnos_thread_recover_buf(cmnos_thread_ctxt* t) { return reinterpret_cast<void**>(t->recover_jmp); }
uint32_t wlan_thread_self_mask(void);                 // 0 outside
const char* cmnos_thread_get_name(void);              // "(UNKNOWN)" outside
cmnos_thread_ctxt* cmnos_thread_list_head(void);
uint32_t cmnos_thread_count(void);
uint32_t cmnos_thread_started_count(void);

// True on WLAN thread `idx`, and wherever work runs in place: thread `idx`
// not made, or the threads not started. The cheap tests come first (the
// started count takes a lock), so that a per-frame check costs a few loads.
inline bool cmnos_thread_on_when_run(uint32_t idx) {
  if (!wlan_thread_get(idx)) return true;
  cmnos_thread_ctxt* self;
  if (!cmnos_thread_self_nocall(&self)) self = cmnos_thread_self();
  return (self && self->index == idx) || !cmnos_thread_started_count();
}
// As CMNOS_ASSERT_THREAD once the WLAN threads run and thread `idx` is one
// of them; before that the work runs in place, on whichever caller.
#define CMNOS_ASSERT_THREAD_WHEN_RUN(idx) A_ASSERT(cmnos_thread_on_when_run((uint32_t)(idx)))

void wlan_thread_preempt_disable_check(uintptr_t caller);
void wlan_thread_preempt_prio_set(uint32_t prio);
void wlan_thread_priority_restore(void);

// Bit-26 DSR: `arg` is the exit callback (cmnos_thread_exit_cb). Never returns.
int cmnos_thread_exit_private(void* arg);

// Global DSR mutex and the 64-bit lock mask (low word: interrupt lines whose
// direct handler runs under the mutex; high word: signal bits whose DSR does).
void cmnos_thread_dsr_lock(void);
void cmnos_thread_dsr_unlock(void);
extern uint64_t cmnos_thread_lock_mask_v;
inline uint64_t cmnos_thread_lock_mask(void) { return cmnos_thread_lock_mask_v; }

// Statistics records of the thread layer (null before creation).
extern stats_rec* cmnos_thread_dsr_rec;
extern stats_rec* cmnos_thread_isr_rec;
extern stats_rec* cmnos_thread_msg_rec;
inline stats_rec* cmnos_thread_dsr_stats(void) { return cmnos_thread_dsr_rec; }
inline stats_rec* cmnos_thread_isr_stats(void) { return cmnos_thread_isr_rec; }
inline stats_rec* cmnos_thread_msg_stats(void) { return cmnos_thread_msg_rec; }

// ---- event loop, signals, notify clients ------------------------------------
[[noreturn]] void cmnos_thread_event_loop(cmnos_dsr_entry* table, const uint32_t* order, uint32_t count,
                                          cmnos_thread_wait_notify_fn pre_wait,
                                          cmnos_thread_wait_notify_fn post_wake);
// The loop of "WLAN CXR": the event loop over the calling thread's DSR table,
// with the coexistence socket in the place of the wait (below). Never returns.
[[noreturn]] void wlan_thread_cxr_event_loop(void);

// The coexistence socket as the CXR loop sees it, filled by the coexistence
// module. While the link is switched off (or no receive operation is
// installed) the loop waits on the signal object like the common loop; while
// it is on and the socket is open the loop blocks in one receive of at most
// 32 bytes (under the receive mutex) and forwards a 32-byte datagram whose
// first byte is not 0 to "WLAN RT" as buffer message 57; while it is on and
// the socket is closed the loop sleeps 5000 us and retries the open. After
// either the loop serves the bits raised meanwhile.
enum : uint32_t {
  WLAN_THREAD_CXR_DGRAM_BYTES = 32,
  WLAN_THREAD_CXR_RX_MSG_ID = 57,
  WLAN_THREAD_CXR_RETRY_US = 5000,
  WLAN_THREAD_CXR_SLOW_RECV_US = 599999,
  WLAN_THREAD_CXR_OPEN_TRIES = 5,
  WLAN_THREAD_CXR_ERR_REOPEN = 0xff,  // receive error (as -value): reopen the link
  WLAN_THREAD_CXR_ERR_IGNORE = 0xf0,  // receive error (as -value): ignored
};
struct wlan_thread_cxr_sock_t {
  volatile uint32_t link_on;   // the socket link is switched on
  volatile uint32_t open;      // the socket is open
  tovu_rmutex_t* rx_mutex;     // taken around a receive; null: none
  // Blocking receive into buf (len bytes at most): the byte count, or the
  // negated error value.
  int (*recv)(void* buf, uint32_t len);
  // Opens the socket (setting `open`); 0 on success. Null: not available.
  int (*open_fn)(void);
};
extern wlan_thread_cxr_sock_t g_wlan_thread_cxr_sock;

// Adds a client for event 0..5; returns the last node made. Asserts for a null fn.
wlan_thread_notify_node* wlan_thread_notify_register(uint32_t event, uint32_t bit_mask, uint32_t thread_mask,
                                                     wlan_thread_notify_fn fn, void* arg);
// Calls the clients of the process-wide event 0 or 1 whose mask holds bit 25.
void wlan_thread_notify_global(uint32_t event);
// Waits, without running DSRs, for a bit of `mask` or the time-out (ms, 0:
// none). Returns 1 with the lowest bit that came in *bit, 0 on time-out;
// stores the elapsed milliseconds. Asserts outside a WLAN thread.
int cmnos_thread_select(uint32_t mask, uint32_t timeout_ms, uint32_t* bit, uint32_t* elapsed_ms);
void cmnos_thread_sig_clear(uint32_t mask);
void cmnos_signal_set_bit(tovu_anysignal_t* sig, uint32_t bit);
// Moves every bit raised on `from` to `to` (nothing when either is null or
// both are the same object).
void cmnos_signal_carry(tovu_anysignal_t* from, tovu_anysignal_t* to);
// Raises `bit` on the object that `*slot` points to (nothing for null). When
// the slot was switched to another object meanwhile, the bits of the old one
// follow to the new one, so a bit raised across a switch is never stranded.
inline void cmnos_signal_raise_at(tovu_anysignal_t* const* slot, uint32_t bit) {
  tovu_anysignal_t* sig = __atomic_load_n(slot, __ATOMIC_SEQ_CST);
  if (!sig) return;
  tovu_anysignal_set(sig, 1u << bit);
  tovu_anysignal_t* now = __atomic_load_n(slot, __ATOMIC_SEQ_CST);
  if (now != sig) cmnos_signal_carry(sig, now);
}
// cmnos_signal_raise_at split for hot paths that finish out of line: the
// inline part raises the bit and returns the object raised on when a waiter
// is to be woken or the slot moved on meanwhile (null: done), and
// cmnos_signal_raise_finish then does the rest.
inline tovu_anysignal_t* cmnos_signal_raise_at_nowake(tovu_anysignal_t* const* slot, uint32_t bit) {
  tovu_anysignal_t* sig = __atomic_load_n(slot, __ATOMIC_SEQ_CST);
  if (!sig) return nullptr;
  if (tovu_anysignal_set_nowake(sig, 1u << bit)) return sig;
  return __atomic_load_n(slot, __ATOMIC_SEQ_CST) != sig ? sig : nullptr;
}
inline void cmnos_signal_raise_finish(tovu_anysignal_t* const* slot, tovu_anysignal_t* sig) {
  tovu_anysignal_wake(sig);  // nothing when nobody waits
  tovu_anysignal_t* now = __atomic_load_n(slot, __ATOMIC_SEQ_CST);
  if (now != sig) cmnos_signal_carry(sig, now);
}
uint32_t cmnos_thread_sig_get(void);
// Raises `bit` on the thread's active signal object; lossless across the
// object switch of "WLAN PA" (cmnos_signal_raise_at).
inline void cmnos_thread_signal(cmnos_thread_ctxt* thread, uint32_t bit) {
  if (thread) cmnos_signal_raise_at(&thread->active_sig, bit);
}

void cmnos_dog_hb_register(cmnos_thread_ctxt* thread);
int cmnos_dog_hb_report(void* thread);  // bit-27 DSR; returns 0
void cmnos_dog_hb_deregister(cmnos_thread_ctxt* thread);

// DSR wrappers: `arg` is an index into the thread's real-DSR table.
int wlan_thread_dsr_wrapper_RT(void* arg);
int wlan_thread_dsr_wrapper_BE(void* arg);
int wlan_thread_dsr_wrapper_TAC0(void* arg);
int wlan_thread_dsr_wrapper_TAC1(void* arg);
int wlan_thread_dsr_wrapper_POWER(void* arg);
int wlan_thread_dsr_wrapper_MEM_DPD(void* arg);
// Pre-wait (event 4) and post-wake (event 5) notification of the calling thread.
void wlan_thread_pre_wait_notify(uint32_t arg);
void wlan_thread_post_wake_notify(uint32_t arg);
// Pre-wait and post-wake of threads without clients.
void wlan_thread_wait_notify_none(uint32_t arg);
