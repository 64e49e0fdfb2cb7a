// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

#include "wlan/offload/offload_api.h"

// Stands in for the host's wake-up command: replays the extended-scan
// reports that woke the host.
void _wow_host_wakeup_cmd_handler(void);


// Knobs of the interim status-buffer classifier: the decision it answers
// (0: deliver) and its calls.
struct interim_offldmgr_data_state {
  uint32_t statusbuf_decision;
  uint32_t statusbuf_calls;
};
extern interim_offldmgr_data_state interim_offldmgr_data;

// ---- the offload manager ----
#include "wlan/offload/offldmgr_api.h"

