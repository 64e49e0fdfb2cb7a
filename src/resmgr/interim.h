// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

#include "resmgr/resmgr_api.h"

// What the vdev pause reaches (interim.cpp): the shared timing value.
struct interim_resmgr_ch_state {
  uint32_t shared_time;
};
extern interim_resmgr_ch_state interim_resmgr_ch;
// The channel-load weight of a link (resmgr_link_load_weight).
// What the interim answers for every link (0: the last sample is the average).
extern uint32_t interim_resmgr_load_weight;
