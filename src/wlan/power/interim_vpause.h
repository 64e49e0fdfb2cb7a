// Knobs and counters of the station power-save interim definitions that the
// vdev pause reaches (interim_vpause.cpp); they go with the definitions.
#pragma once
#include <stdint.h>

struct interim_ps_sta_pause_state {
  int32_t pause_result;     // what a pause answers (knob, 0 by default)
  int32_t unpause_result;   // what a resume answers (knob)
  uint32_t conn_paused;     // knob
  uint32_t pauses, unpauses;
  uint32_t last_timeout_ms;
  uint32_t param9, param9_sets;
};
extern interim_ps_sta_pause_state interim_ps_sta_pause;
