// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

#include "wlan/power/wal/wal_ps_buf.h"

// Calls of the interim power-manager updates and the last battery level.
struct interim_wal_spm_counts {
  uint32_t latency, vbatt;
  uint32_t last_vbatt;
};
extern interim_wal_spm_counts interim_wal_spm_calls;
// Per-pdev power set-ups and interrupt-handler calls of the interim definitions.
struct interim_wal_pm_counts {
  uint32_t pdev_attaches, intr_handlers;
};
extern interim_wal_pm_counts interim_wal_pm_calls;

// What the interim power-management requests saw.
struct interim_wal_pm_state {
  int32_t fast_wake;          // requests less releases
  int32_t held[2];            // power holds less releases, per lower-MAC device (its MAC's slot from
                              // its attach, else by order of first use)
  void* pdevs[2];
  uint32_t requests;          // named requests in total
  uint32_t params[16];        // power-management parameters of the first device
  uint32_t arbiter_flag[2];
  uint32_t link_speed[2];
  uint32_t debug_calls;
  uint8_t hw_dtim_awake[2];   // by pdev id: the WMAC is in a hardware-DTIM awake state
  uint32_t cck_lifted[2];     // by slot: the CCK blocker's last value (1 lifted)
  uint64_t cck_cfg[2];        // by slot: the CCK-blocker configuration (a knob)
};
extern interim_wal_pm_state interim_wal_pm;
// The interim voltage-corner votes (power-management parameter 1), by call.
struct interim_wal_pm_param_rec {
  uint32_t calls;
  uint32_t last_param;
  uint32_t last_value;
};
extern interim_wal_pm_param_rec interim_wal_pm_params;

// The interim records (interim.cpp): one peer a test names.
struct interim_ps_buf_state {
  wal_peer* peer;
  wal_ps_buf_peer rec;
  uint32_t dispatches, last_event;
};
extern interim_ps_buf_state interim_ps_buf;

// The interim activity counters (by MAC id) and the power-mode manager's view
// of the clock and voltage votes.
struct interim_wal_dcvs_state {
  uint32_t counters[2][5];
  uint32_t pulses;
  uint32_t steady_notes, steady_mac, steady_level;
  uint32_t applies, vote[8], changed;
};
extern interim_wal_dcvs_state interim_wal_dcvs;
