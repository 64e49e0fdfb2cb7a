// Partial power save: the VHT partial association id of a vdev's frames.
#pragma once

#include <stdint.h>

struct wlan_vdev;

// The 9-bit partial AID for `bssid` and association id `aid`: frames to the
// access point carry the BSSID form (BSSID bits 39-47), frames to a station
// the association form ((AID + ((BSSID[44:47] ^ BSSID[40:43]) << 5)) mod
// 512). A station uses the BSSID form with `direction` set, an access point
// the association form; the reverse without it. Other vdev types: 0.
uint16_t wlan_pps_compute_partial_aid(wlan_vdev* vdev, const uint8_t* bssid, uint32_t aid, uint32_t direction);
