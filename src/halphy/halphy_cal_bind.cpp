// What the calibration framework below reads of the PHY layer: a phy's
// channel, result-table slots and factory-test word, its chain masks, the
// board's calibration flags and bytes, the RF chip and the factory test's
// channel notice; registered at attach.
#include "halphy/cal/halphy_cal.h"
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
}  // namespace

void halphy_cal_BindOps(void) { halphy_cal_register_ops(&kOps); }
