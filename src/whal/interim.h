// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

// MAC trace idle waits of the interim definitions.
extern uint32_t interim_whal_trace_idle_waits;
// Single-MAC WMAC set-ups of the interim definitions.
extern uint32_t interim_whal_single_mac_setups;

// ---- interim definitions of interim_whal_recv.cpp ----
struct whal_mac_ctx;
struct interim_whal_recv_counts {
  uint32_t sw_event[2];       // tracer software events
  uint32_t last_sw_event[2];  // (event << 8) | (stop << 4) | assert of the last one
};
extern interim_whal_recv_counts interim_whal_recv;
// The hardware tracer's software event (mac, event, stop, assert): recorded.
void whal_tracer_log_sw_event(whal_mac_ctx* mac, uint32_t event, uint32_t stop, uint32_t assert_after);
