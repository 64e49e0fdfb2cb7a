// Knobs and counters of this folder's interim definitions for the vdev
// migration (interim_modesw.cpp); they go when the transmit path lands.
#pragma once
#include <stdint.h>

struct interim_wal_tx_mig_state {
  uint32_t compl_runs;
  uint32_t tids_running;        // knob: the pause check finds a data TID still running
};
extern interim_wal_tx_mig_state interim_wal_tx_mig;
