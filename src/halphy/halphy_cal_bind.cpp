// What the calibration framework below reads of the PHY layer: a phy's
// channel, result-table slots and factory-test word, its chain masks, the
// board's calibration flags and bytes, the RF chip and the factory test's
// channel notice; registered at attach.
#include <string.h>

#include "halphy/cal/cal_utility_rxdco_device.h"
#include "halphy/cal/cal_utility_rxiq_dpd_cal.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/chip/kelvra_common_device.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "halphy/halphy_rfa.h"
#include "halphy/halphy_whal.h"
#include "os/wlan_data.h"
#include "rfa/rfa_api.h"

namespace {
void phy_info(const halphy_phy_handle* phy, halphy_cal_phy_info* out) {
  const uint32_t id = phy->phy_id < HALPHY_MAX_PHYS ? phy->phy_id : 0;
  const halphy_phy_state_t& s = halphy_phy_state[id];
  out->phy_id = (uint8_t)id;
  out->phy_mode = s.cur_chan.phy_mode;
  out->mhz = s.cur_chan.mhz;
  out->band_center_freq1 = s.cur_chan.band_center_freq1;
  out->chan_flags = s.cur_chan.flags;
  out->fcs_table = s.fcs_table;
  out->tcmd_word = s.tcmd_word;
  out->hw_mode = halphy_phy_list.hw_mode;
}
halphy_phy_handle* handle(uint32_t id) {
  return id < halphy_phy_list.phy_count && id < HALPHY_MAX_PHYS ? &halphy_phy_list.phys[id] : nullptr;
}
uint8_t board_byte(uint32_t offset) {
  const uint8_t* b = halphy_bdf_image();
  return b && offset < HALPHY_BOARD_DATA_BYTES ? b[offset] : 0;
}
uint16_t* fcs_chan(uint32_t id) { return id < HALPHY_MAX_PHYS ? halphy_phy_state[id].fcs_chan : nullptr; }
void set_phy_active(const halphy_phy_handle* phy, uint32_t on) { halphy_reset_device_SetPhyActive(phy->phy_regs, on); }
int32_t cal_permission(uint8_t type, const halphy_phy_handle* phy, uint32_t start) {
  const halphy_cal_permission_fn cb = halphy_phy_list.cal_permission_cb;
  if (!cb) return -1;
  const uint32_t id = phy->phy_id < HALPHY_MAX_PHYS ? phy->phy_id : 0;
  return cb(type, &halphy_phy_state[id].cur_chan, start) ? 1 : 0;
}
// The detector configuration read-backs of the chain's selector (the
// calibration reads them for their register reads only).
void rfdet_result(uint32_t slot, uint32_t chain) {
  uint32_t f[5] = {};
  if (slot == 6) halphy_rfa_rfdet_Op6(chain, &f[0], &f[1], &f[2], &f[3], &f[4]);
  else if (slot == 7) halphy_rfa_rfdet_Op7(chain, &f[0], &f[1], &f[2], &f[3], &f[4]);
}
bool bkp_op0(uint16_t mask, uint8_t bw, uint8_t is5g, uint32_t flag9, uint32_t* result) {
  const rf_chip_bkp_ops* o = halphy_rfa_bkp_ops ? halphy_rfa_bkp_ops : &rf_chip_bkp_ops_default;
  if (!o || !o->op0) return false;
  *result = o->op0(mask, bw, is5g, flag9);
  return true;
}
// The RF chip's calibration-support slots. The calibrations' request and
// save records have layouts of their own: the chip's descriptor is built
// from the request (kind: the band flag, 0 for 5 GHz; path selector: the
// request's selector byte) and the chip's saved state is kept here, one
// record for the plain save/restore pair and one for the extended pair.
WLAN_BSS uint8_t g_chip_state[2][RFA_CAL_SAVE_BYTES];
void chip_desc(uint8_t* d, uint8_t kind, uint8_t sel) {
  memset(d, 0, RFA_CAL_DESC_BYTES);
  d[RFA_CAL_DESC_KIND] = kind;
  d[RFA_CAL_DESC_SEL] = sel;
}
bool cal_support(uint32_t slot, void* a, void*) {
  const rf_chip_calsupport_ops& o = halphy_rfa_calsupport_ops ? *halphy_rfa_calsupport_ops : rf_chip_calsupport_ops_default;
  uint8_t d[RFA_CAL_DESC_BYTES];
  switch (slot) {
    case 0:
    case 4: {
      const combCalIQ* q = static_cast<const combCalIQ*>(a);
      uint32_t (*f)(const uint8_t*) = slot == 0 ? o.setup_cal_path : o.setup_loopback_cal_path;
      if (!f || !q) return false;
      chip_desc(d, q->is2g, q->req_byte14);
      (void)f(d);
      return true;
    }
    case 1:
      if (!o.save_state) return false;
      o.save_state(0, g_chip_state[0]);
      return true;
    case 3:
      if (!o.restore_state) return false;
      o.restore_state(g_chip_state[0]);
      return true;
    case 5: {
      const dpdRxiq_run_cfg_rec* c = static_cast<const dpdRxiq_run_cfg_rec*>(a);
      if (!o.save_state_ext || !c) return false;
      chip_desc(d, c->is_2g, c->req_byte14);
      o.save_state_ext(d, g_chip_state[1]);
      return true;
    }
    case 6:
      if (!o.restore_state_ext) return false;
      o.restore_state_ext(g_chip_state[1]);
      return true;
    default:
      return false;
  }
}
const halphy_cal_dev_ops kDevOps = {
    set_phy_active,
    cal_permission,
    halphy_device_IsSocDevGroupA,
    halphy_device_BusIndirectRead,
    halphy_rfa_rfdet_Op,
    halphy_rfa_rfdet_Op3,
    [](uint32_t band, uint32_t value, uint32_t restore, uint32_t chain) {
      halphy_rfa_rfdet_Op5(band, value, restore, chain);
    },
    rfdet_result,
    halphy_common_device_SetRfdetTrim,
    [] { return halphy_whal_hw_version(); },
    [](const halphy_phy_handle* phy) {
      whal_mac_ctx* mac = phy->mac_ctx;
      return halphy_whal_wmac_get_lp_flag(mac) != 0 && halphy_whal_rx_disabled(mac) != 0;
    },
    bkp_op0,
    [] { return halphy_rfa_efuse_GetCfgByte(0, 0); },
    [](uint32_t chain) { (void)halphy_rfa_SetCalLoopback(chain); },
    cal_support,
    halphy_common_device_PdadcBiasCalEntry,
    halphy_rfa_bkp_Op1,
    [] { return halphy_rfa_efuse_GetChipVariant(0); },
    halphy_common_device_TpcCalModule,
    halphy_common_device_ModuleReady,
};
const halphy_cal_ops kOps = {
    phy_info,
    handle,
    halphy_reset_GetChainMasks,
    [] { return halphy_bdf_GetCalFeatureFlags(0); },
    halphy_bdf_GetModalCfgMode,
    board_byte,
    [] { return (uint32_t)halphy_rfa_config_device_GetChipId(); },
    [](uint32_t action, uint16_t mhz, uint8_t id) {
      if (halphy_phy_list.cal_ftm_notify_cb) halphy_phy_list.cal_ftm_notify_cb(action, mhz, id);
    },
    [] { return halphy_phy_list.cal_ftm_notify_cb != nullptr; },
    fcs_chan,
    &kDevOps,
};

// The RF chip's RX DC-offset operations, read at call time from the group
// bound at attach.
const rf_chip_rxdco_ops& rxdco() { return halphy_rfa_rxdco_ops ? *halphy_rfa_rxdco_ops : rf_chip_rxdco_ops_default; }
// The run description's 16 bytes in the chip's DAC request (zero beyond).
void dac_codes(const uint8_t d[16], const uint32_t c[4]) {
  uint8_t q[RFA_DCO_DAC_REQ_BYTES] = {};
  memcpy(q, d, 16);
  rxdco().override_dac_codes(q, (uint16_t)c[0], (uint16_t)c[1], (uint16_t)c[2], (uint16_t)c[3]);
}
// The calibration's saved-register list as the chip's backup list.
void backup_regs(uint32_t* entries, uint32_t* count, uint32_t capacity) {
  if (!rxdco().list_backup_regs) return;
  const rfa_rxdco_backup_list l = {rxdco_saved_regs.phy, (uint8_t)(capacity < 0xFF ? capacity : 0xFF),
                                   rxdco_saved_regs.mode, reinterpret_cast<uint32_t(*)[3]>(entries)};
  uint8_t n = (uint8_t)(*count < 0xFF ? *count : 0xFF);
  rxdco().list_backup_regs(&l, &n);
  *count = n;
}
// The chip's read-back request from the calibration's: chain mask, the
// band as the board-configuration mode index, the table as selector.
bool read_back(const rxdco_cal_req* q, void* out) {
  if (!rxdco().read_dco_table) return false;
  uint8_t r[RFA_DCO_RB_REQ_BYTES] = {};
  r[RFA_DCO_RB_MODE] = q->is2g;
  memcpy(r + RFA_DCO_RB_MASK, &q->chain_mask, 2);
  r[RFA_DCO_RB_SEL] = q->fcs_table;
  rxdco().read_dco_table(r, static_cast<uint8_t*>(out));
  return true;
}
const halphy_cal_rxdco_ops kRxdcoOps = {
    [](const halphy_phy_handle* phy) { return (uint32_t)phy->phy_regs; },
    [] { return halphy_rfa_config_device_GetChipRev(); },
    halphy_reset_device_PulsePhyRestart,
    halphy_bdf_GetModalCfgMode2,
    halphy_mem_dpd_busy,
    [] { halphy_rfa_rxdco_Op0(0, 0); },
    [](uint32_t lb, uint32_t band, uint32_t bit) { if (rxdco().set_cal_mode) rxdco().set_cal_mode(lb, band, bit); },
    [](uint32_t bit, uint32_t table) { if (rxdco().set_chain_bit12) rxdco().set_chain_bit12(bit, table); },
    [](const uint8_t d[16], const uint32_t c[4]) { if (rxdco().override_dac_codes) dac_codes(d, c); },
    [](uint32_t bit, uint32_t lb, uint32_t band) { if (rxdco().setup_front_end) rxdco().setup_front_end(bit, lb, band); },
    [](const void* r) {
      // The calibration's gain-word record (band, loopback kind, phy, gain
      // words) carries no map arrays: the kind selects the maps, with the
      // chip's own six-entry table.
      if (!rxdco().write_gain_maps) return;
      rfa_rxdco_gain_req q{};
      q.kind = static_cast<const uint8_t*>(r)[1];
      q.table_sel = 2;
      rxdco().write_gain_maps(&q);
    },
    [](const rxdco_lut_record* r, uint32_t b) { return halphy_rfa_rxdco_Op6(r, b); },
    [](const void* r) { halphy_rfa_rxdco_Op7(r, 0, 0, 0, 0, 0); },
    [](const uint8_t r[6], uint32_t first) { halphy_rfa_rxdco_Op8(r, first); },
    backup_regs,
    [](uint32_t m, uint32_t mode) { halphy_rfa_rxdco_Op10(m, mode); },
    [](uint32_t f) { halphy_rfa_rxdco_Op11(f); },
    [](uint32_t band, uint32_t m) { halphy_rfa_rxdco_Op12(band, m); },
    read_back,
    [](const uint8_t r[6]) {
      // The calibration's configuration record: class, flag, band, width,
      // chains and the loopback kind, which the chip's request has at byte 7.
      if (!rxdco().set_loopback_atten) return;
      uint8_t q[8] = {r[0], r[1], r[2], r[3], r[4], r[5], 0, r[5]};
      rxdco().set_loopback_atten(q);
    },
    [](uint32_t lb, uint32_t chain) { if (rxdco().set_cal_path_loopback) rxdco().set_cal_path_loopback(lb, chain); },
};
}  // namespace

void halphy_cal_BindOps(void) {
  halphy_cal_register_ops(&kOps);
  halphy_cal_rxdco_register_ops(&kRxdcoOps);
}
