// Interim definitions of the MAC hardware abstraction, until it lands.
#include "whal/interim.h"

#include "os/wlan_data.h"
#include "whal/whal_api.h"

WLAN_BSS uint32_t interim_whal_rx_rings_disabled;
WLAN_BSS uint32_t interim_whal_trace_idle_waits;

// Stands in for the receive-ring switch of the MAC (no MAC registers yet).
int whalSetRxRingsEnable(uint32_t, uint32_t enable) {
  if (!enable) ++interim_whal_rx_rings_disabled;
  return 0;
}
// Stands in for the MAC trace idle wait (no MAC trace yet).
int whal_debug_wait_trace_idle(uint32_t) {
  ++interim_whal_trace_idle_waits;
  return 0;
}
// Stands in for the MAC power-state test: every MAC counts as accessible.
uint32_t whal_mac_reg_access_allowed(uint32_t) { return 1; }
// Stands in for the power-domain register recipe (no registers of its own yet).
void whal_css_init_recipe(void) {}
