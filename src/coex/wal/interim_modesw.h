// Knobs and counters of this folder's interim definitions for the
// hardware-mode switch (interim_modesw.cpp); they go when the owner lands.
#pragma once
#include <stdint.h>

struct interim_wal_coex_mode_state {
  uint32_t mode_changes;
  uint32_t mode, band_mask;
};
extern interim_wal_coex_mode_state interim_wal_coex_mode;
