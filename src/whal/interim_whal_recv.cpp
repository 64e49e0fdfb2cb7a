// Interim definitions for the receive side of the MAC hardware abstraction:
// the parts of the configuration setters, the reset shadow and the tracer
// it calls, until they land.
#include "os/wlan_data.h"
#include "whal/interim.h"
#include "whal/whal_main.h"

WLAN_BSS interim_whal_recv_counts interim_whal_recv;
WLAN_BSS uint32_t interim_whal_dyn_bw[WHAL_MAX_MACS];
WLAN_BSS uint32_t interim_whal_mode_select[WHAL_MAX_MACS];

// Stand in for the PHY-error counter arm and disarm (no counters yet): counted.
void whalArmPhyErrCounters(whal_mac_ctx* mac, uint32_t) { ++interim_whal_recv.arm[mac->mac_id & 1]; }
void whalDisarmPhyErrCounters(whal_mac_ctx* mac) { ++interim_whal_recv.disarm[mac->mac_id & 1]; }
// Stands in for the tracer's software event (no tracer yet): recorded.
void whal_tracer_log_sw_event(whal_mac_ctx* mac, uint32_t event, uint32_t stop, uint32_t assert_after) {
  const uint32_t m = mac->mac_id & 1;
  ++interim_whal_recv.sw_event[m];
  interim_whal_recv.last_sw_event[m] = event << 8 | (stop & 0xf) << 4 | (assert_after & 0xf);
}
// Stand in for the reset shadow's dyn_bw and mode_select fields.
uint32_t* interim_whal_reset_shadow_dyn_bw(whal_mac_ctx* mac) { return &interim_whal_dyn_bw[mac->mac_id & 1]; }
uint32_t* interim_whal_reset_shadow_mode_select(whal_mac_ctx* mac) { return &interim_whal_mode_select[mac->mac_id & 1]; }
