// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

#include "wlan/power/power_api.h"

// Vdevs with a green-AP state and SMPS instances that exist.
struct interim_wlan_vdev_power_counts {
  int32_t egap_attached;
  int32_t smps_instances;
};
extern interim_wlan_vdev_power_counts interim_wlan_vdev_power;
// Knobs and counters of the station power-save interim definitions that the
// vdev pause reaches (interim.cpp); they go with the definitions.
struct interim_ps_sta_pause_state {
  int32_t pause_result;     // what a pause answers (knob, 0 by default)
  int32_t unpause_result;   // what a resume answers (knob)
  uint32_t conn_paused;     // knob
  uint32_t pauses, unpauses;
  uint32_t last_timeout_ms;
  uint32_t param9, param9_sets;
};
extern interim_ps_sta_pause_state interim_ps_sta_pause;

struct interim_ps_vmisc_state {
  uint32_t sta_flags;
  uint32_t reevaluations;
};
extern interim_ps_vmisc_state interim_ps_vmisc;

// What the interim keeps of it: calls and the last vdev.
struct interim_ps_chan_load_state {
  uint32_t notices;
  wlan_vdev* last;
};
extern interim_ps_chan_load_state interim_ps_chan_load;

// Pdev re-evaluations of the station power save (wlan_ps_sta_pdev_reevaluate), by MAC.
extern uint32_t interim_ps_pdev_reevals[2];

// ---- what the vdev parameters reach here
// Each call of the interim vdev setters below records (what, value) and counts.
struct interim_ps_vdev_call {
  uint32_t what;
  uint32_t vdev;
  uint32_t value;
  uint32_t count;
};
extern interim_ps_vdev_call interim_ps_vdev_last_call;
