// Interim definition of the RF chip's chain operation, until the RF chip
// drivers land.
#include "os/wlan_data.h"
#include "rfa/rfa_api.h"

WLAN_BSS uint32_t interim_rfa_chain_ops;

// Stands in for configuration operation 10: present, counted.
bool halphy_rfa_config_chain_op(uint32_t, uint32_t) {
  ++interim_rfa_chain_ops;
  return true;
}
