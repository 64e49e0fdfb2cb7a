// Counters of this folder's interim definitions for the hardware-mode
// switch (interim_modesw.cpp); they go when rate control lands.
#pragma once
#include <stdint.h>

#include "wal/core/wal_soc.h"

struct interim_wal_rc_chain_state {
  uint32_t sets[WAL_MAX_MACS];
  uint32_t band_bits[WAL_MAX_MACS];
  uint8_t bytes[WAL_MAX_MACS][2];
};
extern interim_wal_rc_chain_state interim_wal_rc_chain;
