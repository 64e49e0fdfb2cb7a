// Transmit power control operations of chip 0x4019 (one chain, TPC block
// 0x2A2000, its PA/loop words 0x40 above the default family's): set-up and
// detector path, the loop stop, the detector calibration with its band
// reference and the PA/LDO controls it forces and restores, the result of
// chain 0 and its programming words, and the status byte.
#include "os/wlan_log.h"
#include "rfa/rfa_internal.h"
#include "rfa/rfa_reg.h"
#include "rfa/rfa_tpc.h"

const rfa_tpc_variant rfa_tpc_pember = {RFA_SYN1, 0x40, 1, false, false};

namespace {

constexpr uint32_t P = RFA_SYN1;

enum : uint32_t {
  kPaEfuse = 0x140,   // bit 27: efuse trims applied
  kPaCtrl = 0x14C,    // bit 31: loop PA enable
  kDac98 = 0x98,
  kStatus = 0x16C,
  kRefNone5g = 160,
  kRefNone2g = 100,
  kReqBit = 1u << 17,
};

// The PA and LDO controls the calibration forces, and what it sets in each.
struct forced {
  uint32_t reg, set;
};
constexpr forced kForced[] = {
    {RFA_SYNTH_B_PEMBER, 1u << 0}, {RFA_LDO_OVR_CTRL_0, 1u << 0}, {RFA_TOP_108, 1u << 0},
    {RFA_CHAIN0_PA_4AC, 1u << 8}, {P + kPaCtrl, 1u << 31}, {P + kDac98, 3u << 26},
};
constexpr uint32_t kForcedCount = sizeof kForced / sizeof kForced[0];

void log_results(void) {
  const uint32_t r = rfa_reg_read(P + kTpcResult0);
  WLAN_MSG(MSG_LEGACY_LOW, "PEMBER_WL_TPC_TPC_BE_CAL_RESULT_0, TPC_CAL_VALID_HI = %x\n", r >> 30 & 1);
  WLAN_MSG(MSG_LEGACY_LOW, "PEMBER_WL_TPC_TPC_BE_CAL_RESULT_0, RO_BE_DCOC_DAC1_HI_CAL = %x\n", r >> 21 & 0x7F);
  WLAN_MSG(MSG_LEGACY_LOW, "PEMBER_WL_TPC_TPC_BE_CAL_RESULT_0, RO_BE_DCOC_DAC2_HI_CAL = %x\n", r >> 16 & 0x1F);
  WLAN_MSG(MSG_LEGACY_LOW, "PEMBER_WL_TPC_TPC_BE_CAL_RESULT_0, TPC_CAL_VALID_LO_CH0 = %x\n", r >> 14 & 1);
  WLAN_MSG(MSG_LEGACY_LOW, "PEMBER_WL_TPC_TPC_BE_CAL_RESULT_0, RO_BE_DCOC_DAC1_LO_CAL = %x\n", r >> 5 & 0x7F);
  WLAN_MSG(MSG_LEGACY_LOW, "PEMBER_WL_TPC_TPC_BE_CAL_RESULT_0, RO_BE_DCOC_DAC2_LO_CAL = %x\n", r & 0x1F);
  WLAN_MSG(MSG_LEGACY_LOW, "PEMBER_WL_TPC_PDADC_DATA, RO_D_PDADC_DATA = %x\n", rfa_reg_read(P + kTpcPdadc) & 0x1FF);
}

}  // namespace

void pember_rfa_tpc_device_Setup(uint32_t mode, uint32_t chain_mask) { rfa_tpc_setup(rfa_tpc_pember, mode, chain_mask); }
void pember_rfa_tpc_device_ConfigPdetPath(uint32_t mhz, uint32_t mode, uint32_t chain_mask, uint32_t flags) {
  rfa_tpc_config_path(rfa_tpc_pember, mhz, mode, chain_mask, flags);
}
void pember_rfa_tpc_device_StopLoop(void) {
  rfa_reg_rmw(P + kPaCtrl, ~(1u << 31), 0);
  rfa_reg_rmw(RFA_CHAIN0_LOOP_BIT, 6, 1);
}

