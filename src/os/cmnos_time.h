// Time sources of the OS layer: the platform's tick counter (19.2 MHz) read
// through the system timer device. Every read returns 0 while there is no
// timer device (before cmnos_timer_init, or when the platform has none).
#pragma once
#include <stdint.h>

#include "dal.h"

// The system timer device, attached by cmnos_timer_init (cmnos_timer.cpp).
extern DalDeviceHandle* cmnos_timetick_handle;

// Raw tick count (inline: the debug log and the thread layer read it on every
// record and DSR run).
[[gnu::always_inline]] inline uint64_t cmnos_timetick_raw(void) {
  uint64_t ticks = 0;
  if (!cmnos_timetick_handle || DalTimetick_GetTimetick64(cmnos_timetick_handle, &ticks) != DAL_SUCCESS) return 0;
  return ticks;
}
// The raw tick count when reading it needs no call (false: nothing read,
// read it with cmnos_timetick_raw), for hot paths that finish out of line.
[[gnu::always_inline]] inline bool cmnos_timetick_raw_nocall(uint64_t* ticks) {
  if (!cmnos_timetick_handle) {
    *ticks = 0;
    return true;
  }
  return DalTimetick_GetTimetick64_NoCall(cmnos_timetick_handle, ticks) == DAL_SUCCESS;
}
// Milliseconds of a raw tick count, as cmnos_get_time_ms gives them for the
// count read at that moment (19 200 ticks a millisecond).
inline uint64_t cmnos_timetick_to_ms(uint64_t ticks) { return ticks / (TIMER_TICKS_PER_SEC / 1000); }
uint32_t cmnos_timetick_get_time(uint32_t unit_us);  // 1: microseconds, otherwise milliseconds
uint32_t cmnos_get_time_ms(void);
uint32_t cmnos_get_time_us(void);
uint64_t cmnos_get_time_us64(void);
uint64_t cmnos_us_to_ticks(uint64_t us);         // us * 19 200 000 / 1 000 000
void cmnos_delay_us(uint32_t us);
