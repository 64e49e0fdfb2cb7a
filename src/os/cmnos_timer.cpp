// Software timers of the WLAN threads.
//
// Flow: cmnos_timer_setfn prepares a timer (unbound, not armed). The first
// arm or disarm binds it to the calling thread; from then on only that thread
// may arm, disarm or release it. Arming inserts the timer into the sorted list
// of a timebase of the calling thread and, when it becomes the head, programs
// the timebase's platform timer to its expiry. The platform timer's expiry
// raises bit 29 (timebase 0) or 30 (timebase 1) of the thread; the bit's DSR
// runs cmnos_timer_handler, which fires every expired timer in expiry order
// within a 10 ms budget, re-inserts periodic timers at expiry + period (so a
// late timer catches up one period at a time) and reprograms the platform
// timer to the new head. What the budget leaves runs in the next pass of the
// event loop, after the thread's other DSRs.
//
// The lists are touched only by their owner thread and need no lock; the
// timer mutex covers only the owner binding.
#include "os/cmnos_timer.h"

#include "dal.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_stats.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"

CMNOS_ASSERT_FILE("cmnos_timer");

namespace {
enum : uint32_t {
  CMNOS_TIMER_TRACE_ARM = 0,
  CMNOS_TIMER_TRACE_FIRE = 1,
  CMNOS_TIMER_TRACE_DISARM = 2,
  CMNOS_TIMER_OUTSIDE_COUNT_MAX = 4,
  CMNOS_TIMER_BUDGET_US = 10000,
  CMNOS_TIMER_TIMEBASES = 2,
};
}  // namespace

WLAN_BSS DalDeviceHandle* cmnos_timetick_handle;
WLAN_BSS const cmnos_signal_hub_ops* g_cmnos_signal_hub_ops;
WLAN_BSS static cmnos_rmutex_t cmnos_timer_mutex;
WLAN_BSS static uint32_t cmnos_timer_mutex_ready;
WLAN_BSS static cmnos_timebase cmnos_timer_global_tb;
WLAN_BSS static stats_rec* cmnos_timer_stats;
WLAN_BSS static cmnos_timer* cmnos_timer_last;
WLAN_BSS static cmnos_timer_fn cmnos_timer_last_fn;
WLAN_BSS static cmnos_timer* cmnos_timer_last_tested;
WLAN_BSS static uint32_t cmnos_timer_arm_outside;
WLAN_BSS static uint32_t cmnos_timer_disarm_outside;
WLAN_BSS static uint32_t cmnos_timer_cut_short;

// A timer is armed while it is in a list. A timer never prepared (flags 0,
// for example from a zero-filled block) is in no list whatever its next
// pointer holds.
static bool cmnos_timer_is_armed(const cmnos_timer* t) {
  return t->flags != 0 && t->next != CMNOS_TIMER_NOT_ARMED;
}

static uint16_t cmnos_timer_caller_idx(void) {
  int32_t idx = cmnos_thread_self_id();
  return idx < 0 ? (uint16_t)CMNOS_TIMER_OWNER_NONE : (uint16_t)idx;
}

static void cmnos_timer_lock(void) {
  if (cmnos_timer_mutex_ready) cmnos_rmutex_lock(&cmnos_timer_mutex);
}
static void cmnos_timer_unlock(void) {
  if (cmnos_timer_mutex_ready) cmnos_rmutex_unlock(&cmnos_timer_mutex);
}

static uint32_t cmnos_timer_trace_key(uint16_t idx, uint32_t kind) { return ((uint32_t)idx * 8 + kind) % 256; }

static void cmnos_timer_trace(const cmnos_timer* t, uint32_t kind) {
  if (!cmnos_timer_stats) return;
  uint32_t key = cmnos_timer_trace_key(cmnos_timer_caller_idx(), kind);
  // One statistics record for every thread's timers: written under the lock.
  cmnos_timer_lock();
  stats_record(cmnos_timer_stats, key, kind, (uint64_t)(uintptr_t)t);
  cmnos_timer_unlock();
}

// Binds an unbound timer to the calling thread; a bound timer must be the
// caller's own.
static void cmnos_timer_owner_check(cmnos_timer* t) {
  uint16_t idx = cmnos_timer_caller_idx();
  cmnos_timer_lock();
  cmnos_timer_last_tested = t;
  if (t->owner == CMNOS_TIMER_OWNER_NONE) t->owner = idx;
  bool own = t->owner == idx;
  cmnos_timer_unlock();
  A_ASSERT(own);
}

// The owner check followed by the trace record of `kind`, under one hold
// of the lock (the record is written only for the owner, as the check
// asserts first otherwise).
static void cmnos_timer_owner_check(cmnos_timer* t, uint32_t kind) {
  uint16_t idx = cmnos_timer_caller_idx();
  cmnos_timer_lock();
  cmnos_timer_last_tested = t;
  if (t->owner == CMNOS_TIMER_OWNER_NONE) t->owner = idx;
  bool own = t->owner == idx;
  if (own && cmnos_timer_stats)
    stats_record(cmnos_timer_stats, cmnos_timer_trace_key(idx, kind), kind, (uint64_t)(uintptr_t)t);
  cmnos_timer_unlock();
  A_ASSERT(own);
}

