// RF chip front-end control: the WLAN antenna-switch outputs and the XFEM
// pin fields that hand the switch to WLAN, the antenna-switch diagnostic
// dump, and the front-end tables of the three variants.
#include "os/wlan_log.h"
#include "rfa/rfa_internal.h"
#include "rfa/rfa_reg.h"

namespace {
enum : uint32_t {
  AON_XFEM_PIN_CFG0 = 0x294078,
  AON_XFEM_PIN_CFG1 = 0x29407C,
  AON_XFEM_GPO_CFG = 0x294080,
  XFEM_PIN_CFG_1_SHIFT = 6,
  XFEM_PIN_CFG_1_MASK = 0x3,
  XFEM_PIN_CFG_5_MASK = 0x3,
  PIN_CFG0_KEEP = 0x3FFFFF3F,
  PIN_CFG0_WLAN = 0x80,  // XFEM_PIN_CFG_1 := 2
  PIN_CFG1_KEEP = ~0x7F000003u,
  PIN_CFG1_WLAN = 0x2,  // XFEM_PIN_CFG_5 := 2
  GPO_MASK = 0x1FF,
  GPO_CHAIN0_BIT = 1,
  GPO_CHAIN1_BIT = 5,
  // Antenna-switch groups: mode in bits 0-1, output in bit 2.
  REG_ANT_SW_TXD = 0x281448,
  REG_ANT_SW_RXD = 0x28144C,
  REG_ANT_SW_A = 0x281450,
  REG_ANT_SW_B = 0x281454,
  ANT_SW_MODE_MASK = 0x3,
  ANT_SW_OUT_SHIFT = 2,
};

uint32_t pin_cfg_1(void) { return rfa_reg_read(AON_XFEM_PIN_CFG0) >> XFEM_PIN_CFG_1_SHIFT & XFEM_PIN_CFG_1_MASK; }
uint32_t pin_cfg_5(void) { return rfa_reg_read(AON_XFEM_PIN_CFG1) & XFEM_PIN_CFG_5_MASK; }

void noop_pin_cfg(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void noop_fem_ctrl(uint32_t, uint32_t, uint32_t) {}
}  // namespace

void halphy_rfa_fem_ctrl_device_EnableWlanAS(uint32_t chain_mask, uint32_t set) {
  uint32_t gpo = rfa_reg_read(AON_XFEM_GPO_CFG) & GPO_MASK;
  WLAN_MSG(MSG_LEGACY_HIGH, "halphy_rfa_fem_ctrl_device_EnableWlanAS Before setting AON_XFEM_GPO_CFG = 0x%08x \n ", gpo);
  WLAN_MSG(MSG_LEGACY_HIGH,
           "halphy_rfa_fem_ctrl_device_EnableWlanAS Before setting AON_XFEM_PIN_CFG1.XFEM_PIN_CFG_5 = 0x%08x \n ",
           pin_cfg_5());
  WLAN_MSG(MSG_LEGACY_HIGH,
           "halphy_rfa_fem_ctrl_device_EnableWlanAS Before setting AON_XFEM_PIN_CFG0.XFEM_PIN_CFG_1 = 0x%08x \n ",
           pin_cfg_1());
  static constexpr uint32_t kBit[2] = {GPO_CHAIN0_BIT, GPO_CHAIN1_BIT};
  for (uint32_t ch = 0; ch < 2; ++ch) {
    if (!(chain_mask >> ch & 1)) {
      WLAN_MSG(MSG_LEGACY_HIGH, "rfa: antenna switch of chain %u not in the mask", ch);
      continue;
    }
    gpo = set ? gpo | 1u << kBit[ch] : gpo & ~(1u << kBit[ch]);
    WLAN_MSG(MSG_LEGACY_HIGH, "rfa: antenna switch of chain %u set %u", ch, set != 0);
  }
  rfa_reg_rmw(AON_XFEM_PIN_CFG0, PIN_CFG0_KEEP, PIN_CFG0_WLAN);
  rfa_reg_rmw(AON_XFEM_PIN_CFG1, PIN_CFG1_KEEP, PIN_CFG1_WLAN);
  rfa_reg_write(AON_XFEM_GPO_CFG, gpo);
  WLAN_MSG(MSG_LEGACY_HIGH, "halphy_rfa_fem_ctrl_device_EnableWlanAS After setting AON_XFEM_GPO_CFG = 0x%08x \n ",
           rfa_reg_read(AON_XFEM_GPO_CFG) & GPO_MASK);
  WLAN_MSG(MSG_LEGACY_HIGH,
           "halphy_rfa_fem_ctrl_device_EnableWlanAS After setting AON_XFEM_PIN_CFG1.XFEM_PIN_CFG_5 = 0x%08x \n ",
           pin_cfg_5());
  WLAN_MSG(MSG_LEGACY_HIGH,
           "halphy_rfa_fem_ctrl_device_EnableWlanAS After setting AON_XFEM_PIN_CFG0.XFEM_PIN_CFG_1 = 0x%08x \n ",
           pin_cfg_1());
}

void halphy_rfa_fem_ctrl_device_LogAntSwitchMode(void) {
  const uint32_t a = rfa_reg_read(REG_ANT_SW_A), b = rfa_reg_read(REG_ANT_SW_B);
  // A diagnostic dump after every reset: debug-level detail.
  WLAN_MSG(MSG_LEGACY_LOW, "rfa: antenna switch modes %u %u, outputs %u %u", a & ANT_SW_MODE_MASK,
           b & ANT_SW_MODE_MASK, a >> ANT_SW_OUT_SHIFT & 1, b >> ANT_SW_OUT_SHIFT & 1);
  const uint32_t rxd = rfa_reg_read(REG_ANT_SW_RXD), txd = rfa_reg_read(REG_ANT_SW_TXD);
  WLAN_MSG(MSG_LEGACY_LOW, "ANT_SW:: RXD_MODE = %d, TXD_MODE = %d, RXD_OUT = %d, TXD_OUT = %d ",
           rxd & ANT_SW_MODE_MASK, txd & ANT_SW_MODE_MASK, rxd >> ANT_SW_OUT_SHIFT & 1, txd >> ANT_SW_OUT_SHIFT & 1);
}

// The default family's pin configuration and per-chain control and the
// 0x4007 per-chain control are built with the board-driven front-end set-up.
const rf_chip_fe_ops rf_chip_fe_ops_default = {nullptr, nullptr};
const rf_chip_fe_ops rf_chip_fe_ops_4007 = {noop_pin_cfg, nullptr};
const rf_chip_fe_ops rf_chip_fe_ops_4019 = {noop_pin_cfg, noop_fem_ctrl};
