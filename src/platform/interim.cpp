// Interim definitions of calls into subsystems not built yet.
#include "platform/interim.h"

#include "os/wlan_data.h"

WLAN_BSS uint32_t interim_rfa_chip_id;

// Stands in for the RF companion chip driver's cached chip-id read.
uint32_t halphy_rfa_config_device_GetChipId(void) { return interim_rfa_chip_id; }

// Stands in for the power-domain recipe of the power-management subsystem (no registers of its own yet).
void whal_css_init_recipe(void) {}
