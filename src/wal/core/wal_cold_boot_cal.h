// Cold-boot calibration set-up of the lower MAC (driver mode 5).
#pragma once
#include <stdint.h>

// "WLAN RT" handler of thread message 43: attaches a minimal lower MAC,
// resets MAC 0 onto every channel of the calibration plan and calibrates
// there, completes the calibration database, copies the calibration status
// for the host and, when it has finished, raises bit 1 of the platform
// thread's service signal. Returns when the whole plan is done.
void wal_cold_boot_cal_setup(void* arg, uint32_t msg_id, uint64_t val, void* ptr1, void* ptr2);

enum : uint32_t {
  WAL_CBC_STEPS = 5,
  WAL_CBC_LIMIT_SHORT_US = 3999999,   // with bit 1 of the first board feature byte
  WAL_CBC_LIMIT_LONG_US = 7999999,
  WAL_CBC_RESET_CAUSE = 8,
};
// The closing sleep before the platform is told (us).
extern uint64_t g_wal_cbc_sleep_us;
