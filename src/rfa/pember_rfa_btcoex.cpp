// Bluetooth-coexistence operations of chip 0x4019: the interface block at
// 0x285000 with its own keep masks and trigger, its 12-bit coexistence
// levels, its top-block field and controls (the clear skipped in driver
// mode 1), and the default family's window register access.
#include "os/cmnos_plat_if.h"
#include "rfa/rfa_api.h"
#include "rfa/rfa_btcoex.h"
#include "rfa/rfa_reg.h"

namespace {

enum : uint32_t {
  B = RFA_COEX_BLOCK_PEMBER,
  kLevelWidth = 0xFFF,  // 12 bits read back
};

}  // namespace

void pember_rfa_btcoex_device_SetIfEnable(uint32_t on) { rfa_coex_if_enable(B, on); }
void pember_rfa_btcoex_device_SetCtrlBit11(uint32_t on) { rfa_coex_ctrl_bit(B, 0x77FF, 11, on); }
void pember_rfa_btcoex_device_SetCtrlBit10(uint32_t on) { rfa_coex_ctrl_bit(B, 0x7BFF, 10, on); }
void pember_rfa_btcoex_device_SetCtrlBit9(uint32_t on) { rfa_coex_ctrl_bit(B, 0x7DFF, 9, on); }
void pember_rfa_btcoex_device_Trigger(void) { rfa_reg_rmw(B + kCoexTrigger, 2, 1); }
void pember_rfa_btcoex_device_SetModeBit2(void) { rfa_coex_mode_bit2(B); }
uint32_t pember_rfa_btcoex_device_GetPriorityLow(void) { return rfa_coex_priority_low(B); }
void pember_rfa_btcoex_device_SetPriority(uint32_t high, uint32_t low) { rfa_coex_priority(B, high, low); }
uint32_t pember_rfa_btcoex_device_GetLevelA(void) { return rfa_coex_level(RFA_COEX_LEVEL_A_PEMBER, kLevelWidth); }
uint32_t pember_rfa_btcoex_device_GetLevelB(void) { return rfa_coex_level(RFA_COEX_LEVEL_B_PEMBER, kLevelWidth); }
uint32_t pember_rfa_btcoex_device_GetLevelC(void) { return rfa_coex_level(RFA_COEX_LEVEL_C_PEMBER, kLevelWidth); }
uint32_t pember_rfa_btcoex_device_GetLevelD(void) { return rfa_coex_level(RFA_COEX_LEVEL_D_PEMBER, kLevelWidth); }
void pember_rfa_btcoex_device_SetLevelA(uint32_t v) { rfa_reg_write(RFA_COEX_LEVEL_A_PEMBER, v); }
void pember_rfa_btcoex_device_SetLevelB(uint32_t v) { rfa_reg_write(RFA_COEX_LEVEL_B_PEMBER, v); }
void pember_rfa_btcoex_device_SetLevelC(uint32_t v) { rfa_reg_write(RFA_COEX_LEVEL_C_PEMBER, v); }
void pember_rfa_btcoex_device_SetLevelD(uint32_t v) { rfa_reg_write(RFA_COEX_LEVEL_D_PEMBER, v); }
void pember_rfa_btcoex_device_SetTopField(uint32_t v) { rfa_reg_rmw(RFA_COEX_TOP_FIELD_PEMBER, ~0x10040D3u, (v << 6) & 0xC0); }
void pember_rfa_btcoex_device_InitLevelD(void) {}
void pember_rfa_btcoex_device_ConfigIf(void) {
  rfa_reg_rmw(B + kCoexIfCfg, 0x1F7FFDF, 0x80000);
  rfa_reg_rmw(B + kCoexEnable, 0x1FF, 0x1E00);
}
void pember_rfa_btcoex_device_SetTopBits7_8(void) { rfa_reg_rmw(RFA_TOP_CTRL_PEMBER, 0x7F833, 0xC); }
void pember_rfa_btcoex_device_ClearTopBits7_8(void) {
  if (plat_get_driver_mode() != PLAT_DRIVER_MODE_FTM) rfa_reg_rmw(RFA_TOP_CTRL_PEMBER, 0x7F833, 0);
}

const rf_chip_btcoex_ops rf_chip_btcoex_ops_4019 = {
    pember_rfa_btcoex_device_SetIfEnable,
    pember_rfa_btcoex_device_SetCtrlBit11,
    pember_rfa_btcoex_device_SetCtrlBit10,
    pember_rfa_btcoex_device_Trigger,
    pember_rfa_btcoex_device_SetModeBit2,
    pember_rfa_btcoex_device_GetPriorityLow,
    pember_rfa_btcoex_device_SetPriority,
    pember_rfa_btcoex_device_SetCtrlBit9,
    pember_rfa_btcoex_device_GetLevelA,
    pember_rfa_btcoex_device_SetLevelA,
    pember_rfa_btcoex_device_GetLevelB,
    pember_rfa_btcoex_device_SetLevelB,
    pember_rfa_btcoex_device_GetLevelC,
    pember_rfa_btcoex_device_SetLevelC,
    pember_rfa_btcoex_device_GetLevelD,
    pember_rfa_btcoex_device_SetLevelD,
    pember_rfa_btcoex_device_SetTopField,
    pember_rfa_btcoex_device_InitLevelD,
    pember_rfa_btcoex_device_ConfigIf,
    halphy_rfa_btcoex_device_ReadReg,
    halphy_rfa_btcoex_device_WriteReg,
    pember_rfa_btcoex_device_SetTopBits7_8,
    pember_rfa_btcoex_device_ClearTopBits7_8,
    nullptr,  // 23: no WSI clock switch
};
