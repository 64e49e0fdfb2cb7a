// Interim definition of the PHY's hardware-mode setter, until the PHY's
// mode handling lands.
#include "halphy/interim_modesw.h"

#include "halphy/halphy_api.h"
#include "os/wlan_data.h"

WLAN_BSS uint32_t interim_halphy_set_hw_modes;

// Stands in for the PHY's hardware mode: stored in the PHY list, counted.
void halphy_SetHwMode(uint32_t mode) {
  ++interim_halphy_set_hw_modes;
  halphy_phy_list.hw_mode = mode;
}
