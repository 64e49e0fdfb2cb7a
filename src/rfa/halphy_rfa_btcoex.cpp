// Bluetooth-coexistence operations of the default family: the interface
// block's enable, control, trigger, mode and priority fields, the four
// coexistence levels, the top-block controls, the one-time level-D set-up
// and the WSI clock switch.
#include "os/cmnos_plat_if.h"
#include "os/wlan_log.h"
#include "rfa/rfa_api.h"
#include "rfa/rfa_btcoex.h"
#include "rfa/rfa_reg.h"

namespace {

enum : uint32_t {
  B = RFA_COEX_BLOCK,
  kLevelWidth = 0x1FF,  // 9 bits read back
  kWsiA = 0x1D6040,
  kWsiB = 0x1D603C,
  // The hardware variants whose level D the attach sets up.
  kHwVariantLevelDA = 1,
  kHwVariantLevelDB = 21,
};

bool window_offset_ok(uint32_t offset) { return offset < kCoexWindowBytes && (offset & 3) == 0; }

}  // namespace

void halphy_rfa_btcoex_device_SetIfEnable(uint32_t on) { rfa_coex_if_enable(B, on); }
void halphy_rfa_btcoex_device_SetCtrlBit11(uint32_t on) { rfa_coex_ctrl_bit(B, 0x17FB, 11, on); }
void halphy_rfa_btcoex_device_SetCtrlBit10(uint32_t on) { rfa_coex_ctrl_bit(B, 0x1BFB, 10, on); }
void halphy_rfa_btcoex_device_SetCtrlBit9(uint32_t on) { rfa_coex_ctrl_bit(B, 0x1DFB, 9, on); }
void halphy_rfa_btcoex_device_Trigger(void) {
  (void)rfa_reg_read(B + kCoexTrigger);
  rfa_reg_write(B + kCoexTrigger, 1);
}
void halphy_rfa_btcoex_device_SetModeBit2(void) { rfa_coex_mode_bit2(B); }
uint32_t halphy_rfa_btcoex_device_GetPriorityLow(void) { return rfa_coex_priority_low(B); }
void halphy_rfa_btcoex_device_SetPriority(uint32_t high, uint32_t low) { rfa_coex_priority(B, high, low); }

uint32_t halphy_rfa_btcoex_device_GetLevelA(void) { return rfa_coex_level(RFA_COEX_LEVEL_1420, kLevelWidth); }
uint32_t halphy_rfa_btcoex_device_GetLevelB(void) { return rfa_coex_level(RFA_COEX_LEVEL_1424, kLevelWidth); }
uint32_t halphy_rfa_btcoex_device_GetLevelC(void) { return rfa_coex_level(RFA_COEX_LEVEL_1418, kLevelWidth); }
uint32_t halphy_rfa_btcoex_device_GetLevelD(void) { return rfa_coex_level(RFA_COEX_LEVEL_141C, kLevelWidth); }
void halphy_rfa_btcoex_device_SetLevelA(uint32_t v) { rfa_reg_write(RFA_COEX_LEVEL_1420, v); }
void halphy_rfa_btcoex_device_SetLevelB(uint32_t v) { rfa_reg_write(RFA_COEX_LEVEL_1424, v); }
void halphy_rfa_btcoex_device_SetLevelC(uint32_t v) { rfa_reg_write(RFA_COEX_LEVEL_1418, v); }
void halphy_rfa_btcoex_device_SetLevelD(uint32_t v) { rfa_reg_write(RFA_COEX_LEVEL_141C, v); }

void halphy_rfa_btcoex_device_SetTopField(uint32_t v) { rfa_reg_rmw(RFA_CLKGEN_CLK_EN, ~0xC00003Fu, (v << 26) & 0xC000000); }

void halphy_rfa_btcoex_device_InitLevelD(void) {
  const uint32_t hw = cmnos_plat_hw_variant();
  if (hw == kHwVariantLevelDA || hw == kHwVariantLevelDB) rfa_reg_rmw(RFA_COEX_LEVEL_141C, 0x13F, 0xC0);
}

void halphy_rfa_btcoex_device_ConfigIf(void) {
  rfa_reg_rmw(B + kCoexIfCfg, 0x37FFDF, 0x80000);
  rfa_reg_rmw(B + kCoexEnable, 0x1FF, 0x1E00);
}

uint32_t halphy_rfa_btcoex_device_ReadReg(uint32_t offset) {
  if (!window_offset_ok(offset)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "rfa: coex register read at offset 0x%x refused", offset);
    return kCoexBlockedWord;
  }
  return rfa_reg_read(RFA_WINDOW + offset);
}
void halphy_rfa_btcoex_device_WriteReg(uint32_t offset, uint32_t value) {
  if (!window_offset_ok(offset)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "rfa: coex register write at offset 0x%x refused", offset);
    return;
  }
  rfa_reg_write(RFA_WINDOW + offset, value);
}

void halphy_rfa_btcoex_device_SetTopBits7_8(void) { rfa_reg_rmw(RFA_TOP_CTRL, 0xFE7F, 0x180); }
void halphy_rfa_btcoex_device_ClearTopBits7_8(void) { rfa_reg_rmw(RFA_TOP_CTRL, 0xFE7F, 0); }

void halphy_rfa_btcoex_device_SetWsiClk30MHz(void) {
  rfa_reg_rmw(kWsiA, 0x1F, 0x200);
  rfa_reg_rmw(kWsiA, 0x700, 0xF);
  rfa_reg_rmw(kWsiB, 0x80000012, 1);
  rfa_reg_rmw(kWsiB, 0x80000012, 0);
  WLAN_MSG(MSG_LEGACY_HIGH, "Changed WSI Clk Frequency to 30Mhz");
}

const rf_chip_btcoex_ops rf_chip_btcoex_ops_default = {
    halphy_rfa_btcoex_device_SetIfEnable,
    halphy_rfa_btcoex_device_SetCtrlBit11,
    halphy_rfa_btcoex_device_SetCtrlBit10,
    halphy_rfa_btcoex_device_Trigger,
    halphy_rfa_btcoex_device_SetModeBit2,
    halphy_rfa_btcoex_device_GetPriorityLow,
    halphy_rfa_btcoex_device_SetPriority,
    halphy_rfa_btcoex_device_SetCtrlBit9,
    halphy_rfa_btcoex_device_GetLevelA,
    halphy_rfa_btcoex_device_SetLevelA,
    halphy_rfa_btcoex_device_GetLevelB,
    halphy_rfa_btcoex_device_SetLevelB,
    halphy_rfa_btcoex_device_GetLevelC,
    halphy_rfa_btcoex_device_SetLevelC,
    halphy_rfa_btcoex_device_GetLevelD,
    halphy_rfa_btcoex_device_SetLevelD,
    halphy_rfa_btcoex_device_SetTopField,
    halphy_rfa_btcoex_device_InitLevelD,
    halphy_rfa_btcoex_device_ConfigIf,
    halphy_rfa_btcoex_device_ReadReg,
    halphy_rfa_btcoex_device_WriteReg,
    halphy_rfa_btcoex_device_SetTopBits7_8,
    halphy_rfa_btcoex_device_ClearTopBits7_8,
    halphy_rfa_btcoex_device_SetWsiClk30MHz,
};
