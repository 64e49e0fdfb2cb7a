// Knobs and counters of this folder's interim definitions for the
// hardware-mode switch and the vdev migration (interim_modesw.cpp); they go
// when the receive path lands.
#pragma once
#include <stdint.h>

struct interim_wal_rx_mig_state {
  uint32_t pcu_stops, pcu_starts;
  uint32_t pcu_stop_fails;      // knob: a stop fails (answers 0)
  uint32_t ring_entries;        // knob: entries the next ring processing finds, one per call
  uint32_t ring_runs;
};
extern interim_wal_rx_mig_state interim_wal_rx_mig;
