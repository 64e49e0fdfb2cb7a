// Interim definitions of the baseband-watchdog status and the RF-control
// bus error handler of the PHY layer.
#include "halphy/interim_fatal.h"

#include <string.h>

#include "os/wlan_data.h"

WLAN_BSS interim_halphy_wdog_state interim_halphy_wdog;

// Stands in for the watchdog status: the words a test set, then cleared.
void halphy_reset_device_GetBBWDogStatus(halphy_phy_handle* phy, uint32_t out[4]) {
  const uint32_t p = phy ? phy->phy_id % HALPHY_MAX_PHYS : 0;
  memcpy(out, interim_halphy_wdog.status[p], sizeof interim_halphy_wdog.status[p]);
  memset(interim_halphy_wdog.status[p], 0, sizeof interim_halphy_wdog.status[p]);
  ++interim_halphy_wdog.reads[p];
}
// Stands in for the RF-control bus error handler: counted by PHY.
void halphy_rfa_ctrl_device_ErrorHandler(uint32_t phy_id) {
  if (phy_id < HALPHY_MAX_PHYS) ++interim_halphy_wdog.rfactrl_errors[phy_id];
}
