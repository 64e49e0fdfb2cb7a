// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

struct interim_data_rx_ba_state {
  uint32_t rx_teardowns;     // wal_ba_rx_teardown calls
  uint32_t last_tid;
};
extern interim_data_rx_ba_state interim_data_rx_ba;
