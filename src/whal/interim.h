// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

// Receive-ring disables and MAC trace idle waits of the interim definitions.
extern uint32_t interim_whal_rx_rings_disabled;
extern uint32_t interim_whal_trace_idle_waits;
// MAC resets and single-MAC WMAC set-ups of the interim definitions, and
// the beacon-statistics entries they were given (per MAC and index).
extern uint32_t interim_whal_resets;
extern uint32_t interim_whal_single_mac_setups;
struct interim_whal_bcn_entry {
  uint32_t a, b;
};
extern interim_whal_bcn_entry interim_whal_bcn_stats[2][8];
// The address-search words the key cache was given, per MAC.
extern uint32_t interim_whal_search_words[2][2];
