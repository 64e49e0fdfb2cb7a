// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

#include "wlan/roam/roam_api.h"


// ---- the invocation with candidates that the BSS-transition offload asks for
// The interim records each call and answers with `invoke_status`; a test
// completes a started roam through `done`.
struct interim_roam_btm_state {
  uint32_t invoke_status;               // answered to each invoke (0 started)
  uint32_t invoke_calls, invoke_kind, invoke_count, invoke_chan_count, invoke_flags, invoke_allow;
  uint8_t invoke_bssids[8][6], invoke_chans[8];
  void (*done)(void* arg, uint32_t status);
  void* done_arg;
};
extern interim_roam_btm_state interim_roam_btm;
