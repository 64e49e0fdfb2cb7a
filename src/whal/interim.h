// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

// Receive-ring disables and MAC trace idle waits of the interim definitions.
extern uint32_t interim_whal_rx_rings_disabled;
extern uint32_t interim_whal_trace_idle_waits;
