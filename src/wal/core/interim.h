// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

#include "wal/core/wal_cold_boot_cal.h"

// Calls of the interim cold-boot calibration plan.
extern uint32_t interim_wal_cold_boot_cal_calls;
// Sizes of the calibration files the interim plan received, by file id.
extern uint32_t interim_wal_cold_boot_cal_file_bytes[WAL_COLD_BOOT_CAL_FILES];

// Counters the interim per-MAC statistics return: [MAC][0] transmit 2,
// [1] transmit 3, [2] the lower-MAC object's counter, [3] receive 1, [4] receive 2.
extern uint32_t interim_wal_perf_counters[2][5];

// The vdev ids the interim vdev lookup answers for (until the vdev code
// creates lower-MAC vdevs): marks one present or absent.
void wal_soc_interim_vdev_mark(uint32_t vdev_id, int present);
