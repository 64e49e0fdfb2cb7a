// Platform timers and the hardware tick counter.
//
// One clock stands behind the 19.2 MHz tick counter (sim_core.h chooses real
// or virtual time). A platform timer is a plain record that the firmware
// embeds; when it expires the stand-in calls its function or raises its
// signal bits, from the timer service (real time) or from the test thread
// that moves virtual time on.
#pragma once
#include <stdint.h>
#include "tovu.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { TIMER_TICKS_PER_SEC = 19200000u };

typedef enum { T_TICK = 0, T_USEC, T_MSEC, T_SEC } timer_unit_type;

typedef enum {
  TIMER_NO_NOTIFY_TYPE = 0,
  TIMER_NATIVE_OS_SIGNAL_TYPE,  // raise `data` bits on the any-signal `notify_obj`
  TIMER_FUNC1_CB_TYPE,          // call notify_obj((timer_cb_data_type)data)
} timer_notify_type;

typedef uintptr_t timer_cb_data_type;
typedef void (*timer_t1_cb_type)(timer_cb_data_type data);

typedef struct {
  uint32_t deferrable;  // 0: the timer wakes the processor
  uint32_t magic;
} timer_group_type;

// Group of timers that wake the processor; the default group is deferrable.
extern timer_group_type timer_non_defer_group;

typedef struct timer_type_s {
  uint32_t magic;
  uint32_t active;
  timer_group_type* group;
  timer_notify_type notify_type;
  void* notify_obj;
  timer_cb_data_type data;
  uint64_t expiry;   // absolute ticks
  uint64_t reload;   // ticks, 0 for one-shot
  struct timer_type_s* next;
} timer_type;

// Defines a timer; `group` null means the default group. Returns TOVU_EOK.
int timer_def_osal(timer_type* t, timer_group_type* group, timer_notify_type type, void* notify_obj,
                   timer_cb_data_type data);
// Arms the timer `time` units from now, reloading every `reload` units (0 once).
void timer_set_64(timer_type* t, uint64_t time, uint64_t reload, timer_unit_type unit);
// Arms the timer at the absolute tick value `ticks` (fires at once when already past).
void timer_set_absolute(timer_type* t, uint64_t ticks);
// Stops the timer; returns the time that was left in `unit`.
uint32_t timer_clr(timer_type* t, timer_unit_type unit);
uint64_t timer_clr_64(timer_type* t, timer_unit_type unit);
// Stops the timer without reading it.
void timer_stop(timer_type* t);
// Stops and forgets the timer.
void timer_undef(timer_type* t);
// Sleeps the calling thread.
void timer_sleep(uint64_t duration, timer_unit_type unit, int non_deferrable);

// The hardware tick counter (19.2 MHz), read as a device register would be:
// a load. In virtual mode the clock keeps the count in `now` (moved only by
// the test); in real mode a read asks the monotonic clock.
typedef struct {
  uint32_t virtual_mode;
  uint64_t now;
} timetick_counter_type;
extern timetick_counter_type timetick_counter;
// Out of line and cold: a virtual-clock read is the common case.
__attribute__((cold)) uint64_t timetick_get_ticks_real(void);
// The mode is read as a plain aligned load, so that it is tested in memory
// (it changes only between test steps); the acquire load of `now` after it
// keeps a later read from moving before it.
static inline __attribute__((always_inline)) uint64_t timetick_get_ticks(void) {
  uint32_t virtual_mode;
  __builtin_memcpy(&virtual_mode, &timetick_counter.virtual_mode, sizeof virtual_mode);
  if (virtual_mode)
    return __atomic_load_n(&timetick_counter.now, __ATOMIC_ACQUIRE);
  return timetick_get_ticks_real();
}
// The count when reading it is a plain load (the virtual clock): 1 with the
// count in *ticks, 0 when it needs timetick_get_ticks (nothing read).
static inline __attribute__((always_inline)) int timetick_get_ticks_nocall(uint64_t* ticks) {
  uint32_t virtual_mode;
  __builtin_memcpy(&virtual_mode, &timetick_counter.virtual_mode, sizeof virtual_mode);
  if (!virtual_mode) return 0;
  *ticks = __atomic_load_n(&timetick_counter.now, __ATOMIC_ACQUIRE);
  return 1;
}

#ifdef __cplusplus
}
#endif
