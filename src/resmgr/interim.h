// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

struct interim_resmgr_state {
  int32_t dbs_result;             // what the hardware-mode switch answers (knob)
  uint32_t dbs_index, dbs_calls;
  uint32_t mac_config[2];
  uint32_t home_channels[2];      // knob, per MAC
  uint32_t dyn_sch_off[2];        // per MAC: bit n set while requester n switched it off (requesters below 64)
  uint64_t dyn_sch_bits[2];
  uint32_t chmgr_types[16];       // registered requestor types, in order (0 free)
  uint32_t chmgr_submits, chmgr_reevals;
  uint8_t chmgr_last[64];         // the last submitted block
  uint32_t chmgr_last_bytes;
};
extern interim_resmgr_state interim_resmgr_pdev;
