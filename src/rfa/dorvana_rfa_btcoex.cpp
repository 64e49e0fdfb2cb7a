// Bluetooth-coexistence operations of chip 0x4007: the default family's
// interface block with separate field writes for the enable bits and the
// priority halves, its own 8-bit coexistence levels, and no interface
// configuration, register access, top-block controls or WSI clock.
#include "rfa/rfa_api.h"
#include "rfa/rfa_btcoex.h"
#include "rfa/rfa_reg.h"

namespace {

enum : uint32_t {
  B = RFA_COEX_BLOCK,
  kLevelWidth = 0xFF,  // 8 bits read back
};

}  // namespace

void dorvana_rfa_btcoex_device_SetIfEnable(uint32_t on) {
  const uint32_t b = on & 1;
  rfa_reg_rmw(B + kCoexEnable, 0x17FF, b << 11);
  rfa_reg_rmw(B + kCoexEnable, 0x0FFF, b << 12);
}
void dorvana_rfa_btcoex_device_SetCtrlBit11(uint32_t on) { rfa_coex_ctrl_bit(B, 0x17FB, 11, on); }
void dorvana_rfa_btcoex_device_SetCtrlBit10(uint32_t on) { rfa_coex_ctrl_bit(B, 0x1BFB, 10, on); }
void dorvana_rfa_btcoex_device_SetCtrlBit9(uint32_t on) { rfa_coex_ctrl_bit(B, 0x1DFB, 9, on); }
void dorvana_rfa_btcoex_device_SetModeBit2(void) { rfa_coex_mode_bit2(B); }
// The high half first (low half kept), then the low half with bits 16-23 kept.
void dorvana_rfa_btcoex_device_SetPriority(uint32_t high, uint32_t low) {
  rfa_reg_rmw(B + kCoexPriority, 0xFFFF, high << 16);
  rfa_reg_rmw(B + kCoexPriority, 0xFF0000, low & 0xFFFF);
}
uint32_t dorvana_rfa_btcoex_device_GetLevelA(void) { return rfa_coex_level(RFA_COEX_LEVEL_1418, kLevelWidth); }
uint32_t dorvana_rfa_btcoex_device_GetLevelB(void) { return rfa_coex_level(RFA_COEX_LEVEL_141C, kLevelWidth); }
uint32_t dorvana_rfa_btcoex_device_GetLevelC(void) { return rfa_coex_level(RFA_COEX_LEVEL_1410, kLevelWidth); }
uint32_t dorvana_rfa_btcoex_device_GetLevelD(void) { return rfa_coex_level(RFA_COEX_LEVEL_1414, kLevelWidth); }
void dorvana_rfa_btcoex_device_SetLevelA(uint32_t v) { rfa_reg_write(RFA_COEX_LEVEL_1418, v); }
void dorvana_rfa_btcoex_device_SetLevelB(uint32_t v) { rfa_reg_write(RFA_COEX_LEVEL_141C, v); }
void dorvana_rfa_btcoex_device_SetLevelC(uint32_t v) { rfa_reg_write(RFA_COEX_LEVEL_1410, v); }
void dorvana_rfa_btcoex_device_SetLevelD(uint32_t v) { rfa_reg_write(RFA_COEX_LEVEL_1414, v); }
void dorvana_rfa_btcoex_device_Nop(void) {}
void dorvana_rfa_btcoex_device_NopArg(uint32_t) {}

const rf_chip_btcoex_ops rf_chip_btcoex_ops_4007 = {
    dorvana_rfa_btcoex_device_SetIfEnable,
    dorvana_rfa_btcoex_device_SetCtrlBit11,
    dorvana_rfa_btcoex_device_SetCtrlBit10,
    dorvana_rfa_btcoex_device_Nop,  // 3: no trigger
    dorvana_rfa_btcoex_device_SetModeBit2,
    halphy_rfa_btcoex_device_GetPriorityLow,
    dorvana_rfa_btcoex_device_SetPriority,
    dorvana_rfa_btcoex_device_SetCtrlBit9,
    dorvana_rfa_btcoex_device_GetLevelA,
    dorvana_rfa_btcoex_device_SetLevelA,
    dorvana_rfa_btcoex_device_GetLevelB,
    dorvana_rfa_btcoex_device_SetLevelB,
    dorvana_rfa_btcoex_device_GetLevelC,
    dorvana_rfa_btcoex_device_SetLevelC,
    dorvana_rfa_btcoex_device_GetLevelD,
    dorvana_rfa_btcoex_device_SetLevelD,
    dorvana_rfa_btcoex_device_NopArg,  // 16: no top field
    dorvana_rfa_btcoex_device_Nop,     // 17: no level-D set-up
    nullptr,                           // 18-23: none
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};
