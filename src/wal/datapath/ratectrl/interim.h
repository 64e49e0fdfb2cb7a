// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when rate control lands.
#pragma once
#include <stdint.h>

// ---- dynamic bandwidth ---------------------------------------------------------------------
// The calls of the interim dynamic-bandwidth switch and the last value it got.
extern uint32_t interim_wal_rc_dyn_bw_calls;
extern uint32_t interim_wal_rc_dyn_bw_last;

// ---- chain masks ---------------------------------------------------------------------------
// What the interim rate-control chain masks saw.
struct interim_wal_chan_state {
  uint32_t rc_chainmask_sets, rc_bands, rc_band_word;
};
extern interim_wal_chan_state interim_wal_chan;
