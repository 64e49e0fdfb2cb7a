// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

#include "wal/core/wal_cold_boot_cal.h"
#include "wal/core/wal_soc.h"

// Calls of the interim cold-boot calibration plan.
extern uint32_t interim_wal_cold_boot_cal_calls;
// Sizes of the calibration files the interim plan received, by file id.
extern uint32_t interim_wal_cold_boot_cal_file_bytes[WAL_COLD_BOOT_CAL_FILES];

// Counters the interim per-MAC statistics return: [MAC][0] transmit 2,
// [1] transmit 3, [2] the lower-MAC object's counter, [3] receive 1, [4] receive 2.
extern uint32_t interim_wal_perf_counters[2][5];
// Hook `id` of the lower-MAC device of MAC `mac` and its context (null: none).
wal_pdev_hook_fn interim_wal_pdev_hook(uint32_t mac, uint32_t id, void** ctx);

// Calls of the interim WAL module definitions, and the pending-frame count
// the interim peer counts report (tests set it).
struct interim_wal_core_counts {
  uint32_t hw_tracing_inits, bb_wdog_dsrs, tx_send_attaches, vdev_pause_resets, mac_err_handlers;
  uint32_t data_notif_regs, data_notif_unregs;
  uint32_t pending_frames;
};
extern interim_wal_core_counts interim_wal_core_calls;
