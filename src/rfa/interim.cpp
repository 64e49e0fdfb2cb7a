// Interim definitions of the RF companion chip drivers, until they land:
// each does the least its callers rely on and counts its calls (interim.h).
// The operation tables exist with every slot empty but the efuse group's
// chip variant (slot 4).
#include "rfa/interim.h"

#include "os/wlan_data.h"
#include "rfa/rfa_api.h"

// ---- Identity

WLAN_BSS uint32_t interim_rfa_chip_id;
WLAN_BSS interim_rfa_identity_knobs interim_rfa_identity;

// Stands in for the RF companion chip driver's cached chip-id read.
uint32_t halphy_rfa_config_device_GetChipId(void) { return interim_rfa_chip_id; }
// Stand in for the chip's revision, efuse configuration word and part/version word: the knobs.
uint32_t halphy_rfa_config_device_GetChipRev(void) { return interim_rfa_identity.chip_rev; }
uint32_t halphy_rfa_config_device_ReadEfuseCfg(void) { return interim_rfa_identity.efuse_cfg; }
uint32_t halphy_rfa_efuse_device_GetPartVersion(void) { return interim_rfa_identity.part_version; }
// Stands in for the variant detection: the knob's variant; the revision
// word from the knobs' revision and efuse configuration word.
uint32_t halphy_rfa_efuse_device_DetectChipVariant(uint32_t* rev_word) {
  if (rev_word) *rev_word = (interim_rfa_identity.chip_rev & 0xffffu) | interim_rfa_identity.efuse_cfg << 16;
  return interim_rfa_identity.variant;
}

// ---- Configuration operation 15 (chip reset)

WLAN_BSS uint32_t interim_rfa_chip_resets;

// Stands in for configuration operation 15: present, counted.
bool halphy_rfa_config_chip_reset(void) {
  ++interim_rfa_chip_resets;
  return true;
}

// ---- Front-end antenna-switch log

WLAN_BSS uint32_t interim_rfa_ant_switch_logs;

// Stands in for the antenna-switch log: counted.
void halphy_rfa_fem_ctrl_device_LogAntSwitchMode(void) { ++interim_rfa_ant_switch_logs; }
WLAN_BSS interim_rfa_wlan_as_calls interim_rfa_wlan_as;
// Stands in for the RF chip's WLAN antenna-switch output: recorded.
void halphy_rfa_fem_ctrl_device_EnableWlanAS(uint32_t chain_mask, uint32_t level) {
  ++interim_rfa_wlan_as.count;
  interim_rfa_wlan_as.chain_mask = chain_mask;
  interim_rfa_wlan_as.level = level;
}

// ---- Operation tables

namespace {
// Stands in for efuse slot 4, the cached chip variant: the knob.
uint32_t interim_rfa_efuse_chip_variant(uint32_t) { return interim_rfa_identity.variant; }
constexpr rf_chip_efuse_ops efuse_table() {
  rf_chip_efuse_ops t{};
  t.chip_variant = interim_rfa_efuse_chip_variant;
  return t;
}
}  // namespace

// Stand in for the variants' tables: every slot empty but efuse slot 4.
const rf_chip_config_ops rf_chip_config_ops_default{}, rf_chip_config_ops_4007{}, rf_chip_config_ops_4019{};
const rf_chip_fe_ops rf_chip_fe_ops_default{}, rf_chip_fe_ops_4007{}, rf_chip_fe_ops_4019{};
const rf_chip_efuse_ops rf_chip_efuse_ops_default = efuse_table(), rf_chip_efuse_ops_4007 = efuse_table();
const rf_chip_btcoex_ops rf_chip_btcoex_ops_default{}, rf_chip_btcoex_ops_4007{}, rf_chip_btcoex_ops_4019{};
const rf_chip_tpc_ops rf_chip_tpc_ops_default{}, rf_chip_tpc_ops_4007{}, rf_chip_tpc_ops_4019{};
const rf_chip_regseq_ops rf_chip_regseq_ops_default{}, rf_chip_regseq_ops_4007{}, rf_chip_regseq_ops_4019{};
const rf_chip_calsupport_ops rf_chip_calsupport_ops_default{}, rf_chip_calsupport_ops_4007{},
    rf_chip_calsupport_ops_4019{};
const rf_chip_bkp_ops rf_chip_bkp_ops_default{}, rf_chip_bkp_ops_4007{}, rf_chip_bkp_ops_4019{};
const rf_chip_rfdet_ops rf_chip_rfdet_ops_default{}, rf_chip_rfdet_ops_4007{}, rf_chip_rfdet_ops_4019{};
const rf_chip_rxdco_ops rf_chip_rxdco_ops_default{}, rf_chip_rxdco_ops_4007{}, rf_chip_rxdco_ops_4019{};

// ---- Front-end antenna switch and LDO registers

// Stands in for the RF chip's LDO register save and restore: nothing written.
void halphy_rfa_config_device_BackupRestoreLdoRegs(uint32_t) {}
