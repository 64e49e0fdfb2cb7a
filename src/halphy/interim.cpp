// Interim definitions of the PHY layer whose bodies no part gives (the pdev
// parameters and statistics name a PHY switch, a PHY statistic getter and
// a 16-bit value of the PHY state, and the PHY's operations list none of
// them): each does the least its callers rely on and records its call for
// the tests (interim.h).
#include "halphy/interim.h"

#include <string.h>

#include "halphy/halphy_api.h"
#include "halphy/halphy_tpc.h"
#include "hwio.h"
#include "os/wlan_data.h"
#include "os/whal_reg_write.h"
#include "rfa/rfa_api.h"

// ---- Transmit power, noise immunity, statistics, chip parameters and notifications

WLAN_BSS interim_halphy_pdevsvc_state interim_halphy_pdevsvc;

namespace {
uint32_t phy_of(const halphy_phy_handle* phy) { return phy ? phy->phy_id % HALPHY_MAX_PHYS : 0; }

}  // namespace

// Stands in for the PHY switch: recorded.
void halphy_phy_device_SetSwitch(halphy_phy_handle* phy, uint32_t on) { interim_halphy_pdevsvc.phy_switch[phy_of(phy)] = on; }
// Stand in for the PHY statistics: the knobs.
uint32_t halphy_phy_device_GetStat(halphy_phy_handle* phy, uint32_t id, uint32_t) {
  return interim_halphy_pdevsvc.stat[phy_of(phy)][id % 32];
}
uint16_t halphy_phy_device_GetStateValue(halphy_phy_handle* phy) { return interim_halphy_pdevsvc.state_value[phy_of(phy)]; }
// ---- Transmit power control as the board-data transmit power reaches it
