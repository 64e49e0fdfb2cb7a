// Software timers of the WLAN threads.
//
// A cmnos_timer is owned by its user (embedded in the user's context) and
// belongs to the first WLAN thread that arms or disarms it. Each WLAN thread
// keeps, per timebase, a list of its armed timers sorted by expiry and one
// platform timer programmed to the earliest expiry. When that platform timer
// fires it raises signal bit 29 (timebase 0) or 30 (timebase 1) of the thread,
// and the bit's DSR (cmnos_timer_dsr) runs the expired callbacks inside the
// thread, never in interrupt context. Arming or disarming a timer from a
// thread other than its owner is an assert.
#pragma once
#include <stdint.h>

#include "plat_timer.h"
#include "tovu.h"

struct cmnos_timer;
struct cmnos_timebase;

typedef void (*cmnos_timer_fn)(cmnos_timer* timer, void* arg);

enum : uint8_t {
  CMNOS_TIMER_FLAG_PREPARED = 0x1,      // set by cmnos_timer_setfn
  CMNOS_TIMER_FLAG_IGNORE_ARMED = 0x4,  // arming an armed timer is silently ignored
  CMNOS_TIMER_FLAG_REARM = 0x8,         // cmnos_timer_arm of an armed timer disarms it first
};

enum : uint16_t { CMNOS_TIMER_OWNER_NONE = 0xffff };

// `next` of a timer that is in no list.
#define CMNOS_TIMER_NOT_ARMED ((cmnos_timer*)~(uintptr_t)0)

struct cmnos_timer {
  uint64_t expiry;        // absolute hardware ticks (19.2 MHz)
  uint64_t period;        // ticks between firings; 0 for a one-shot timer
  cmnos_timer* next;      // CMNOS_TIMER_NOT_ARMED when not armed, null for the last armed timer
  cmnos_timer_fn callback;
  void* arg;
  uint8_t flags;          // CMNOS_TIMER_FLAG_*; 0 for a timer never prepared
  uint8_t timebase_sel;   // 0: the process-wide timebase record outside the WLAN threads
  uint16_t owner;         // owner thread index, CMNOS_TIMER_OWNER_NONE while unbound
  cmnos_timebase* timebase;  // the timebase whose list holds the timer while armed
};

// A timebase: one platform timer, the head of a sorted timer list (earliest
// first) and the four operations on the platform timer and the tick counter.
struct cmnos_timebase {
  timer_type plat_timer;
  cmnos_timer* head;
  void (*set)(cmnos_timebase* tb, uint64_t ticks);  // program the platform timer (absolute ticks)
  uint64_t (*now)(void);                            // read the tick counter
  void (*clear)(cmnos_timebase* tb);                // stop the platform timer
  uint64_t (*convert)(uint64_t us);                 // microseconds to ticks
};

// Operations of the thread timebases (the thread object fills them in).
void cmnos_timebase_set_abs(cmnos_timebase* tb, uint64_t ticks);
void cmnos_timebase_clear(cmnos_timebase* tb);

// Expiry descriptor handed to a thread's platform timer callback: the signal
// bit to raise and the object to raise it on.
struct cmnos_timer_expiry {
  uint32_t sig_bit;
  tovu_anysignal_t* sig_obj;
};

// Signal hub: the process-wide pair of operations through which a platform
// timer expiry raises its bit, and whose suppress test the common interrupt
// handler consults for each line. Its owner registers the record with
// cmnos_signal_hub_register (kept, not copied; null clears it); nothing in
// this build does. With both operations registered, an expiry takes the
// mutex the getter returns and raises the bit unless the suppress test
// (given the bit) returns non-zero; otherwise the expiry raises the bit
// directly, so that a thread's timebase expiry always arrives as its bit 29
// or 30.
struct cmnos_signal_hub_ops {
  int (*suppress)(uint32_t what);
  tovu_rmutex_t* (*mutex_get)(void);
};
void cmnos_signal_hub_register(const cmnos_signal_hub_ops* ops);
extern const cmnos_signal_hub_ops* g_cmnos_signal_hub_ops;

// The suppress test for a line or a signal bit. Nothing registered (or no
// test): 0, nothing is suppressed.
inline int cmnos_signal_hub_suppress(uint32_t what) {
  const cmnos_signal_hub_ops* o = g_cmnos_signal_hub_ops;
  return o && o->suppress ? o->suppress(what) : 0;
}
// The hub a timer expiry goes through: the record when both operations are
// registered. Nothing registered (or either missing): null, the expiry
// raises its bit directly.
inline const cmnos_signal_hub_ops* cmnos_signal_hub_for_expiry(void) {
  const cmnos_signal_hub_ops* o = g_cmnos_signal_hub_ops;
  return o && o->suppress && o->mutex_get ? o : nullptr;
}

// Platform-timer expiry callback of every WLAN thread's platform timers;
// `data` is a cmnos_timer_expiry*.
void cmnos_timer_fire_signal(timer_cb_data_type data);

// Prepares a timer: asserts if a callback is given and the timer is armed
// (a timer never prepared, flags 0, counts as not armed); leaves it not armed
// and unbound with the callback and argument stored, flags 1, no period.
void cmnos_timer_setfn(cmnos_timer* timer, cmnos_timer_fn callback, void* arg);
// Arms the timer on the calling thread's timebase 0 (the process-wide
// timebase outside the WLAN threads) to fire after `us` microseconds; with
// `periodic` the interval becomes the period. An armed timer with flag 0x8 is
// disarmed first.
void cmnos_timer_arm(cmnos_timer* timer, uint64_t us, uint32_t periodic);
// As cmnos_timer_arm with the interval in ticks on an explicit timebase. An
// armed timer is ignored with flag 0x4 and asserts otherwise.
void cmnos_timer_arm_ticks(cmnos_timer* timer, cmnos_timebase* tb, uint64_t ticks, uint32_t periodic);
// Removes the timer from the list of the timebase it was armed on; always
// leaves it not armed with period 0. Returns 0.
int cmnos_timer_disarm(cmnos_timer* timer);
// Releases a timer before its memory is reused: checks the owner, asserts
// while it is armed, then prepares it with no callback (unbinding it).
void cmnos_timer_done(cmnos_timer* timer);
// Runs the expired timers of the calling thread's timebase (0 or 1) within a
// 10 ms budget; asserts outside the WLAN threads.
void cmnos_timer_handler(uint32_t timebase);
// DSR of bits 29 and 30: `arg` is the timebase number. Returns 0.
int cmnos_timer_dsr(void* arg);
// The calling thread's timebase record, null outside the WLAN threads.
cmnos_timebase* cmnos_this_thread_timer(uint32_t timebase);
// Platform initialisation: takes and enables the timetick device of the
// platform hooks, creates the timer mutex and fills the process-wide timebase.
void cmnos_timer_init(void);
// Creates and configures the "timers" statistics record; asserts on failure.
void cmnos_timer_stats_init(void);

// Read access for crash dumps and tests.
cmnos_timebase* cmnos_timer_global_timebase(void);
uint32_t cmnos_timer_outside_arms(void);
uint32_t cmnos_timer_outside_disarms(void);
uint32_t cmnos_timer_cut_short_runs(void);
const cmnos_timer* cmnos_timer_last_run(void);
