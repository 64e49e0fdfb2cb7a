// Interim definitions of the PHY layer, until it lands: each does the least
// its callers rely on and records its call for the tests (interim.h).
#include "halphy/interim.h"

#include <string.h>

#include "halphy/halphy_api.h"
#include "halphy/halphy_tpc.h"
#include "hwio.h"
#include "os/wlan_data.h"
#include "os/whal_reg_write.h"
#include "rfa/rfa_api.h"

// ---- Spectral scan

// Stands in for the spectral parameters read back from the registers: zero.
void halphy_spectral_ReadParams(halphy_phy_handle*, uint8_t out[18]) { memset(out, 0, 18); }

// ---- Transmit power, noise immunity, statistics, chip parameters and notifications

WLAN_BSS interim_halphy_pdevsvc_state interim_halphy_pdevsvc;

namespace {
uint32_t phy_of(const halphy_phy_handle* phy) { return phy ? phy->phy_id % HALPHY_MAX_PHYS : 0; }

}  // namespace

// Stands in for the PHY switch: recorded.
void halphy_phy_device_SetSwitch(halphy_phy_handle* phy, uint32_t on) { interim_halphy_pdevsvc.phy_switch[phy_of(phy)] = on; }
// Stand in for the PHY statistics: the knobs.
uint32_t halphy_phy_device_GetStat(halphy_phy_handle* phy, uint32_t id, uint32_t) {
  return interim_halphy_pdevsvc.stat[phy_of(phy)][id % 32];
}
uint16_t halphy_phy_device_GetStateValue(halphy_phy_handle* phy) { return interim_halphy_pdevsvc.state_value[phy_of(phy)]; }
// ---- Transmit power control as the board-data transmit power reaches it


// ---- Calibration board data

WLAN_BSS interim_halphy_pstat_state interim_halphy_pstat;

// Stands in for the board-data context's timing flag: the knob.
bool halphy_bdf_IsCalTimingEnabled(void) { return interim_halphy_pstat.cal_timing != 0; }

// ---- Factory test

WLAN_BSS interim_halphy_rest_state interim_halphy_rest;

namespace {
void tcmd(uint32_t fn, const halphy_phy_handle* phy, uint32_t code, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  interim_halphy_rest_state& s = interim_halphy_rest;
  ++s.tcmd_calls;
  s.tcmd_fn = fn;
  s.tcmd_phy = phy ? phy->phy_id : 0xff;
  s.tcmd_code = code;
  s.tcmd_args[0] = a;
  s.tcmd_args[1] = b;
  s.tcmd_args[2] = c;
  s.tcmd_args[3] = d;
}
}  // namespace

// Stands in for the PHY's other factory-test operations.
void halphy_tcmd_device_Op(halphy_phy_handle* phy, uint32_t code, uint32_t a, uint32_t b) {
  tcmd(INTERIM_HALPHY_TCMD_OP, phy, code, a, b, 0, 0);
}

