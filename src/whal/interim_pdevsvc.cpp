// Interim MAC setting of pdev parameter 47, until its register owner lands:
// the value is kept per MAC.
#include "os/wlan_data.h"
#include "whal/whal_main.h"
#include "whal/whal_reset.h"

WLAN_BSS uint32_t interim_whal_pdev_cfg[WHAL_MAX_MACS];

// Stands in for the MAC setting: kept.
void whalSetPdevCfg(whal_mac_ctx* mac, uint32_t v) {
  if (mac) interim_whal_pdev_cfg[mac->mac_id % WHAL_MAX_MACS] = v;
}
WLAN_BSS uint32_t interim_whal_rx_option[WHAL_MAX_MACS];
// Stands in for the receive option: kept.
void whalSetRxOption(whal_mac_ctx* mac, uint32_t on) {
  if (mac) interim_whal_rx_option[mac->mac_id % WHAL_MAX_MACS] = on;
}
