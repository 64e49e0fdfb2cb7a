// What the three variants' Bluetooth-coexistence files share: the
// interface block's words and the field setters that differ between the
// variants only in the block and the keep masks.
#pragma once
#include <stdint.h>

#include "rfa/rfa_reg.h"

inline constexpr uint32_t kCoexPriority = 0x14;  // two 16-bit halves
inline constexpr uint32_t kCoexIfCfg = 0x6C;
inline constexpr uint32_t kCoexCtrl = 0xB0;  // control bits 9, 10, 11
inline constexpr uint32_t kCoexTrigger = 0xB4;
inline constexpr uint32_t kCoexEnable = 0xB8;  // enable bits 11-12
inline constexpr uint32_t kCoexMode = 0xBC;
inline constexpr uint32_t kCoexWindowBytes = 0x40000;
inline constexpr uint32_t kCoexBlockedPriority = 0xBEEF;
inline constexpr uint32_t kCoexBlockedWord = 0xDEADBEEF;

// A control bit of +0xB0 (bit `bit` := on & 1) with the variant's keep mask.
inline void rfa_coex_ctrl_bit(uint32_t block, uint32_t keep, uint32_t bit, uint32_t on) {
  rfa_reg_rmw(block + kCoexCtrl, keep, (on << bit) & (1u << bit));
}
// Both enable bits 11 and 12 of +0xB8 := on & 1, low 11 bits kept.
inline void rfa_coex_if_enable(uint32_t block, uint32_t on) {
  const uint32_t b = on & 1;
  rfa_reg_rmw(block + kCoexEnable, 0x7FF, b << 11 | b << 12);
}
inline void rfa_coex_mode_bit2(uint32_t block) { rfa_reg_rmw(block + kCoexMode, 0xB, 4); }
inline uint32_t rfa_coex_priority_low(uint32_t block) { return rfa_reg_read(block + kCoexPriority) & 0xFFFF; }
inline void rfa_coex_priority(uint32_t block, uint32_t high, uint32_t low) {
  rfa_reg_write(block + kCoexPriority, high << 16 | (low & 0xFFFF));
}
// A level register's value, read back with the variant's width.
inline uint32_t rfa_coex_level(uint32_t reg, uint32_t width_mask) { return rfa_reg_read(reg) & width_mask; }

// Default-family slots the other variants' tables share.
uint32_t halphy_rfa_btcoex_device_GetPriorityLow(void);
uint32_t halphy_rfa_btcoex_device_ReadReg(uint32_t offset);
void halphy_rfa_btcoex_device_WriteReg(uint32_t offset, uint32_t value);
