// What the interim rate-control chain masks saw
// (interim_chan.cpp); they go with the definitions when their owners land.
#pragma once
#include <stdint.h>

struct interim_wal_chan_state {
  uint32_t rc_chainmask_sets, rc_bands, rc_band_word;
};
extern interim_wal_chan_state interim_wal_chan;
