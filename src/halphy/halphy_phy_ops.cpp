// The PHY layer's services to the MAC side that hold no sequence of their
// own: the two 8-byte PHY-layer defaults the MAC's initialisation sets, the
// PHY operation table with its two optional slots, the per-phy flag byte,
// and the PHY switch, statistics and state value of the pdev parameters.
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

namespace {
halphy_phy_state_t* state_of(const halphy_phy_handle* phy) {
  return phy && phy->phy_id < HALPHY_MAX_PHYS ? &halphy_phy_state[phy->phy_id] : nullptr;
}
}  // namespace

void halphy_phy_device_SetSwitch(halphy_phy_handle* phy, uint32_t on) {
  if (halphy_phy_state_t* s = state_of(phy)) s->phy_switch = on ? 1 : 0;
}
uint32_t halphy_phy_device_GetStat(halphy_phy_handle* phy, uint32_t id, uint32_t) {
  const halphy_phy_state_t* s = state_of(phy);
  return s && id < HALPHY_STAT_IDS ? s->stats[id] : 0;
}
uint16_t halphy_phy_device_GetStateValue(halphy_phy_handle* phy) {
  const halphy_phy_state_t* s = state_of(phy);
  return s ? s->state_value : (uint16_t)0;
}
