// The PHY layer's services to the MAC side that hold no sequence of their
// own: the two 8-byte PHY-layer defaults the MAC's initialisation sets, the
// PHY operation table with its two optional slots, and the per-phy flag byte.
#include <string.h>

#include "halphy/halphy_api.h"
#include "os/wlan_data.h"

WLAN_BSS uint8_t halphy_cfg_defaults[HALPHY_CFG_DEFAULTS][HALPHY_CFG_DEFAULT_BYTES];

// Nothing of this build fills slots 31 and 34: both stay empty.
const halphy_phy_ops_t halphy_phy_ops = {};

void halphy_cfg_defaults_set(uint64_t value) {
  static_assert(sizeof value == HALPHY_CFG_DEFAULT_BYTES, "one 8-byte value per default");
  for (uint8_t* d : halphy_cfg_defaults) memcpy(d, &value, sizeof value);
}

halphy_op31_fn halphy_op_slot31(void) { return halphy_phy_ops.op31; }
halphy_op34_fn halphy_op_slot34(void) { return halphy_phy_ops.op34; }

uint8_t halphy_phy_state_flags(uint32_t phy_id) {
  return phy_id < HALPHY_MAX_PHYS ? halphy_phy_state[phy_id].flags : (uint8_t)0;
}
