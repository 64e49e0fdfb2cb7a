// Interim definitions of the PHY layer's transmit-power services that the
// MAC's transmit power table uses, until the PHY layer lands.
#include "halphy/halphy_api.h"
#include "halphy/interim.h"
#include "os/wlan_data.h"

WLAN_BSS interim_halphy_tpc_knobs interim_halphy_tpc;

namespace {
constexpr int32_t kDefaultRatePower = 20;
}

// Stands in for the board data's rate power: the knob's answer, else 20.
int32_t halphy_bdf_GetRateTPC(halphy_phy_handle*, const void*, uint32_t rix, uint32_t flags, uint32_t tpc_class) {
  return interim_halphy_tpc.rate_tpc ? interim_halphy_tpc.rate_tpc(rix, flags, tpc_class) : kDefaultRatePower;
}
// Stands in for board-data operation 58: present only when a test says so.
bool halphy_bdf_op_chain_delta(int8_t* out, uint32_t) {
  if (!interim_halphy_tpc.chain_delta_present) return false;
  *out = interim_halphy_tpc.chain_delta;
  return true;
}
// Stands in for the band power limit: recorded per PHY.
void halphy_SetBandTxPowerLimit(halphy_phy_handle* phy, uint32_t limit) {
  ++interim_halphy_tpc.band_limit_calls;
  if (phy) interim_halphy_tpc.band_limit[phy->phy_id & 1] = limit;
}
// Stands in for PHY device operation 23: absent.
bool halphy_dev_rate_power_hook(halphy_phy_handle*, int32_t, uint32_t, uint8_t*) { return false; }
