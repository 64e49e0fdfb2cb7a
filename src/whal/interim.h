// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

// MAC trace idle waits of the interim definitions.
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

// ---- interim definitions of interim_whal_recv.cpp ----
struct whal_mac_ctx;
// The PHY-error counters of the MAC configuration setters: counted per MAC.
void whalArmPhyErrCounters(whal_mac_ctx* mac, uint32_t restore);
void whalDisarmPhyErrCounters(whal_mac_ctx* mac);
struct interim_whal_recv_counts {
  uint32_t arm[2], disarm[2];
  uint32_t sw_event[2];       // tracer software events
  uint32_t last_sw_event[2];  // (event << 8) | (stop << 4) | assert of the last one
};
extern interim_whal_recv_counts interim_whal_recv;
// The hardware tracer's software event (mac, event, stop, assert): recorded.
void whal_tracer_log_sw_event(whal_mac_ctx* mac, uint32_t event, uint32_t stop, uint32_t assert_after);
// The dyn_bw and mode_select words of the MAC reset's whal_reset_shadow of
// MAC `mac`, kept here until the reset shadow lands.
uint32_t* interim_whal_reset_shadow_dyn_bw(whal_mac_ctx* mac);
uint32_t* interim_whal_reset_shadow_mode_select(whal_mac_ctx* mac);
// ---- used by the transmit side (whal_hwsch, whal_xmit) until their owners land ----
struct whal_mac_ctx;
// The MAC's 64-bit global counter (beacon and TSF registers).
uint64_t whalGetGlobalCount(whal_mac_ctx* mac);
// The reset shadow's eight `ifs` values of the MAC (slot count - 1, SIFS,
// SIFS + slot, SIFS + 2 slots, acknowledge time-out, slot time, band timing
// word, rate shift).
const uint32_t* whal_reset_get_ifs(const whal_mac_ctx* mac);
// Knobs of these interim definitions: the ifs values.
extern uint32_t interim_whal_xmit_ifs[2][8];
