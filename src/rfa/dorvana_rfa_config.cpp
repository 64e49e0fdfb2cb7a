// RF chip configuration operations of chip 0x4007: its own identity readers
// (the default registers, own caches), top-control bit 15, the single
// chain's control bit and temperature sensor, and its table.
#include "os/wlan_data.h"
#include "rfa/rfa_internal.h"
#include "rfa/rfa_reg.h"

namespace {
enum : uint32_t {
  REG_RF_TOP_CTRL = 0x294000,
  TOP_CTRL_KEEP = 0x7FFD,
  TOP_CTRL_BIT15_SHIFT = 15,
  REG_TOP_CFG = 0x2940D0,
  TOP_CFG_BIT29 = 1u << 29,
  REG_CHAIN0_SYNTH = 0x2A0000,
};
WLAN_DATA uint32_t chip_id_cache = RFA_NOT_READ;
WLAN_DATA uint32_t chip_rev_cache = RFA_NOT_READ;
WLAN_DATA uint32_t temp_cache[2] = {0xFF, 0xFF};
const rfa_temp_sensors kTemp = {{0x2A001C, 0}, {0x2A0020, 0}, temp_cache};

uint32_t ret0(void) { return 0; }
uint32_t noop_chan(const halphy_channel*, uint32_t, uint32_t) { return 0; }
uint32_t noop_arg(uint32_t v) { return v; }
void noop(void) {}
uint32_t xo_settle(void) { return pember_rfa_config_device_GetXOSettleTime(RFA_XO_VARIANT_DORVANA); }

void dorvana_rfa_config_device_SetTopCtrlBit15(uint32_t on) {
  rfa_reg_rmw(REG_RF_TOP_CTRL, TOP_CTRL_KEEP, (on & 1) << TOP_CTRL_BIT15_SHIFT);
  if (on & 1) rfa_reg_rmw(REG_TOP_CFG, ~TOP_CFG_BIT29, 0);
}
uint32_t dorvana_rfa_config_device_SetChainCtrlBit(uint32_t chain_mask, uint32_t value) {
  if (chain_mask & 1) rfa_reg_write(REG_CHAIN0_SYNTH, value & 1);
  return chain_mask;
}
uint32_t dorvana_rfa_config_device_ReadTempSensorCodeFromRF(uint32_t chain_mask, uint32_t chain) {
  return rfa_temp_read(kTemp, chain_mask, chain);
}
}  // namespace

uint32_t dorvana_rfa_config_device_GetChipId(void) {
  if (chip_id_cache == RFA_NOT_READ) chip_id_cache = rfa_reg_read(RFA_REG_CHIP_ID) & RFA_ID_MASK;
  return chip_id_cache;
}
uint32_t dorvana_rfa_config_device_GetChipRev(void) {
  if (chip_rev_cache == RFA_NOT_READ) chip_rev_cache = rfa_reg_read(RFA_REG_CHIP_REV) & RFA_ID_MASK;
  return chip_rev_cache;
}

// Slot 0 is built with the channel set-up; 12, 13 and 15 are empty on this chip.
const rf_chip_config_ops rf_chip_config_ops_4007 = {
    nullptr,
    dorvana_rfa_config_device_GetChipId,
    dorvana_rfa_config_device_GetChipRev,
    ret0,
    halphy_rfa_config_device_Get5GSubband,
    dorvana_rfa_config_device_SetTopCtrlBit15,
    noop_chan,
    xo_settle,
    noop_arg,
    noop,
    dorvana_rfa_config_device_SetChainCtrlBit,
    dorvana_rfa_config_device_ApplyEfuseTrims,
    nullptr,
    nullptr,
    dorvana_rfa_config_device_ReadTempSensorCodeFromRF,
    nullptr,
};
