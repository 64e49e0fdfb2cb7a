// Interim definition of the RF chip's reset operation.
#include "os/wlan_data.h"
#include "rfa/interim_fatal.h"
#include "rfa/rfa_api.h"

WLAN_BSS uint32_t interim_rfa_chip_resets;

// Stands in for configuration operation 15: present, counted.
bool halphy_rfa_config_chip_reset(void) {
  ++interim_rfa_chip_resets;
  return true;
}
