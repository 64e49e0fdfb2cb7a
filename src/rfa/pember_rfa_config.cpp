// RF chip configuration operations of chip 0x4019: its identity readers
// (own registers, full 32-bit words), top-control bit 15 on its own
// register, the single chain's control bit and temperature sensor, its
// request pulse, and its table.
#include "os/wlan_data.h"
#include "rfa/rfa_internal.h"
#include "rfa/rfa_reg.h"

namespace {
enum : uint32_t {
  REG_TOP_CTRL = 0x294040,
  TOP_CTRL_KEEP = 0x7783F,
  TOP_CTRL_BIT15_SHIFT = 15,
  REG_CHAIN0_CTRL = 0x2A0004,
  REG_PULSE = 0x294024,
  REG_PULSE_KEY = 0x294020,
  PULSE_KEEP = ~0x300u,
  PULSE_REQUEST = 0x200,
  PULSE_ACK_BIT = 9,
};
WLAN_DATA uint32_t chip_id_cache = RFA_NOT_READ;
WLAN_DATA uint32_t chip_rev_cache = RFA_NOT_READ;
WLAN_DATA uint32_t temp_cache[2] = {0xFF, 0xFF};
const rfa_temp_sensors kTemp = {{0x2A0884, 0}, {0x2A0888, 0}, temp_cache};

uint32_t ret0(void) { return 0; }
uint32_t noop_chan(const halphy_channel*, uint32_t, uint32_t) { return 0; }
uint32_t noop_arg(uint32_t v) { return v; }
void noop(void) {}
void noop_chan4(const halphy_channel*, uint32_t, uint32_t, uint32_t) {}
uint32_t xo_settle(void) { return pember_rfa_config_device_GetXOSettleTime(RFA_XO_VARIANT_PEMBER); }

void pember_rfa_config_device_SetTopCtrlBit15(uint32_t on) {
  rfa_reg_rmw(REG_TOP_CTRL, TOP_CTRL_KEEP, (on & 1) << TOP_CTRL_BIT15_SHIFT);
}
uint32_t pember_rfa_config_device_SetChainCtrlBit(uint32_t chain_mask, uint32_t value) {
  if (chain_mask & 1) rfa_reg_write(REG_CHAIN0_CTRL, value & 1);
  return chain_mask;
}
uint32_t pember_rfa_config_device_ReadTempSensorCodeFromRF(uint32_t chain_mask, uint32_t chain) {
  return rfa_temp_read(kTemp, chain_mask, chain);
}
void pember_rfa_config_device_PulseCtrlBit17(void) {
  rfa_pulse({REG_PULSE, REG_PULSE_KEY, PULSE_KEEP, PULSE_REQUEST, PULSE_ACK_BIT});
}
}  // namespace

uint32_t pember_rfa_config_device_GetChipId(void) {
  if (chip_id_cache == RFA_NOT_READ) chip_id_cache = rfa_reg_read(RFA_REG_CHIP_ID_PEMBER);
  return chip_id_cache;
}
uint32_t pember_rfa_config_device_GetChipRev(void) {
  if (chip_rev_cache == RFA_NOT_READ) chip_rev_cache = rfa_reg_read(RFA_REG_CHIP_REV_PEMBER);
  return chip_rev_cache;
}

// Slots 0 and 13 are built with the channel set-up.
const rf_chip_config_ops rf_chip_config_ops_4019 = {
    nullptr,
    pember_rfa_config_device_GetChipId,
    pember_rfa_config_device_GetChipRev,
    ret0,
    halphy_rfa_config_device_Get5GSubband,
    pember_rfa_config_device_SetTopCtrlBit15,
    noop_chan,
    xo_settle,
    noop_arg,
    noop,
    pember_rfa_config_device_SetChainCtrlBit,
    noop_chan4,
    noop_arg,
    nullptr,
    pember_rfa_config_device_ReadTempSensorCodeFromRF,
    pember_rfa_config_device_PulseCtrlBit17,
};
