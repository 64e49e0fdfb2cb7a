// Interim: the channel-load weight of a resource-manager link, until the
// resource manager lands.
#pragma once
#include <stdint.h>

struct resmgr_link;

// The weight (0 to 10) of the old average in a link's channel-load average.
uint32_t resmgr_link_load_weight(const resmgr_link* link);
// What the interim answers for every link (0: the last sample is the average).
extern uint32_t interim_resmgr_load_weight;
