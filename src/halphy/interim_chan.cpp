// Interim definitions of the PHY steps that the channel change's chain
// re-programming uses and of three board-data operations, until the PHY
// layer lands: the steps are counted, the operations absent unless a test
// makes them present.
#include "halphy/halphy_api.h"
#include "halphy/interim_chan.h"
#include "os/wlan_data.h"

WLAN_BSS interim_halphy_chan_state interim_halphy_chan;

// Stand in for the PHY activation, the RF tuning and the receive set-up: counted.
void halphy_reset_device_SetPhyActive(uint32_t, uint32_t on) {
  ++interim_halphy_chan.phy_active_writes;
  interim_halphy_chan.phy_active = on;
}
void halphy_rfa_SetChannel(const halphy_chan_rec*, uint32_t, uint32_t, uint32_t) { ++interim_halphy_chan.rfa_tunes; }
// Stands in for the chain capability: two chains.
uint32_t halphy_reset_GetTxChainMaskCap(halphy_phy_handle*) { return 3; }
// Stands in for the primary index: the primary's 20-MHz position below
// centre 1, counted from the lowest 20-MHz channel of the phy mode's width.
uint32_t halphy_reset_GetPrimaryChanIdx(const halphy_chan_rec* c) {
  const uint32_t width = c->phy_mode < 32 && (0x12c0u >> c->phy_mode & 1) ? 40 : c->phy_mode < 32 && (0xe400u >> c->phy_mode & 1) ? 80 : 20;
  const int32_t low = (int32_t)c->band_center_freq1 - (int32_t)width / 2 + 10;
  const int32_t idx = ((int32_t)c->mhz - low) / 20;
  return idx < 0 ? 0 : idx > 7 ? 7 : (uint32_t)idx;
}
void halphy_reset_device_ProgChainRxCfg(halphy_phy_handle*, uint32_t, uint32_t) { ++interim_halphy_chan.rx_cfgs; }
void halphy_reset_device_ProgramNfCcaThreshold(halphy_phy_handle*) { ++interim_halphy_chan.cca_programs; }
// Stand in for board-data operations 63, 59 and 45: absent unless the knob.
bool halphy_bdf_op_band_flag(uint32_t is_2g, uint8_t* out) {
  if (!interim_halphy_chan.bdf_ops_present) return false;
  *out = is_2g ? interim_halphy_chan.band_flag_2g : interim_halphy_chan.band_flag_5g;
  return true;
}
bool halphy_bdf_op_chain_value(halphy_phy_handle*, uint8_t* out) {
  if (!interim_halphy_chan.bdf_ops_present) return false;
  *out = interim_halphy_chan.chain_value;
  return true;
}
bool halphy_bdf_op_chan_apply(const halphy_chan_rec*, uint32_t, halphy_phy_handle*) {
  if (!interim_halphy_chan.bdf_ops_present) return false;
  ++interim_halphy_chan.chan_applies;
  return true;
}
