// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

// Single-MAC WMAC set-ups of the interim definitions.
extern uint32_t interim_whal_single_mac_setups;

// ---- Stand-in for the WMAC context (interim_whal_reset.cpp).
struct whal_mac_ctx;
// The WMAC context's reset time freeze (entering 1 before a reset, 0 after).
void whal_wmac_reset_time_freeze(whal_mac_ctx* mac, uint32_t entering);

// ---- interim definitions of interim_tracer.cpp ----
// The WMAC state word whal_wmac_get_state answers per MAC (default 1, on).
extern uint32_t interim_tracer_wmac_state[2];
