// Time sources of the OS layer: the platform's 19.2 MHz tick counter read
// through the system timer device taken at cmnos_timer_init. Without the
// device every read returns 0.
#include "os/cmnos_time.h"

#include "dal.h"
#include "plat_timer.h"
#include "tovu.h"

enum : uint32_t { CMNOS_DELAY_BUSYWAIT_MAX_US = 200 };

static inline uint64_t cmnos_timetick_convert(uint64_t ticks, timer_unit_type unit) {
  uint64_t v = 0;
  if (!cmnos_timetick_handle || DalTimetick_CvtFromTimetick64(cmnos_timetick_handle, ticks, unit, &v) != DAL_SUCCESS)
    return 0;
  return v;
}

uint32_t cmnos_timetick_get_time(uint32_t unit_us) {
  if (!cmnos_timetick_handle) return 0;
  return (uint32_t)cmnos_timetick_convert(cmnos_timetick_raw(), unit_us == 1 ? T_USEC : T_MSEC);
}

uint32_t cmnos_get_time_ms(void) { return cmnos_timetick_get_time(0); }
uint32_t cmnos_get_time_us(void) { return cmnos_timetick_get_time(1); }

uint64_t cmnos_get_time_us64(void) {
  if (!cmnos_timetick_handle) return 0;
  return cmnos_timetick_convert(cmnos_timetick_raw(), T_USEC);
}

// us x 19 200 000 / 1 000 000, computed as us x 96 / 5 (the same value, with
// far more headroom before the 64-bit product wraps).
uint64_t cmnos_us_to_ticks(uint64_t us) { return us * 96 / 5; }

void cmnos_delay_us(uint32_t us) {
  if (us <= CMNOS_DELAY_BUSYWAIT_MAX_US) {
    tovu_busywait(us);
    return;
  }
  timer_sleep(us, T_USEC, 1);
}
