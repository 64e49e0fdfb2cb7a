// Interim definitions of the PHY layer's reset steps, chain masks, baseband
// watchdog, spectral scan and ranging reads that the MAC reset and setters
// call, until the PHY layer lands. Each step succeeds and records its call.
#include <string.h>

#include "halphy/halphy_api.h"
#include "halphy/interim.h"
#include "os/wlan_data.h"

WLAN_BSS halphy_phy_state_t halphy_phy_state[HALPHY_MAX_PHYS];
WLAN_BSS interim_halphy_reset_log_t interim_halphy_reset_log;

namespace {
void record(uint32_t code, const halphy_phy_handle* phy, uint32_t a = 0, uint32_t b = 0) {
  interim_halphy_reset_log_t& l = interim_halphy_reset_log;
  if (l.count < INTERIM_HALPHY_RESET_LOG_MAX) l.call[l.count] = {code, phy ? phy->phy_id : 0xffu, a, b};
  ++l.count;
}
halphy_phy_state_t& state(const halphy_phy_handle* phy) { return halphy_phy_state[phy->phy_id & 1]; }
}  // namespace

// Stands in for the reset-parameter preparation: the channel copied, the cause kept.
void halphy_reset_UpdateResetParms(halphy_phy_handle* phy, const void* chan, uint32_t phy_arg, uint32_t flags,
                                   uint32_t* reset_cause) {
  if (chan) memcpy(&state(phy).chan, chan, sizeof(halphy_chan_rec));
  record(INTERIM_HALPHY_UPDATE_RESET_PARMS, phy, phy_arg, flags);
  (void)reset_cause;
}
// Stand in for the PHY's programming steps of the reset: recorded.
void halphy_reset_ProgIniTables(halphy_phy_handle* phy, const halphy_chan_rec*, uint32_t cause) {
  record(INTERIM_HALPHY_PROG_INI_TABLES, phy, cause);
}
void halphy_reset_device_ProgChanFlags(halphy_phy_handle* phy, const halphy_chan_rec*) {
  record(INTERIM_HALPHY_PROG_CHAN_FLAGS, phy);
}
void halphy_reset_ProgChannelSettings(halphy_phy_handle* phy, const halphy_chan_rec*, uint32_t flags, uint32_t cause) {
  record(INTERIM_HALPHY_PROG_CHANNEL_SETTINGS, phy, flags, cause);
}
void halphy_reset_device_SetChannel(halphy_phy_handle* phy, const halphy_chan_rec*, uint32_t cause) {
  record(INTERIM_HALPHY_SET_CHANNEL, phy, cause);
}
void halphy_reset_CalibrateChannel(halphy_phy_handle* phy, uint32_t cause, uint32_t arg) {
  record(INTERIM_HALPHY_CALIBRATE_CHANNEL, phy, cause, arg);
}
void halphy_ani_device_AniReset(halphy_phy_handle* phy, uint32_t flags, const halphy_chan_rec*, uint32_t cause) {
  record(INTERIM_HALPHY_ANI_RESET, phy, flags, cause);
}
// Stands in for the complete PHY reset: recorded, success.
uint32_t halphy_reset_DoReset(halphy_phy_handle* phy, const halphy_chan_rec*, uint32_t tx, uint32_t rx, uint32_t) {
  record(INTERIM_HALPHY_DO_RESET, phy, tx, rx);
  return 1;
}
// Stands in for the effective chain masks: the state's masks, both chains when unset.
void halphy_reset_GetChainMasks(uint32_t phy_id, uint32_t* tx_mask, uint32_t* rx_mask) {
  const halphy_phy_state_t& s = halphy_phy_state[phy_id & 1];
  *tx_mask = s.tx_chainmask ? s.tx_chainmask : 3;
  *rx_mask = s.rx_chainmask ? s.rx_chainmask : 3;
}
// Stand in for the antenna switch and the baseband watchdog: recorded.
void halphy_reset_EnableWlanAntSwitch(halphy_phy_handle* phy) { record(INTERIM_HALPHY_ANT_SWITCH, phy); }
void halphy_reset_device_BBConfigWDog(halphy_phy_handle* phy, uint32_t op, uint32_t value) {
  record(INTERIM_HALPHY_BBWDOG, phy, op, value);
}
// Stands in for the board's channel list: every frequency but the knob's.
uint32_t halphy_bdf_IsChannelSupported(uint32_t mhz, uint32_t) {
  return !interim_halphy_reset_log.unsupported_mhz || mhz != interim_halphy_reset_log.unsupported_mhz;
}
// Stand in for spectral scan: recorded; the parameters read back are zero.
void halphy_spectral_Configure(halphy_phy_handle* phy) { record(INTERIM_HALPHY_SPECTRAL_CONFIGURE, phy); }
void halphy_spectral_Disable(halphy_phy_handle* phy) { record(INTERIM_HALPHY_SPECTRAL_DISABLE, phy); }
void halphy_spectral_Start(halphy_phy_handle* phy) { record(INTERIM_HALPHY_SPECTRAL_START, phy); }
void halphy_spectral_ReadParams(halphy_phy_handle*, uint8_t out[18]) { memset(out, 0, 18); }
// Stand in for the ranging reads: 20 MHz and zero words.
uint32_t halphy_rtt_device_GetRxBw(halphy_phy_handle*) { return 0; }
uint32_t halphy_rtt_device_ReadChannelDumpChunk(halphy_phy_handle*, uint32_t, uint32_t, uint32_t) { return 0; }
