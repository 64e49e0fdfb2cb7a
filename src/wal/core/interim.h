// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/wal_cold_boot_cal.h"
#include "wal/core/wal_local_frame.h"
#include "wal/core/wal_modules.h"

// Counters the interim per-MAC statistics return: [MAC][2] the lower-MAC
// object's counter (the others are unused: the vdevs' per-AC statistics are real).
extern uint32_t interim_wal_perf_counters[2][5];

// What the interim lower-MAC device settings keep, per pdev id (interim.cpp).
struct interim_wal_pdev_state {
  uint32_t param_sel[2];
  uint32_t phy_sel[3];
  uint32_t flags[4];
  uint32_t limit;
};
struct interim_wal_soc_state {
  interim_wal_pdev_state pdev[2];
};
extern interim_wal_soc_state interim_wal_soc;
// Raises lower-MAC device event `type` on the pdev of MAC `mac` through the
// real delivery: the payload words are {sub, value}, or {value} alone when
// the event carries one word (what the lower MAC does when it raises one).
void interim_wal_pdev_raise_event(uint32_t mac, uint32_t type, uint32_t sub, uint32_t value);
// A temperature sample: stored and handed to the hook (as the lower MAC's sampling does).
void interim_wal_temperature_sample(int32_t temperature);

// The interim lower-MAC vdev state, by vdev id: the voltage-corner code (a knob).
enum : uint32_t { INTERIM_WAL_VDEVS = 16 };
struct interim_wal_vdev_rec {
  uint32_t corner;                 // the vdev's voltage-corner code
};
extern interim_wal_vdev_rec interim_wal_vdevs[INTERIM_WAL_VDEVS];
// Per-MAC band mode and corner bitmap the interim pdevs report.
extern uint32_t interim_wal_pdev_band_mode[WAL_MAX_MACS];
extern uint32_t interim_wal_pdev_corner_bitmap[WAL_MAX_MACS];
// Power requests on the interim pdevs: acquires less releases, by MAC.
// Drains the queues of vdev `id`: the pending-frame count goes to 0 and each
// of its peers raises data event 0x4 (the notifiers hear of it on their threads).
void interim_wal_vdev_drain(uint32_t id);
// The interim two-station capability (1: supported).
extern int interim_wal_sta_sta_supported;

// ---- radio and traffic configuration (wal_vdev.h) ----
// The receive-filter knob.
struct interim_wal_traffic_state {
  uint32_t filter_refuse;     // knob: the receive-filter switch refuses
  uint32_t filter_fallbacks;
};
extern interim_wal_traffic_state interim_wal_traffic;

// ---- the lower-MAC peer (wal_peer.h) ----
struct interim_wal_peer_state {
  uint32_t txbf_added;
  uint32_t wds_events, wds_last_kind;
};
extern interim_wal_peer_state interim_wal_peer;
// ---- beacon-miss hardware, migration (interim.cpp) ----
// The interim beacon statistics of the beacon-miss offload, by MAC.
struct interim_wal_bmiss_state {
  uint32_t missed_checks[WAL_MAX_MACS];
  uint32_t stats_reads;
};
extern interim_wal_bmiss_state interim_wal_bmiss;
// The interim migration halves: what they saw.
struct interim_wal_migrate_state {
  uint32_t keeps_timing[INTERIM_WAL_VDEVS];   // knob: the vdev keeps beacon timing
  uint32_t sta_resets[WAL_MAX_MACS], low_power_sets[WAL_MAX_MACS];
};
extern interim_wal_migrate_state interim_wal_migrate;
// The interim beacon bitmap's knob, by MAC (interim.cpp).
struct interim_wal_vdev_hw_state {
  uint32_t beacon_bitmap[WAL_MAX_MACS][2];
};
extern interim_wal_vdev_hw_state interim_wal_vdev_hw;