void pember_rfa_tpc_device_EnableHwPdetCal(uint32_t mode) {
  const bool trims = whal_reg_access_allowed() && (rfa_reg_read(P + kPaEfuse) >> 27 & 1);
  uint32_t ref, valid = 0;
  if (trims) {
    const uint32_t ko = halphy_rfa_efuse_device_ReadByte(kTpcEfuseKo);
    WLAN_MSG(MSG_LEGACY_LOW, " ##### ko = %d", (int32_t)((ko & 0x7F) << 25) >> 25);
    ref = rfa_tpc_pdet_ref(true, ko, 0, &valid);
  } else {
    uint32_t mhz = 0, phy_mode = 0;
    rfa_tpc_chan(nullptr, &mhz, &phy_mode);
    ref = rfa_tpc_pdet_ref(false, 0, rfa_phy_mode_is_5g(phy_mode) ? kRefNone5g : kRefNone2g, &valid);
  }
  WLAN_MSG(MSG_LEGACY_LOW, "WL_TPC_TPC_FB_1, PDACC_MODE = %x, adcCompRef %d\n", mode, ref);
  rfa_reg_rmw(P + kTpcPath40, ~0x3FE00u, (ref & 0x1FF) << 9);
  rfa_reg_rmw(P + kTpcPath40, ~0x1FFu, ref & 0x1FF);
  uint32_t saved[kForcedCount] = {};
  for (uint32_t i = 0; i < kForcedCount; ++i) {
    saved[i] = rfa_reg_read(kForced[i].reg);
    rfa_reg_rmw(kForced[i].reg, ~0u, kForced[i].set);
  }
  rfa_reg_write(P + kTpcProgA0, 0);
  rfa_reg_write(P + kTpcDac9C, 0);
  for (uint32_t pass = 0; pass < 2; ++pass)
    rfa_tpc_cal_pass(P, kReqBit, kReqBit, "=== pember_rfa_tpc_device_EnableHwPdetCal failed");
  // The forced fields back as they were.
  for (uint32_t i = 0; i < kForcedCount; ++i) rfa_reg_rmw(kForced[i].reg, ~kForced[i].set, saved[i] & kForced[i].set);
  if (rfa_tpc_debug()) log_results();
}

uint32_t pember_rfa_tpc_device_ReadPdetCalResult(uint32_t chain, uint32_t* result) {
  if (chain != 0) return 0;
  return rfa_tpc_read_result(P + kTpcResult0, 0x4FFF4FFF, result);
}
void pember_rfa_tpc_device_ApplyPdetCalResult(uint32_t chain_mask, const uint32_t result[2]) {
  if (!result) {
    WLAN_MSG(MSG_LEGACY_ERROR, "rfa: tpc apply without results refused");
    return;
  }
  if (chain_mask & 1) rfa_tpc_apply_chain0(P + kTpcProgA0, P + kTpcDac9C, result[0]);
}
uint32_t pember_rfa_tpc_device_GetTpcStatus(void) { return rfa_reg_read(P + kStatus) & 0xFF; }
void pember_rfa_tpc_device_Nop(void) {}
void pember_rfa_tpc_device_NopBandTemp(halphy_phy_handle*, uint32_t) {}
void pember_rfa_tpc_device_NopLog(uint32_t) {}

const rf_chip_tpc_ops rf_chip_tpc_ops_4019 = {
    pember_rfa_tpc_device_Setup,
    pember_rfa_tpc_device_ConfigPdetPath,
    pember_rfa_tpc_device_StopLoop,
    pember_rfa_tpc_device_EnableHwPdetCal,
    pember_rfa_tpc_device_ReadPdetCalResult,
    pember_rfa_tpc_device_ApplyPdetCalResult,
    pember_rfa_tpc_device_Nop,
    pember_rfa_tpc_device_NopBandTemp,
    pember_rfa_tpc_device_GetTpcStatus,
    pember_rfa_tpc_device_NopLog,
};
