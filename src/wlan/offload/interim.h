// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

// Knobs and records of the P2P absence interims (interim_vsched.cpp).
#include "wlan/offload/offload_api.h"

struct interim_p2p_state {
  uint32_t go_noa_updates;        // calls of p2p_go_update_noa
  uint32_t go_noa_set;            // 1 while a schedule is announced
  p2p_noa_schedule go_noa;        // the last one announced
  uint32_t one_shot_calls;
  uint32_t one_shot_duration;
  uint32_t one_shot_grant;        // knob: 1 grants a one-shot absence
  uint32_t one_shot_start;        // knob: the local start granted
  uint32_t cli_noa_calls;
};
extern interim_p2p_state interim_p2p;
