// Records of the interim spectral sync
// (interim_chan.cpp); they go with the definitions when their owners land.
#pragma once
#include <stdint.h>

struct interim_wal_chan_state {
  uint32_t spectral_syncs;
};
extern interim_wal_chan_state interim_wal_chan;
