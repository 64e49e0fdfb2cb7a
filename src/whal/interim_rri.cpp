// Interim definitions of the WMAC power control that the retention lists use.
#include "whal/whal_main.h"
#include "whal/whal_mac_rri.h"
#include "whal/whal_reg.h"

// Stands in for the WMAC power control of the power management.
void whal_wmac_set_power_ctrl(whal_mac_ctx* mac, uint32_t op) {
  const uint32_t r = wlan_hwio_base + mac->mac_regs + WHAL_RRI_ENABLE;
  if (op == 0) whal_wr(r, 1);
  else if (op == 1) whal_wr(r, (whal_rd(r) & 3) | 2);
  else if (op == 2) whal_wr(r, whal_rd(r) & 1);
}
