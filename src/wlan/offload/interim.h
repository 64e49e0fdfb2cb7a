// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

#include "wlan/offload/offload_api.h"

extern uint8_t interim_wow_state;
// Stands in for the host's wake-up command: replays the extended-scan
// reports that woke the host.
void _wow_host_wakeup_cmd_handler(void);

// What the interim definitions keep (interim.cpp).
struct interim_offload_vmisc_state {
  uint64_t wow_events_enabled;   // bit n: event n (below 64) enabled
  uint32_t wakeups, last_wake_reason;
};
extern interim_offload_vmisc_state interim_offload_vmisc;

// Knobs of the interim status-buffer classifier: the decision it answers
// (0: deliver) and its calls.
struct interim_offldmgr_data_state {
  uint32_t statusbuf_decision;
  uint32_t statusbuf_calls;
};
extern interim_offldmgr_data_state interim_offldmgr_data;

// ---- the offload manager ----
#include "wlan/offload/offldmgr_api.h"

// Host wakes with a frame (interim.cpp).
struct interim_offldmgr_eapol_state {
  uint32_t wakes;
  uint32_t last_reason, last_len;  // of the last wake
};
extern interim_offldmgr_eapol_state interim_offldmgr_eapol;