static void cmnos_timer_count_outside(uint32_t* counter) {
  if (*counter < CMNOS_TIMER_OUTSIDE_COUNT_MAX) ++*counter;
}

// Timebase 0 of the calling WLAN thread, or the process-wide timebase for a
// caller outside the WLAN threads (counted in `outside`).
static cmnos_timebase* cmnos_timer_caller_tb(uint32_t* outside) {
  if (cmnos_thread_ctxt* self = cmnos_thread_self()) return &self->timebase[0];
  cmnos_timer_count_outside(outside);
  return &cmnos_timer_global_tb;
}

// ---- timebase operations ----------------------------------------------------

void cmnos_timebase_set_abs(cmnos_timebase* tb, uint64_t ticks) { timer_set_absolute(&tb->plat_timer, ticks); }
void cmnos_timebase_clear(cmnos_timebase* tb) { timer_stop(&tb->plat_timer); }

static uint64_t cmnos_timer_global_convert(uint64_t us) {
  uint64_t ticks = 0;
  if (!cmnos_timetick_handle || DalTimetick_CvtToTimetick64(cmnos_timetick_handle, us, T_USEC, &ticks) != DAL_SUCCESS)
    return 0;
  return ticks;
}

void cmnos_signal_hub_register(const cmnos_signal_hub_ops* ops) { g_cmnos_signal_hub_ops = ops; }

cmnos_timebase* cmnos_timer_global_timebase(void) { return &cmnos_timer_global_tb; }

cmnos_timebase* cmnos_this_thread_timer(uint32_t timebase) {
  cmnos_thread_ctxt* self = cmnos_thread_self();
  if (!self || timebase >= CMNOS_TIMER_TIMEBASES) return nullptr;
  return &self->timebase[timebase];
}

// ---- expiry -------------------------------------------------------------------

void cmnos_timer_fire_signal(timer_cb_data_type data) {
  auto* desc = reinterpret_cast<cmnos_timer_expiry*>(data);
  if (!desc) return;
  if (const cmnos_signal_hub_ops* hub = cmnos_signal_hub_for_expiry()) {
    tovu_rmutex_t* m = hub->mutex_get();
    if (m) tovu_rmutex_lock(m);
    if (!hub->suppress(desc->sig_bit)) cmnos_signal_raise_at(&desc->sig_obj, desc->sig_bit);
    if (m) tovu_rmutex_unlock(m);
    return;
  }
  // The descriptor's object changes when "WLAN PA" redefines its timers on
  // the PA-mute driver's object (cmnos_init_timer_object).
  cmnos_signal_raise_at(&desc->sig_obj, desc->sig_bit);
}

// ---- list -------------------------------------------------------------------

static void timer_insert(cmnos_timebase* tb, cmnos_timer* t) {
  if (!tb->head) {
    t->next = nullptr;
    tb->head = t;
    tb->set(tb, t->expiry);
    return;
  }
  cmnos_timer* prev = nullptr;
  cmnos_timer* cur = tb->head;
  while (cur) {
    A_ASSERT(cur != CMNOS_TIMER_NOT_ARMED);
    // Signed difference: the comparison survives counter wrap. Among equal
    // expiries the newest timer goes first.
    if ((int64_t)(t->expiry - cur->expiry) <= 0) break;
    prev = cur;
    cur = cur->next;
  }
  A_ASSERT(cur != t);
  t->next = cur;
  if (prev) {
    prev->next = t;
  } else {
    tb->head = t;
    tb->set(tb, t->expiry);
  }
}

// ---- interface --------------------------------------------------------------

void cmnos_timer_setfn(cmnos_timer* timer, cmnos_timer_fn callback, void* arg) {
  A_ASSERT(timer != nullptr);
  A_ASSERT(!(callback && cmnos_timer_is_armed(timer)));
  cmnos_timer_lock();
  timer->next = CMNOS_TIMER_NOT_ARMED;
  timer->callback = callback;
  timer->arg = arg;
  timer->flags = CMNOS_TIMER_FLAG_PREPARED;
  timer->timebase_sel = 0;
  timer->expiry = 0;
  timer->period = 0;
  timer->owner = CMNOS_TIMER_OWNER_NONE;
  timer->timebase = nullptr;
  cmnos_timer_unlock();
}

void cmnos_timer_arm(cmnos_timer* timer, uint64_t us, uint32_t periodic) {
  A_ASSERT(timer != nullptr);
  if (cmnos_timer_is_armed(timer) && (timer->flags & CMNOS_TIMER_FLAG_REARM)) cmnos_timer_disarm(timer);
  cmnos_timebase* tb = cmnos_timer_caller_tb(&cmnos_timer_arm_outside);
  A_ASSERT(tb->convert != nullptr);  // cmnos_timer_init has run
  cmnos_timer_arm_ticks(timer, tb, tb->convert(us), periodic);
}

