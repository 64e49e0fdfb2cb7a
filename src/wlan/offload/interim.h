// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

#include "wlan/offload/offload_api.h"


// Knobs of the interim status-buffer classifier: the decision it answers
// (0: deliver) and its calls.
struct interim_offldmgr_data_state {
  uint32_t statusbuf_decision;
  uint32_t statusbuf_calls;
};
extern interim_offldmgr_data_state interim_offldmgr_data;

// ---- the offload manager ----
#include "wlan/offload/offldmgr_api.h"

