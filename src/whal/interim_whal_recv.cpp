// Interim definitions for the receive side of the MAC hardware abstraction:
// the tracer it calls, until it lands.
#include "os/wlan_data.h"
#include "whal/interim.h"
#include "whal/whal_main.h"

WLAN_BSS interim_whal_recv_counts interim_whal_recv;

// Stands in for the tracer's software event (no tracer yet): recorded.
void whal_tracer_log_sw_event(whal_mac_ctx* mac, uint32_t event, uint32_t stop, uint32_t assert_after) {
  const uint32_t m = mac->mac_id & 1;
  ++interim_whal_recv.sw_event[m];
  interim_whal_recv.last_sw_event[m] = event << 8 | (stop & 0xf) << 4 | (assert_after & 0xf);
}
