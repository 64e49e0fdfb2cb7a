// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

// Vdevs with a green-AP state and SMPS instances that exist.
struct interim_wlan_vdev_power_counts {
  int32_t egap_attached;
  int32_t smps_instances;
};
extern interim_wlan_vdev_power_counts interim_wlan_vdev_power;
// Requesters of the interim arbiter that exist, and those holding awake.
extern int32_t interim_wlan_pm_requesters;
extern int32_t interim_wlan_pm_awake;
// Requester moves between arbiters (interim_vrest.cpp).
extern uint32_t interim_wlan_pm_moves;
