// What the calibration framework below reads of the PHY layer: a phy's
// channel, result-table slots and factory-test word, its chain masks, the
// board's calibration flags and bytes, the RF chip and the factory test's
// channel notice; registered at attach.
#include "halphy/cal/cal_utility_rxdco_device.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/chip/kelvra_common_device.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "halphy/halphy_rfa.h"
#include "halphy/halphy_whal.h"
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
void rfdet_result(uint32_t slot, uint32_t chain) {
  if (slot == 6) halphy_rfa_rfdet_Op6(chain, 0, 0, 0, 0, 0);
  else if (slot == 7) halphy_rfa_rfdet_Op7(chain, 0, 0, 0, 0, 0);
}
bool bkp_op0(uint16_t mask, uint8_t bw, uint8_t is5g, uint32_t flag9, uint32_t* result) {
  const rf_chip_bkp_ops* o = halphy_rfa_bkp_ops ? halphy_rfa_bkp_ops : &rf_chip_bkp_ops_default;
  if (!o || !o->op0) return false;
  *result = o->op0(mask, bw, is5g, flag9);
  return true;
}
// The RF chip's calibration-support slots take no arguments of ours.
bool cal_support(uint32_t slot, void*, void*) {
  const rf_chip_calsupport_ops& o = halphy_rfa_calsupport_ops ? *halphy_rfa_calsupport_ops : rf_chip_calsupport_ops_default;
  const rfa_op_fn f = slot == 0 ? o.op0 : slot == 1 ? o.op1 : slot == 3 ? o.op3 : slot == 4 ? o.op4
                      : slot == 5 ? o.op5 : slot == 6 ? o.op6 : nullptr;
  if (!f) return false;
  f();
  return true;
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
const halphy_cal_rxdco_ops kRxdcoOps = {
    [](const halphy_phy_handle* phy) { return (uint32_t)phy->phy_regs; },
    [] { return halphy_rfa_config_device_GetChipRev(); },
    halphy_reset_device_PulsePhyRestart,
    halphy_bdf_GetModalCfgMode2,
    halphy_mem_dpd_busy,
    [] { halphy_rfa_rxdco_Op0(0, 0); },
    [](uint32_t lb, uint32_t band, uint32_t bit) { if (rxdco().path) rxdco().path(lb, band, bit); },
    [](uint32_t bit, uint32_t table) { if (rxdco().bank) rxdco().bank(bit, table); },
    [](const uint8_t d[16], const uint32_t c[4]) { if (rxdco().start_codes) rxdco().start_codes(d, c); },
    [](uint32_t bit, uint32_t lb, uint32_t band) { if (rxdco().band_setup) rxdco().band_setup(bit, lb, band); },
    [](const void* r) { if (rxdco().gain_lists) rxdco().gain_lists(r); },
    [](const rxdco_lut_record* r, uint32_t b) { return halphy_rfa_rxdco_Op6(r, b); },
    [](const void* r) { halphy_rfa_rxdco_Op7(r, 0, 0, 0, 0, 0); },
    [](const uint8_t r[6], uint32_t first) { halphy_rfa_rxdco_Op8(r, first); },
    [](uint32_t* e, uint32_t* n, uint32_t cap) { if (rxdco().save_regs) rxdco().save_regs(e, n, cap); },
    [](uint32_t m, uint32_t mode) { halphy_rfa_rxdco_Op10(m, mode); },
    [](uint32_t f) { halphy_rfa_rxdco_Op11(f); },
    [](uint32_t band, uint32_t m) { halphy_rfa_rxdco_Op12(band, m); },
    [](const rxdco_cal_req* q, void* out) {
      if (!rxdco().read_back) return false;
      rxdco().read_back(q, out);
      return true;
    },
    [](const uint8_t r[6]) { if (rxdco().loopback_cfg) rxdco().loopback_cfg(r); },
    [](uint32_t lb, uint32_t chain) { if (rxdco().cal_loopback) rxdco().cal_loopback(lb, chain); },
};
}  // namespace

void halphy_cal_BindOps(void) {
  halphy_cal_register_ops(&kOps);
  halphy_cal_rxdco_register_ops(&kRxdcoOps);
}
