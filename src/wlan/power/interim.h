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
  uint32_t pauses, unpauses;
  uint32_t last_timeout_ms;
};
extern interim_ps_sta_pause_state interim_ps_sta_pause;

// What the interim keeps of it: calls and the last vdev.
struct interim_ps_chan_load_state {
  uint32_t notices;
  wlan_vdev* last;
};
extern interim_ps_chan_load_state interim_ps_chan_load;


// ---- what the vdev parameters reach here
// Each call of the interim vdev setters below records (what, value) and counts.
struct interim_ps_vdev_call {
  uint32_t what;
  uint32_t vdev;
  uint32_t value;
  uint32_t count;
};
extern interim_ps_vdev_call interim_ps_vdev_last_call;
