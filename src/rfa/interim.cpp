// Interim definitions of the RF companion chip drivers, until they land:
// each does the least its callers rely on and counts its calls (interim.h).
#include "rfa/interim.h"

#include "os/wlan_data.h"
#include "rfa/rfa_api.h"

// ---- Chip id

WLAN_BSS uint32_t interim_rfa_chip_id;

// Stands in for the RF companion chip driver's cached chip-id read.
uint32_t halphy_rfa_config_device_GetChipId(void) { return interim_rfa_chip_id; }

WLAN_BSS uint32_t interim_rfa_chip_rev;

// Stands in for the RF companion chip driver's cached revision read.
uint32_t halphy_rfa_config_device_GetChipRev(void) { return interim_rfa_chip_rev; }

// ---- Efuse read

// Stands in for the RF chip's efuse read: the driver has none yet.
uint32_t halphy_rfa_efuse_Read(uint32_t, uint32_t*, uint32_t) { return 0xdeadc0deu; }

// ---- Configuration operations 10 (chain) and 15 (chip reset)

WLAN_BSS uint32_t interim_rfa_chain_ops;
WLAN_BSS uint32_t interim_rfa_chip_resets;

// Stands in for configuration operation 10: present, counted.
bool halphy_rfa_config_chain_op(uint32_t, uint32_t) {
  ++interim_rfa_chain_ops;
  return true;
}
// Stands in for configuration operation 15: present, counted.
bool halphy_rfa_config_chip_reset(void) {
  ++interim_rfa_chip_resets;
  return true;
}

// ---- Front-end antenna-switch log

WLAN_BSS uint32_t interim_rfa_ant_switch_logs;

// Stands in for the antenna-switch log: counted.
void halphy_rfa_fem_ctrl_device_LogAntSwitchMode(void) { ++interim_rfa_ant_switch_logs; }
