// The chip PAPRD layer (kelvra_paprd): the per-chain PAPRD control blocks of
// the PHY, the small control operations (reset, disable, dump, table-valid
// bits), the state check, the baseband watchdog switch of a training, the
// register routines every chip PAPRD file writes through, and the binding of
// the chip operations into the PAPRD operation table.
#pragma once
#include <stdint.h>

#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/halphy_regs.h"
#include "os/whal_reg.h"

// Fields and values of the PAPRD registers (the registers themselves are
// in the PHY's map, halphy/halphy_regs.h).
enum : uint32_t {
  // CTRL fields
  PAPRD_CTRL0_ENABLE = 1u << 0,
  PAPRD_CTRL0_BIT1 = 1u << 1,
  PAPRD_CTRL1_SAVED_MASK = 0x20003FFF,
  PAPRD_CTRL3_ZERO_BITS = 0xFC00,       // bits 10-15
  PAPRD_CTRL3_VALID_SHIFT = 16,
  // What a refused register read yields.
  PAPRD_READ_FILLER = 0xDEADBEEF,
  PAPRD_TABLE_IDX_BLOCKED_SLOT0 = 13,
  PAPRD_TABLE_IDX_BLOCKED_SLOT1 = 10,
  PAPRD_STATE_VALID_BLOCKED_SLOT1 = 160,
  PAPRD_STATE_NOT_APPLICABLE = 2,
};

// The last dumped chain-0 control registers (CTRL0 without bit 1, CTRL1
// masked, CTRL2, CTRL3 without bits 10-15): for crash dumps and debugging.
extern uint32_t halphy_paprd_dumped_ctrl[4];

// ---- control operations -----------------------------------------------------------------------
void halphy_paprd_device_ResetPaprdCtrl(halphy_phy_handle* phy);
void halphy_paprd_device_DisablePaprd(halphy_phy_handle* phy);
void halphy_paprd_device_DumpCtrlRegs(halphy_phy_handle* phy);
// The four table-valid bits of `chain` for the phy's current result table
// (0 for a chain outside chainMask; 13 / 10 while register access is refused).
uint8_t halphy_paprd_device_GetTableIdx(halphy_phy_handle* phy, uint32_t chain);
// Driver mode 5 only: the baseband watchdog off (disable 1) or on again.
void halphy_paprd_device_SetBbWatchdog(halphy_phy_handle* phy, uint32_t disable);
// 1 PAPRD runs on every tested chain, 0 not, 2 PAPRD does not apply here.
uint32_t halphy_paprd_device_CheckPaprdState(halphy_phy_handle* phy);

// ---- register routines (window addresses; each access asks the access guard) -------------------
// The PHY block base of a handle, and of phy 0 (the training engine's).
uintptr_t halphy_paprd_device_Block(const halphy_phy_handle* phy);
uintptr_t halphy_paprd_device_Block0(void);
// A guarded read: the register, or 0xDEADBEEF without touching the bus
// while access is refused.
uint32_t halphy_paprd_device_RegRead(uintptr_t addr);
// Guarded write (skipped while refused) and plain write (the caller asked).
void halphy_paprd_device_RegWriteChecked(uintptr_t addr, uint32_t value);
void halphy_paprd_device_RegWrite(uintptr_t addr, uint32_t value);
void halphy_paprd_device_RegWriteZero(uintptr_t base, uint32_t offset);
// Read-modify-writes: (read AND keep) OR bits; nothing while refused.
void halphy_paprd_device_RegWriteAndOr(uintptr_t addr, uint32_t keep, uint32_t bits);
// (a AND maskA) OR (b AND maskB), guarded.
void halphy_paprd_device_RegWriteMasked(uintptr_t addr, uint32_t a, uint32_t maskA, uint32_t b, uint32_t maskB);
// `field` shifted by a signed 7-bit count (negative: right; 32 or more: 0).
uint32_t halphy_paprd_device_Shift(uint32_t field, int32_t shift);
// (value AND keep) OR (shifted field AND mask), guarded; RegFieldWrite reads
// the register for the value itself.
void halphy_paprd_device_RegWriteShifted(uintptr_t addr, uint32_t value, uint32_t keep, uint32_t field, int32_t shift,
                                         uint32_t mask);
void halphy_paprd_device_RegFieldWrite(uintptr_t addr, uint32_t keep, uint32_t field, int32_t shift, uint32_t mask);
// value OR (shifted byte AND mask); value OR (1 << bit); both guarded.
void halphy_paprd_device_RegWriteByteField(uintptr_t addr, uint32_t value, uint8_t byte, int32_t shift, uint32_t mask);
void halphy_paprd_device_RegSetBit(uintptr_t addr, uint32_t value, uint32_t bit);
// Mode fields of a register (read-modify-write): mode 1 bit 8 := field bit 0
// (bits 0-7 and 9-18 kept), else bits 10-19 := field (bits 0-9 and 20-29
// kept); the second form: mode 1 bits 13-17 := field, else bits 1-3 :=
// field (bits 4-13 kept).
void halphy_paprd_device_RegWriteModeField(uintptr_t addr, uint32_t mode, uint32_t field);
void halphy_paprd_device_RegWriteModeField2(uintptr_t addr, uint32_t mode, uint32_t field);
// Reads base + offset when allowed (flushing posted writes); the address.
uintptr_t halphy_paprd_device_RegReadFlush(uintptr_t base, uint32_t offset);
void halphy_paprd_device_Delay1us(void);
void halphy_paprd_device_Delay10us(void);

// The chip PAPRD files' assert: fatal, with the source file name
// "kelvra_paprd", the function and the line.
[[noreturn]] void halphy_paprd_device_Assert(const char* func, uint32_t line);

// ---- binding --------------------------------------------------------------------------------
// At the PHY attach: registers the chip record with the core and fills the
// chip slots of the operation table; each chip PAPRD file fills its own.
void halphy_paprd_device_BindOps(void);
void halphy_paprd_device_BindTrainOps(halphy_paprd_ops_t* ops, halphy_paprd_chip_ops* chip);
void halphy_paprd_device_BindCaptureOps(halphy_paprd_ops_t* ops, halphy_paprd_chip_ops* chip);
void halphy_paprd_device_BindTableOps(halphy_paprd_ops_t* ops, halphy_paprd_chip_ops* chip);
void halphy_paprd_device_BindStoreOps(halphy_paprd_ops_t* ops, halphy_paprd_chip_ops* chip);

// The PHY block of phy 0 (its window offset 0x300000 while the phy list has
// no block yet), and the block of `phy` (phy 0's without a handle or block):
// the blocks the training and the memory capture write.
uintptr_t kelvra_paprd_phy0_block(void);
uintptr_t kelvra_paprd_block_of(const halphy_phy_handle* phy);
// Bits lo..hi of a word.
constexpr uint32_t kelvra_paprd_bits(uint32_t lo, uint32_t hi) {
  return (hi >= 31 ? 0xffffffffu : ((1u << (hi + 1)) - 1)) & ~((1u << lo) - 1);
}
// Field lo..hi of the register at `blk` + `off` := value; the other bits
// survive only where `keep` has them (nothing while access is refused).
inline void kelvra_paprd_field(uintptr_t blk, uint32_t off, uint32_t lo, uint32_t hi, uint32_t value,
                               uint32_t keep = 0xffffffffu) {
  whal_wr_bits(blk + off, lo, hi - lo + 1, value, ~keep);
}
