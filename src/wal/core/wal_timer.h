// The lower MAC's small services (wal_timer.cpp): the timer wrapper, the
// global counter as a time source, the pdev temperature timer and report,
// the null-frame statistics with the kickout check and the RAM arena 1
// allocation, over the records of wal/core/obj/wal_timer.h.
#pragma once
#include <stdint.h>

#include "wal/core/obj/wal_pdev_cfg.h"
#include "wal/core/obj/wal_timer.h"

void wal_soc_set_temp_hook(wal_temp_hook_fn fn);
void wal_timer_init(wal_timer* t, cmnos_timer_fn fn, void* arg);
void wal_timer_start(wal_timer* t, uint32_t duration_us, uint32_t repeat);
uint64_t wal_get_time_us(void);
// The MAC's 64-bit global counter (microseconds); the twin is the same
// call for the callers that pass the pdev by another route.
uint64_t wal_pdev_get_global_count(wal_pdev* pdev);
uint64_t wal_pdev_get_global_count_2(wal_pdev* pdev);

// The pdev temperature timer (period 1 s): a restart, its callback, and the
// power-state handler (event 0x200 with value 1 or 3 stops it, 0x400 with
// value 2 restarts it). The report goes to the hook the upper MAC installs
// (wal_soc_set_temp_hook): the last reading, raised to the minimum.
void wal_pdev_temp_timer_restart(wal_pdev* pdev);
void wal_pdev_temp_timer_fn(cmnos_timer* timer, void* pdev);
void wal_pdev_temp_power_event(void* pdev, wal_pdev_event* ev, void* arg);
// The report state: enabled or not, with its minimum; the last reading.
void wal_pdev_temp_report_config(uint32_t enable, int32_t minimum);
void wal_pdev_temp_reading(int32_t temperature);
wal_temp_hook_fn wal_pdev_temp_report_hook(void);
// The last reading, raised to the minimum when below it (what the report
// carries; the thermal manager's temperature request reads it too).
int32_t wal_get_temperature(void);

// Null-frame statistics and the kickout (peer data event 0x10000, reason 23).
void wal_peer_wow_null_per_stats_update(wal_peer* peer, uint32_t restart, uint32_t bytes, uint32_t success);
void wal_soc_wow_null_per_stats_reset(void);
// Walks `vdev` and the vdevs after it on its pdev.
void wal_vdev_null_per_kickout_check(wal_vdev* vdev);
// 1 when a kickout event was delivered.
uint32_t wal_pdev_wow_null_per_check(wal_pdev* pdev);
void wal_peer_advance_seq12(wal_peer* peer, uint32_t reset);
uint32_t wal_peer_seq12(const wal_peer* peer);
void* wal_ram_alloc_arena1(uint32_t size);
