// Interim definitions of the RF companion chip drivers, until they land.
#include "rfa/interim.h"

#include "os/wlan_data.h"
#include "rfa/rfa_api.h"

WLAN_BSS uint32_t interim_rfa_chip_id;

// Stands in for the RF companion chip driver's cached chip-id read.
uint32_t halphy_rfa_config_device_GetChipId(void) { return interim_rfa_chip_id; }

// Stands in for the RF chip driver's chip information: the cached chip id, variant and revision 0.
void halphy_rfa_GetChipInfo(uint32_t* variant, uint32_t* chip_id, uint32_t* revision) {
  if (variant) *variant = 0;
  if (chip_id) *chip_id = halphy_rfa_config_device_GetChipId();
  if (revision) *revision = 0;
}
