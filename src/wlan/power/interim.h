// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

#include "wlan/power/power_api.h"

// Vdevs with a green-AP state.
struct interim_wlan_vdev_power_counts {
  int32_t egap_attached;
};
extern interim_wlan_vdev_power_counts interim_wlan_vdev_power;
// ---- what the vdev parameters reach here
// Each call of the interim vdev setters below records (what, value) and counts.
struct interim_ps_vdev_call {
  uint32_t what;
  uint32_t vdev;
  uint32_t value;
  uint32_t count;
};
extern interim_ps_vdev_call interim_ps_vdev_last_call;
