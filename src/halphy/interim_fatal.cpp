// Interim definitions of the RF-control bus error handler of the PHY layer
// and the state of the baseband-watchdog status (interim.cpp).
#include "halphy/interim_fatal.h"

#include <string.h>

#include "os/wlan_data.h"

WLAN_BSS interim_halphy_wdog_state interim_halphy_wdog;

// Stands in for the RF-control bus error handler: counted by PHY.
void halphy_rfa_ctrl_device_ErrorHandler(uint32_t phy_id) {
  if (phy_id < HALPHY_MAX_PHYS) ++interim_halphy_wdog.rfactrl_errors[phy_id];
}
