// Records of the interim band calls of the coexistence hardware (interim_chan.cpp).
#pragma once
#include <stdint.h>

struct interim_whal_coex_chan_state {
  uint32_t mac_states[2];
  uint32_t band_applies, last_band_code;
};
extern interim_whal_coex_chan_state interim_whal_coex_chan;
