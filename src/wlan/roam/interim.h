// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

#include "wlan/roam/roam_api.h"

// Records of the roam-event interim (interim.cpp).
extern uint32_t interim_roam_events_to_host;
extern uint32_t interim_roam_last_reason;

extern uint32_t interim_roam_beacon_ie_calls;
