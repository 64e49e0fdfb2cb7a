// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

#include "wal/core/wal_cold_boot_cal.h"

// Calls of the interim cold-boot calibration plan.
extern uint32_t interim_wal_cold_boot_cal_calls;
// Sizes of the calibration files the interim plan received, by file id.
extern uint32_t interim_wal_cold_boot_cal_file_bytes[WAL_COLD_BOOT_CAL_FILES];
