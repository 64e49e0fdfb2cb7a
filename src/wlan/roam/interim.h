// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

#include "wlan/roam/roam_api.h"

// Records of the roam-event interim (interim.cpp).
extern uint32_t interim_roam_events_to_host;
extern uint32_t interim_roam_last_reason;

extern uint32_t interim_roam_beacon_ie_calls;

// The connection engine's hand-off statuses (the last and how many) and
// the last deauthentication or disassociation handed over (roaming takes none).
extern uint32_t interim_roam_ho_status;
extern uint32_t interim_roam_ho_updates;
extern uint32_t interim_roam_deauth_subtype;
extern uint32_t interim_roam_deauth_reason;
// The one BSSID the interim roam BSSID filter lists (when set).
extern uint8_t interim_roam_listed_bssid[6];
extern uint32_t interim_roam_listed_set;

// The last call of the handoff's subnet result (kind 1) or sync pause (kind 0).
struct interim_roam_ho_msg {
  uint32_t kind, vdev, value, count;
  bool operator==(const interim_roam_ho_msg&) const = default;
};
extern interim_roam_ho_msg interim_roam_ho_last_msg;
