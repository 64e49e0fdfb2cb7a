// The interim definition of the beacon requesters that the beacon-miss
// recovery reaches (interim_vsched.cpp); it goes when its owner lands.
#pragma once
#include <stdint.h>

struct wlan_dev;
struct wlan_vdev;

// ---- beacon handling of a station (connection management) ----
void wlan_beacon_requesters_clear(wlan_vdev* vdev);

struct interim_vsched_state {
  uint32_t bcn_requesters_cleared;
};
extern interim_vsched_state interim_vsched;
