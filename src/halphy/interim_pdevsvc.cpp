// Interim PHY definitions the pdev parameters, statistics and helpers call,
// until the PHY layer lands: each setting is recorded per PHY.
#include <string.h>

#include "halphy/halphy_api.h"
#include "halphy/interim_pdevsvc.h"
#include "os/wlan_data.h"

WLAN_BSS interim_halphy_pdevsvc_state interim_halphy_pdevsvc;
WLAN_BSS interim_halphy_notify_target interim_halphy_notify[HALPHY_MAX_PHYS];

namespace {
uint32_t phy_of(const halphy_phy_handle* phy) { return phy ? phy->phy_id % HALPHY_MAX_PHYS : 0; }

// The chip's hardware modes: mode 0 one MAC on both bands with two chains,
// mode 1 (DBS) MAC 0 on 5 GHz and MAC 1 on 2.4 GHz with one chain each;
// modes 2 and 3 absent. Table words by the 52-byte sub-entry's layout.
struct chip_mac {
  uint32_t w0, w1, w2, w3, w4, w5, w6;
  uint16_t mask_a, mask_b;   // u16 14 and 15
  uint32_t w8, w9, w10, w11, w12;
};
static_assert(sizeof(chip_mac) == HALPHY_CHIP_PARAM_MAC_BYTES, "a MAC sub-entry is 52 bytes");
constexpr chip_mac chip_mac_entry(uint32_t bands, uint16_t mask) {
  // LDPC, STBC 1 both ways, SU beamformer and beamformee with HT flag 1,
  // chain masks 2.4 GHz (word 6) and 5 GHz (u16 14, 15), the bands, 80 MHz,
  // HT and VHT, 1 sounding dimension.
  const uint16_t m2 = (bands & 2) ? mask : 0, m5 = (bands & 1) ? mask : 0;
  return chip_mac{1, 0, 1, 1, 0x3, 0, (uint32_t)m2 | (uint32_t)m2 << 16, m5, m5, bands, 2, 0x1f, 0, 0};
}
struct chip_mode {
  uint32_t mode;
  uint8_t mac_count;
  uint8_t pad[3];
  chip_mac mac[2];
};
static_assert(sizeof(chip_mode) == HALPHY_CHIP_PARAM_MODE_BYTES, "a mode entry is 112 bytes");
struct chip_table {
  uint32_t hdr[2];
  chip_mode mode[HALPHY_CHIP_PARAM_MODES];
};
static_assert(sizeof(chip_table) == HALPHY_CHIP_PARAM_BYTES, "the chip parameter table");
constexpr chip_table kChipTable = [] {
  chip_table t{};
  t.hdr[1] = 1;
  for (uint32_t m = 0; m < HALPHY_CHIP_PARAM_MODES; ++m) t.mode[m].mode = m;
  t.mode[0].mac_count = 1;
  t.mode[0].mac[0] = chip_mac_entry(0x3, 0x3);
  t.mode[1].mac_count = 2;
  t.mode[1].mac[0] = chip_mac_entry(0x1, 0x1);
  t.mode[1].mac[1] = chip_mac_entry(0x2, 0x1);
  return t;
}();
}  // namespace

// Stand in for the transmit power settings: recorded.
void halphy_SetTxPowerCfg(halphy_phy_handle* phy, uint32_t cfg) {
  interim_halphy_pdevsvc.tx_power_cfg[phy_of(phy)] = cfg;
  ++interim_halphy_pdevsvc.tx_power_cfg_calls[phy_of(phy)];
}
void halphy_SetTxPowerLimit(halphy_phy_handle* phy, uint32_t limit) {
  interim_halphy_pdevsvc.tx_power_limit[phy_of(phy)] = limit;
}
// Stand in for the noise-immunity settings: recorded.
void halphy_ani_device_Control(halphy_phy_handle* phy, uint32_t cmd) {
  interim_halphy_pdevsvc.ani_control[phy_of(phy)] = cmd;
}
void halphy_ani_device_SetImmunityLevel(halphy_phy_handle* phy, uint32_t level) {
  interim_halphy_pdevsvc.ani_level[phy_of(phy)] = level;
}
void halphy_ani_device_SetNoiseImmunity(halphy_phy_handle* phy, uint32_t which, uint32_t value) {
  interim_halphy_pdevsvc.noise_immunity[phy_of(phy)][which & 1] = value;
}
// Stands in for the antenna-gain override: recorded by band.
void halphy_bdf_SetBandPowerOffset(uint32_t value, uint32_t band) {
  interim_halphy_pdevsvc.band_power_offset[band ? 1 : 0] = value;
  ++interim_halphy_pdevsvc.band_power_offset_calls;
}
// Stands in for the PHY switch: recorded.
void halphy_phy_device_SetSwitch(halphy_phy_handle* phy, uint32_t on) { interim_halphy_pdevsvc.phy_switch[phy_of(phy)] = on; }
// Stand in for the PHY statistics: the knobs.
uint32_t halphy_phy_device_GetStat(halphy_phy_handle* phy, uint32_t id, uint32_t) {
  return interim_halphy_pdevsvc.stat[phy_of(phy)][id % 32];
}
uint16_t halphy_phy_device_GetStateValue(halphy_phy_handle* phy) { return interim_halphy_pdevsvc.state_value[phy_of(phy)]; }
// Stand in for the PHY operation table: both slots empty.
halphy_op31_fn halphy_op_slot31(void) { return nullptr; }
halphy_op34_fn halphy_op_slot34(void) { return nullptr; }
// Stands in for the chip parameter table: the two-mode table above (a knob
// may change the MAC counts).
const uint8_t* halphy_reset_GetChipParamTable(void) {
  static_assert(sizeof kChipTable == HALPHY_CHIP_PARAM_BYTES);
  WLAN_BSS static chip_table t;
  t = kChipTable;
  for (uint32_t m = 0; m < HALPHY_CHIP_PARAM_MODES; ++m)
    if (interim_halphy_pdevsvc.chip_table_mac_count[m]) t.mode[m].mac_count = interim_halphy_pdevsvc.chip_table_mac_count[m];
  return reinterpret_cast<const uint8_t*>(&t);
}
// Stands in for the RSSI conversion: the RSSI above a -95 dBm floor; mode
// 255 (no calibration) answers 255.
int32_t halphy_bdf_RssiToDbm(halphy_phy_handle*, int32_t rssi, uint32_t, uint32_t, uint32_t mode) {
  return mode == 255 ? 255 : rssi - 95;
}
// Stands in for the board data's feature bytes: the knob (none set by default).
void halphy_bdf_GetFeatureFlagBytes(uint8_t out[2]) {
  out[0] = interim_halphy_pdevsvc.feature_bytes[0];
  out[1] = interim_halphy_pdevsvc.feature_bytes[1];
}
uint8_t halphy_phy_state_flags(uint32_t phy_id) { return interim_halphy_pdevsvc.state_flags[phy_id % HALPHY_MAX_PHYS]; }
// Stand in for the PHY's notification target.
void halphy_set_notify_target(uint32_t phy_id, void* ctx, halphy_notify_fn fn) {
  interim_halphy_notify[phy_id % HALPHY_MAX_PHYS] = {ctx, fn};
}
void halphy_notify(uint32_t phy_id, uint32_t arg, uint32_t value) {
  const interim_halphy_notify_target& t = interim_halphy_notify[phy_id % HALPHY_MAX_PHYS];
  if (t.fn) t.fn(t.ctx, arg, value);
}
