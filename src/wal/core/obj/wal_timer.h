// Small services of the lower MAC (wal_timer.cpp): a timer wrapper over the
// OS software timers, the MAC's global counter as a time source, the pdev
// temperature timer, the station peers' null-frame statistics with the
// kickout decision while the host sleeps, and the RAM arena 1 allocation.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "wal/core/obj/wal_pdev_cfg.h"

struct wal_pdev;
struct wal_vdev;
struct wal_peer;
struct wal_pdev_event;

// An OS software timer and a flag half-word that the initialisation clears.
struct wal_timer {
  cmnos_timer timer;
  uint16_t flags;
};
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
enum : uint32_t { WAL_TEMP_PERIOD_US = 1000000, WAL_PDEV_EVT_POWER_DOWN = 0x200, WAL_PDEV_EVT_POWER_UP = 0x400 };
void wal_pdev_temp_timer_restart(wal_pdev* pdev);
void wal_pdev_temp_timer_fn(cmnos_timer* timer, void* pdev);
void wal_pdev_temp_power_event(void* pdev, wal_pdev_event* ev, void* arg);
// The report state: enabled or not, with its minimum; the last reading.
void wal_pdev_temp_report_config(uint32_t enable, int32_t minimum);
void wal_pdev_temp_reading(int32_t temperature);
wal_temp_hook_fn wal_pdev_temp_report_hook(void);

// Null-frame statistics and the kickout (peer data event 0x10000, reason 23).
enum : uint32_t {
  WAL_NULL_COUNT_MAX = 0xfffe,
  WAL_KICKOUT_REASON_NULL_PER = 23,
  WAL_KICKOUT_MIN_MS = 70000,
  WAL_KICKOUT_MIN_PER = 80,
  WAL_KICKOUT_MIN_RATE = 80,
  WAL_SEQ12_WRAP_FROM = 4094,
  WAL_SEQ12_WRAP_TO = 256,
};
void wal_peer_wow_null_per_stats_update(wal_peer* peer, uint32_t restart, uint32_t bytes, uint32_t success);
void wal_soc_wow_null_per_stats_reset(void);
// Walks `vdev` and the vdevs after it on its pdev.
void wal_vdev_null_per_kickout_check(wal_vdev* vdev);
// 1 when a kickout event was delivered.
uint32_t wal_pdev_wow_null_per_check(wal_pdev* pdev);
// The peer's kickout data event (zn_wal_peer_notif.cpp).
void wal_peer_deliver_kickout_event(wal_peer* peer, uint32_t* record);
void wal_peer_advance_seq12(wal_peer* peer, uint32_t reset);
uint32_t wal_peer_seq12(const wal_peer* peer);

void* wal_ram_alloc_arena1(uint32_t size);
