// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when rate control lands.
#pragma once
#include <stdint.h>

// What the interim group-cast refresh saw.
struct interim_rate_peer_state {
  uint32_t groupcast_updates;
};
extern interim_rate_peer_state interim_rate_peer;
