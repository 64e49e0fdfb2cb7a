// Interim definitions of the PHY's spectral switches, link-channel list and
// factory-test record, until the PHY device layer lands.
#include "halphy/interim_spectral.h"

#include "halphy/halphy_api.h"
#include "os/wlan_data.h"

WLAN_BSS interim_halphy_spectral_state interim_halphy_spectral;
WLAN_BSS halphy_tcmd_rec halphy_tcmd_recs[HALPHY_MAX_PHYS];

// Stand in for the spectral device: counted, the control register is the knob.
void halphy_spectral_Reset(halphy_phy_handle*) { ++interim_halphy_spectral.resets; }
uint32_t halphy_spectral_ReadCtrl(halphy_phy_handle*) { return interim_halphy_spectral.ctrl; }
void halphy_spectral_device_SetEnable(halphy_phy_handle*, uint32_t value) {
  ++interim_halphy_spectral.set_enables;
  interim_halphy_spectral.last_enable = value;
}
// Stands in for the link-channel list: the last update kept.
void halphy_UpdateLinkChannel(halphy_phy_handle*, uint32_t channel, uint32_t add) {
  ++interim_halphy_spectral.link_updates;
  interim_halphy_spectral.last_link_chan = channel;
  interim_halphy_spectral.last_link_add = add;
}
