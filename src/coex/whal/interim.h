// Knobs and records of the interim definitions of this folder (interim.cpp)
// that tests read or set; they go with the definitions when their owner in
// the coexistence hardware layer lands.
#pragma once
#include <stdint.h>

// ---- MAC reset notification

// The MAC reset's coexistence notifications, per MAC: [end, begin].
extern uint32_t interim_coex_reset_notifies[2][2];

// ---- Band calls of the channel change

struct interim_whal_coex_chan_state {
  uint32_t mac_states[2];
  uint32_t band_applies, last_band_code;
};
extern interim_whal_coex_chan_state interim_whal_coex_chan;
