// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

struct interim_wal_coex_counts {
  uint32_t attaches;
  uint32_t band_mask, hw_mode, max_vdevs;
};
extern interim_wal_coex_counts interim_wal_coex_calls;
// The interim coexistence state fillers write kind + 0xc0 into every byte
// of the record; calls counted.
extern uint32_t interim_wal_mwscoex_fills;
