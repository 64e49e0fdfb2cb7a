// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

#include "wlan/roam/roam_api.h"

// Records of the roam-event interim (interim.cpp).
extern uint32_t interim_roam_events_to_host;
extern uint32_t interim_roam_last_reason;
// The first roam events in order: vdev id, reason, notification, parameter.
struct interim_roam_event {
  uint32_t vdev, reason, notif, param;
  bool operator==(const interim_roam_event&) const = default;
};
enum : uint32_t { INTERIM_ROAM_EVENT_LOG = 16 };
extern interim_roam_event interim_roam_event_log[INTERIM_ROAM_EVENT_LOG];

extern uint32_t interim_roam_beacon_ie_calls;

// The last deauthentication or disassociation handed over (roaming takes none).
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
