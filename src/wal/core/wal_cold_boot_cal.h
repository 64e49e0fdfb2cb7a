// Cold-boot calibration set-up of the lower MAC (driver mode 5).
#pragma once
#include <stdint.h>

// "WLAN RT" handler of thread message 43: runs the cold-boot calibration and,
// when it has finished, raises bit 1 of the platform thread's service signal.
void wal_cold_boot_cal_setup(void* arg, uint32_t msg_id, uint64_t val, void* ptr1, void* ptr2);

// Calibration files the cold-boot calibration restores from the host (ids 0 to 5).
enum : uint32_t { WAL_COLD_BOOT_CAL_FILES = 6 };