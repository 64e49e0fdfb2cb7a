// Interim definitions of the PHY's factory-test and PA-predistortion
// operations the lower MAC's pdev helpers call, until the PHY device layer
// lands: each records its call.
#include "halphy/halphy_api.h"
#include "halphy/interim_rest.h"
#include "os/wlan_data.h"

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

// Stands in for the PHY's transmit generator set-up.
void halphy_tcmd_device_ConfigTxGen(halphy_phy_handle* phy, uint16_t value, uint8_t b, uint8_t c) {
  tcmd(INTERIM_HALPHY_TCMD_TXGEN, phy, 0, value, b, c, 0);
}
// Stands in for the PHY's factory-test configuration.
void halphy_tcmd_device_ConfigTest(halphy_phy_handle* phy, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  tcmd(INTERIM_HALPHY_TCMD_TEST, phy, 8, a, b, c, d);
}
// Stands in for the state-machine recorder's factory-test control.
void halphy_smrecorder_device_TcmdCtrl(halphy_phy_handle* phy, uint32_t value) {
  tcmd(INTERIM_HALPHY_TCMD_SMREC, phy, 5, value, 0, 0, 0);
}
// Stands in for the PHY's other factory-test operations.
void halphy_tcmd_device_Op(halphy_phy_handle* phy, uint32_t code, uint32_t a, uint32_t b) {
  tcmd(INTERIM_HALPHY_TCMD_OP, phy, code, a, b, 0, 0);
}
// Stands in for the PA-predistortion switch-off.
void halphy_paprd_device_DisablePaprd(halphy_phy_handle* phy) {
  ++interim_halphy_rest.paprd_disables;
  interim_halphy_rest.paprd_disable_phy = phy ? phy->phy_id : 0xff;
  interim_halphy_rest.paprd_disable_seq = ++interim_halphy_rest.seq;
}
// Stands in for the PA-predistortion band parameter.
void halphy_paprd_SetBandParam(uint32_t phy_index, uint32_t band, uint32_t value) {
  ++interim_halphy_rest.band_param_calls;
  interim_halphy_rest.band_param[0] = phy_index;
  interim_halphy_rest.band_param[1] = band;
  interim_halphy_rest.band_param[2] = value;
  interim_halphy_rest.band_param_seq = ++interim_halphy_rest.seq;
}
