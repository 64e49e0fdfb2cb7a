// Interim definitions of the PHY layer that the receive side of the MAC
// hardware abstraction calls, until the PHY's reset device lands.
#include "halphy/halphy_api.h"
#include "halphy/interim.h"
#include "os/wlan_data.h"

WLAN_BSS uint32_t interim_halphy_phy_restarts[2];

// Stands in for the PHY restart pulse: counted per PHY.
void halphy_reset_device_PulsePhyRestart(halphy_phy_handle* phy) { ++interim_halphy_phy_restarts[phy->phy_id & 1]; }
