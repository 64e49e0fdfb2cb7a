// Interim definitions of the PHY board data and ranging device the
// cold-boot calibration set-up and the ranging preparation call, until the
// PHY layer lands.
#include "halphy/interim_pstat.h"

#include "halphy/halphy_api.h"
#include "os/wlan_data.h"

WLAN_BSS interim_halphy_pstat_state interim_halphy_pstat;

namespace {
uint32_t phy_index(const halphy_phy_handle* phy) {
  for (uint32_t i = 0; i < HALPHY_MAX_PHYS; ++i)
    if (phy == &halphy_phy_list.phy[i]) return i;
  return 0;
}
}  // namespace

// Stands in for the board's calibration feature flags: the knob.
uint32_t halphy_bdf_GetCalFeatureFlags(void) { return interim_halphy_pstat.cal_feature_flags; }
// Stands in for the board's band table: every band on unless the knob turns it off.
bool halphy_bdf_IsBandEnabledForPhy(uint32_t band, uint32_t phy_id) {
  return band < 8 && !((interim_halphy_pstat.band_disabled[phy_id & 1] >> band) & 1);
}
// Stands in for the board-data context's timing flag: the knob.
bool halphy_bdf_IsCalTimingEnabled(void) { return interim_halphy_pstat.cal_timing != 0; }

// Stand in for the ranging device: recorded per PHY; the capture register
// and the other PHY registers are words of the interim's own.
void halphy_rtt_device_ForceCtrlBit2(halphy_phy_handle* phy) { interim_halphy_pstat.ctrl_bit2_forced[phy_index(phy)] = 1; }
void halphy_rtt_device_RestoreCtrlBit2(halphy_phy_handle* phy) {
  interim_halphy_pstat.ctrl_bit2_forced[phy_index(phy)] = 0;
}
void halphy_rtt_device_PrepareCapture(halphy_phy_handle* phy) { ++interim_halphy_pstat.prepared_captures[phy_index(phy)]; }
void halphy_rtt_device_ConfigStrongestRxChain(halphy_phy_handle* phy, uint32_t fix, uint32_t chain) {
  interim_halphy_pstat.strongest_fix[phy_index(phy)] = fix;
  interim_halphy_pstat.strongest_chain[phy_index(phy)] = chain;
}
uint32_t halphy_rtt_device_RegRead(halphy_phy_handle* phy, uint32_t offset) {
  return offset < INTERIM_HALPHY_RTT_PHY_REGS ? interim_halphy_pstat.regs[phy_index(phy)][offset / 4] : 0;
}
void halphy_rtt_device_RegWrite(halphy_phy_handle* phy, uint32_t offset, uint32_t value) {
  if (offset < INTERIM_HALPHY_RTT_PHY_REGS) interim_halphy_pstat.regs[phy_index(phy)][offset / 4] = value;
}
void halphy_rtt_device_SetCaptureMode(halphy_phy_handle* phy, uint32_t mode) {
  interim_halphy_pstat.capture_mode[phy_index(phy)] = mode;
}
void halphy_rtt_device_RestoreCaptureCfg(halphy_phy_handle* phy, uint32_t saved_bits) {
  constexpr uint32_t kCaptureReg = 0x2280, kBits = 0xc0000000u;
  uint32_t& r = interim_halphy_pstat.regs[phy_index(phy)][kCaptureReg / 4];
  r = (r & ~kBits) | (saved_bits & kBits);
}
void halphy_rtt_device_RearmCapture(halphy_phy_handle* phy) { ++interim_halphy_pstat.rearms[phy_index(phy)]; }
void halphy_rtt_device_ReadChannelDump(halphy_phy_handle* phy, uint32_t* buf, uint32_t len, uint32_t part,
                                       uint32_t offset) {
  for (uint32_t i = 0; i < len; ++i) buf[i] = halphy_rtt_device_ReadChannelDumpChunk(phy, offset + i, part, 0);
}