void cmnos_timer_arm_ticks(cmnos_timer* timer, cmnos_timebase* tb, uint64_t ticks, uint32_t periodic) {
  A_ASSERT(timer != nullptr && tb != nullptr && tb->now != nullptr);
  if (cmnos_timer_is_armed(timer)) {
    if (timer->flags & CMNOS_TIMER_FLAG_IGNORE_ARMED) return;
    A_ASSERT_FAIL();
  }
  if (periodic) timer->period = ticks;
  // The arm's trace record goes with the owner check (it names only the
  // timer and the caller).
  cmnos_timer_owner_check(timer, CMNOS_TIMER_TRACE_ARM);
  timer->expiry = tb->now() + ticks;
  timer->timebase = tb;
  timer_insert(tb, timer);
}

int cmnos_timer_disarm(cmnos_timer* timer) {
  A_ASSERT(timer != nullptr);
  cmnos_timer_owner_check(timer, CMNOS_TIMER_TRACE_DISARM);
  cmnos_timebase* tb = cmnos_timer_caller_tb(&cmnos_timer_disarm_outside);
  bool armed = cmnos_timer_is_armed(timer);
  // An armed timer is in the list of the timebase it was armed on, which
  // need not be the caller's timebase 0.
  if (armed && timer->timebase) tb = timer->timebase;
  if (armed && tb->head) {
    if (tb->head == timer) {
      tb->head = timer->next;
      if (tb->head)
        tb->set(tb, tb->head->expiry);
      else
        tb->clear(tb);
    } else {
      for (cmnos_timer* p = tb->head; p && p != CMNOS_TIMER_NOT_ARMED; p = p->next) {
        if (p->next == timer) {
          p->next = timer->next;
          break;
        }
      }
    }
  }
  timer->next = CMNOS_TIMER_NOT_ARMED;
  timer->period = 0;
  return 0;
}

void cmnos_timer_done(cmnos_timer* timer) {
  A_ASSERT(timer != nullptr);
  cmnos_timer_owner_check(timer);
  A_ASSERT(!cmnos_timer_is_armed(timer));
  cmnos_timer_setfn(timer, nullptr, nullptr);
}

void cmnos_timer_handler(uint32_t timebase) {
  cmnos_thread_ctxt* self = cmnos_thread_self();
  A_ASSERT(self != nullptr && timebase < CMNOS_TIMER_TIMEBASES);
  cmnos_timebase* tb = &self->timebase[timebase];
  uint64_t now = tb->now();
  uint64_t budget_end = now + tb->convert(CMNOS_TIMER_BUDGET_US);
  while (tb->head && (int64_t)(tb->head->expiry - now) <= 0) {
    cmnos_timer* t = tb->head;
    cmnos_timer_last = t;
    cmnos_timer_last_fn = t->callback;
    tb->head = t->next;
    t->next = CMNOS_TIMER_NOT_ARMED;
    cmnos_timer_trace(t, CMNOS_TIMER_TRACE_FIRE);
    A_ASSERT(t->callback != nullptr);
    t->callback(t, t->arg);
    // A periodic timer that its callback left alone fires again one period
    // after its planned expiry.
    if (!cmnos_timer_is_armed(t) && t->period != 0) {
      t->expiry += t->period;
      timer_insert(tb, t);
    }
    now = tb->now();
    if ((int64_t)(now - budget_end) >= 0) {
      ++cmnos_timer_cut_short;
      break;
    }
  }
  if (tb->head) tb->set(tb, tb->head->expiry);
}

int cmnos_timer_dsr(void* arg) {
  cmnos_timer_handler((uint32_t)(uintptr_t)arg);
  return 0;
}

void cmnos_timer_init(void) {
  cmnos_timetick_handle = cmnos_plat_timetick();
  if (cmnos_timetick_handle) DalTimetick_Enable(cmnos_timetick_handle, 1);
  if (!cmnos_timer_mutex_ready) {
    cmnos_rmutex_init(&cmnos_timer_mutex);
    cmnos_timer_mutex_ready = 1;
  }
  timer_def_osal(&cmnos_timer_global_tb.plat_timer, nullptr, TIMER_NO_NOTIFY_TYPE, nullptr, 0);
  cmnos_timer_global_tb.head = nullptr;
  cmnos_timer_global_tb.set = cmnos_timebase_set_abs;
  cmnos_timer_global_tb.now = cmnos_timetick_raw;
  cmnos_timer_global_tb.clear = cmnos_timebase_clear;
  cmnos_timer_global_tb.convert = cmnos_timer_global_convert;
}

void cmnos_timer_stats_init(void) {
  cmnos_timer_stats = stats_create(64, 256, 8, "timers");
  A_ASSERT(cmnos_timer_stats != nullptr);
  stats_config(cmnos_timer_stats);
}

uint32_t cmnos_timer_outside_arms(void) { return cmnos_timer_arm_outside; }
uint32_t cmnos_timer_outside_disarms(void) { return cmnos_timer_disarm_outside; }
uint32_t cmnos_timer_cut_short_runs(void) { return cmnos_timer_cut_short; }
const cmnos_timer* cmnos_timer_last_run(void) { return cmnos_timer_last; }
