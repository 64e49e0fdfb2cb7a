// What the calibration database below reads of the PHY layer: a phy's
// current channel and slot, its chain masks, the board data, temperatures
// and the RF chip, registered at attach.
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "halphy/cal/halphy_caldb.h"
#include "rfa/rfa_api.h"

namespace {
void phy_info(const halphy_phy_handle* phy, halphy_caldb_phy_info* out) {
  const uint32_t id = phy->phy_id < HALPHY_MAX_PHYS ? phy->phy_id : 0;
  const halphy_phy_state_t& s = halphy_phy_state[id];
  out->phy_id = id;
  out->fcs_table = s.fcs_table;
  out->phy_mode = s.cur_chan.phy_mode;
  out->freq1 = s.cur_chan.band_center_freq1;
  out->freq2 = s.cur_chan.band_center_freq2;
  out->hw_mode = halphy_phy_list.hw_mode;
}
halphy_phy_handle* handle(uint32_t id) {
  return id < halphy_phy_list.phy_count && id < HALPHY_MAX_PHYS ? &halphy_phy_list.phys[id] : nullptr;
}
const halphy_caldb_ops kOps = {
    phy_info,
    halphy_reset_GetChainMasks,
    [] { return halphy_bdf_GetCalFeatureFlags(0); },
    halphy_bdf_GetCurrentTempInDegC,
    [] { return halphy_bdf_image(); },
    halphy_rfa_config_device_GetChipId,
    handle,
};
}  // namespace

void halphy_caldb_BindOps(void) { halphy_caldb_register_ops(&kOps); }
