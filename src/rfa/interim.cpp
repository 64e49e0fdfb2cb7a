// Interim definitions of the RF companion chip drivers, until they land:
// each does the least its callers rely on and counts its calls (interim.h).
// The operation tables exist with every slot empty but the efuse group's
// chip variant (slot 4).
#include "rfa/interim.h"

#include <string.h>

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

// Stands in for the chip's DC-offset correction tables: the table write
// (slot 6) keeps the last record of each chain and succeeds; the read-back
// (slot 13) gives both chains' kept ranges and tables.
WLAN_BSS interim_rfa_rxdco_state interim_rfa_rxdco;
namespace {
constexpr uint32_t kLutHead = 12, kLutTables = INTERIM_RFA_RXDCO_LUT_BYTES - kLutHead;
uint32_t rxdco_write_tables(const void* rec, uint32_t) {
  const uint8_t* r = static_cast<const uint8_t*>(rec);
  const uint32_t chain = r[2] & 1;
  memcpy(interim_rfa_rxdco.lut[chain], r, INTERIM_RFA_RXDCO_LUT_BYTES);
  ++interim_rfa_rxdco.writes[chain];
  return 1;
}
uintptr_t rxdco_read_back(const void* req, void* out) {
  uint8_t* o = static_cast<uint8_t*>(out);
  for (uint32_t c = 0; c < 2; ++c) {
    uint8_t* d = o + 8 + c * (16 + kLutTables);
    const uint8_t* r = interim_rfa_rxdco.lut[c];
    for (uint32_t k = 0; k < 4; ++k) {
      const uint32_t v = r[8 + k];
      memcpy(d + 4 * k, &v, 4);
    }
    memcpy(d + 16, r + kLutHead, kLutTables);
  }
  ++interim_rfa_rxdco.read_backs;
  return reinterpret_cast<uintptr_t>(req);
}
constexpr rf_chip_rxdco_ops rxdco_table() {
  rf_chip_rxdco_ops t{};
  t.write_tables = rxdco_write_tables;
  t.read_back = rxdco_read_back;
  return t;
}
}  // namespace

// Stand in for the variants' tables: every slot empty but efuse slot 4 and
// the DC-offset table write and read-back.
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
const rf_chip_rxdco_ops rf_chip_rxdco_ops_default = rxdco_table(), rf_chip_rxdco_ops_4007 = rxdco_table(),
                        rf_chip_rxdco_ops_4019 = rxdco_table();

// ---- Front-end antenna switch and LDO registers

// Stands in for the RF chip's LDO register save and restore: nothing written.
void halphy_rfa_config_device_BackupRestoreLdoRegs(uint32_t) {}
