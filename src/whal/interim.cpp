// Interim definitions of two MAC settings of the pdev parameters. No test
// reads them, so this folder has no interim.h.
//
// The two MAC settings are named by the pdev parameters with
// what the caller relies on; no part gives their registers.
#include "os/wlan_data.h"
#include "whal/whal_api.h"
#include "whal/whal_main.h"
#include "whal/whal_modules.h"
#include "whal/whal_reset.h"

// ---- MAC settings of the pdev parameters

WLAN_BSS uint32_t interim_whal_pdev_cfg[WHAL_MAX_MACS];
WLAN_BSS uint32_t interim_whal_rx_option[WHAL_MAX_MACS];

// Stands in for the MAC setting of pdev parameter 47: kept per MAC.
void whalSetPdevCfg(whal_mac_ctx* mac, uint32_t v) {
  if (mac) interim_whal_pdev_cfg[mac->mac_id % WHAL_MAX_MACS] = v;
}
// Stands in for the receive option: kept per MAC.
void whalSetRxOption(whal_mac_ctx* mac, uint32_t on) {
  if (mac) interim_whal_rx_option[mac->mac_id % WHAL_MAX_MACS] = on;
}
