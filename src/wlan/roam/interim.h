// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

#include "wlan/roam/roam_api.h"

// Records of the roam-event interim (interim.cpp).
extern uint32_t interim_roam_events_to_host;
extern uint32_t interim_roam_last_reason;

extern uint32_t interim_roam_beacon_ie_calls;

// ---- what the vdev parameters reach here
// Each call of the interim vdev setters below records (what, value) and counts.
struct interim_roam_vdev_call {
  uint32_t what;
  uint32_t vdev;    // 1: a vdev was given
  uint32_t value;
  uint32_t count;
};
extern interim_roam_vdev_call interim_roam_vdev_last_call;

// The connection engine's hand-off statuses (the last and how many) and
// the last deauthentication or disassociation handed over (roaming takes none).
extern uint32_t interim_roam_ho_status;
extern uint32_t interim_roam_ho_updates;
extern uint32_t interim_roam_deauth_subtype;
extern uint32_t interim_roam_deauth_reason;
// The one BSSID the interim roam BSSID filter lists (when set).
extern uint8_t interim_roam_listed_bssid[6];
extern uint32_t interim_roam_listed_set;

// Roaming's parameters of every vdev as the interim answers them (by id;
// id 29 is the stored flag bit): a test table, zero at start.
enum : uint32_t { INTERIM_ROAM_PARAMS = 32 };
extern uint32_t interim_roam_params[INTERIM_ROAM_PARAMS];
