// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

struct interim_wal_tx_counts {
  uint32_t soc_inits, flow_ctrl_msgs, flush_inits, ba_inits, collectors;
  uint16_t last_desc_count;
};
extern interim_wal_tx_counts interim_wal_tx_calls;
