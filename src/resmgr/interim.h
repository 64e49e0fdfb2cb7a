// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

struct interim_resmgr_state {
  int32_t dbs_result;             // what the hardware-mode switch answers (knob)
  uint32_t dbs_index, dbs_calls;
  uint32_t mac_config[2];
  uint32_t chmgr_types[16];       // registered requestor types, in order (0 free)
  uint32_t chmgr_submits, chmgr_reevals;
  uint8_t chmgr_last[64];         // the last submitted block
  uint32_t chmgr_last_bytes;
};
extern interim_resmgr_state interim_resmgr_pdev;
#include "resmgr/resmgr_api.h"

// The interim channel manager: its switches and aborts, what the last
// switch asked, and knobs that hold a switch (channel_mgr_abort then ends
// it failed) or fail it.
struct interim_resmgr_chan_mgr_state {
  uint32_t switches, aborts;
  uint32_t last_target, last_sec_chan, last_budget;
  uint8_t hold, fail;
  void (*held_fn)(void*, uint32_t, int32_t);
  void* held_arg;
};
extern interim_resmgr_chan_mgr_state interim_resmgr_chan_mgr;

// What the vdev pause reaches (interim.cpp): the shared timing value.
struct interim_resmgr_ch_state {
  uint32_t shared_time;
};
extern interim_resmgr_ch_state interim_resmgr_ch;
// Knobs of the concurrency manager's policy and what the hardware-mode
// requesters hold.
struct interim_resmgr_sched_knobs {
  uint32_t lowfreq_policy[2];
  uint32_t hw_mode_requestors;
};
extern interim_resmgr_sched_knobs interim_resmgr_sched;

// The channel-load weight of a link (resmgr_link_load_weight).
// What the interim answers for every link (0: the last sample is the average).
extern uint32_t interim_resmgr_load_weight;

// What the interim dual-band manager answers for resmgr_dbsmgr_band_to_mac, by band
// (knob; 0 when unset).
extern uint32_t interim_resmgr_band_to_mac[2];
