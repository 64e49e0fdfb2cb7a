// The chip PAPRD layer's control registers and state checks, its register
// routines and the binding of the chip operations into the PAPRD table.
//
// Every access asks the register-access guard first: a write is skipped and
// a read yields a filler while the WLAN core's registers are unreachable,
// and a write is followed by the 1-microsecond settle wait unless the
// no-wait flag is set.
#include "halphy/chip/kelvra_paprd.h"

#include <initializer_list>

#include "halphy/chip/kelvra_phy.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg.h"
#include "tovu.h"

// Controls and checks the PAPRD registers of a PHY's two chains, using helpers that build register
// words from keep masks and shifted fields. The control operations turn a PHY handle into a block
// address, and the reset and disable operations touch chain 1 only if the state's chainMask
// includes it. The state check weighs the enable switches against the hardware's enable and valid
// bits and records a result for each chain it covers. BindOps gathers these operations in one
// static record, which has to be filled before the core can call through it.
WLAN_BSS uint32_t halphy_paprd_dumped_ctrl[4];
// The chip record the core calls up through, filled at bind time.
WLAN_BSS halphy_paprd_chip_ops halphy_paprd_chip_rec;

namespace {

enum : uint32_t {
  PAPRD_SIGNED7_SIGN = 0x40,
  PAPRD_SIGNED7_MASK = 0x7F,
  PAPRD_SHIFT_LIMIT = 32,
  PAPRD_LONG_WAIT_US = 10,
  PAPRD_VALID_SLOT0 = 0x0F,    // CTRL3 >> 16: the valid bits of tables 0-3
  PAPRD_VALID_SLOT1 = 0xF0,    // ... and of tables 4-7
  // Each threshold is the lowest valid bit of its slot, so after masking, a single valid table is
  // enough to reach it: 0x20 is 32, and 32 >= 16.
  PAPRD_THRESHOLD_SLOT0 = 1,
  PAPRD_THRESHOLD_SLOT1 = 16,
  PAPRD_WDOG_BIT0 = 1u << 0,
  PAPRD_WDOG_BIT1 = 1u << 1,
  PAPRD_CFG_MODE_CHAIN0 = 2,
  PAPRD_CFG_MODE_CHAIN1 = 3,
};

// A null handle or an id out of range becomes 0, which keeps the index into halphy_phy_state
// within bounds.
uint32_t phy_id(const halphy_phy_handle* phy) { return phy && phy->phy_id < HALPHY_MAX_PHYS ? phy->phy_id : 0; }
const halphy_phy_state_t& phy_state(const halphy_phy_handle* phy) { return halphy_phy_state[phy_id(phy)]; }
// Takes the chain 0 offset for both chains; chain 1's copy of the register lies PHY_CHAIN1_DELTA
// higher.
uint32_t chain_block(const halphy_phy_handle* phy, uint32_t chain, uint32_t b0_offset) {
  return (uint32_t)halphy_paprd_device_Block(phy) + b0_offset + (chain ? (uint32_t)PHY_CHAIN1_DELTA : 0u);
}
bool chain1_in_mask(const halphy_phy_handle* phy) { return halphy_paprd_GetState(phy)->chainMask >> 1 & 1; }

}  // namespace

// ---- register routines ----------------------------------------------------------------------

uintptr_t halphy_paprd_device_Block(const halphy_phy_handle* phy) { return phy ? phy->phy_regs : 0; }
uintptr_t halphy_paprd_device_Block0(void) { return halphy_phy_list.phys[0].phy_regs; }
uintptr_t kelvra_paprd_phy0_block(void) {
  const uintptr_t b = halphy_phy_list.phys[0].phy_regs;
  return b ? b : (uintptr_t)WIN_PHY0_BLOCK;
}
// Unlike halphy_paprd_device_Block, which gives 0 for a null handle, this falls back to phy 0's
// block.
uintptr_t kelvra_paprd_block_of(const halphy_phy_handle* phy) {
  return phy && phy->phy_regs ? phy->phy_regs : kelvra_paprd_phy0_block();
}

uint32_t halphy_paprd_device_RegRead(uintptr_t addr) {
  return whal_rd((uint32_t)addr);
}
void halphy_paprd_device_Delay1us(void) {
  if (!whal_reg_nowait) tovu_busywait(WHAL_REG_SETTLE_US);
}
// Waits whether or not the no-wait flag is set, unlike the 1-microsecond delay.
void halphy_paprd_device_Delay10us(void) { tovu_busywait(PAPRD_LONG_WAIT_US); }
void halphy_paprd_device_RegWrite(uintptr_t addr, uint32_t value) {
  hwio_write32((uint32_t)addr, value);
  halphy_paprd_device_Delay1us();
}
void halphy_paprd_device_RegWriteChecked(uintptr_t addr, uint32_t value) {
  whal_wr((uint32_t)addr, value);
}
void halphy_paprd_device_RegWriteZero(uintptr_t base, uint32_t offset) {
  halphy_paprd_device_RegWriteChecked(base + offset, 0);
}
// `keep` marks the register bits that survive and `bits` those that are set; a field is cleared by
// leaving it out of both.
void halphy_paprd_device_RegWriteAndOr(uintptr_t addr, uint32_t keep, uint32_t bits) {
  whal_wr_keep((uint32_t)addr, keep, bits);
}
// Builds the whole word without reading the register, so bits outside both masks are written as 0.
void halphy_paprd_device_RegWriteMasked(uintptr_t addr, uint32_t a, uint32_t maskA, uint32_t b, uint32_t maskB) {
  halphy_paprd_device_RegWriteChecked(addr, (a & maskA) | (b & maskB));
}
// Shifts left for a positive count and right for a negative one. A distance of 32 or more gives 0
// explicitly, because C++ leaves such a shift of a 32-bit value undefined.
uint32_t halphy_paprd_device_Shift(uint32_t field, int32_t shift) {
  // The count is a signed 7-bit number.
  uint32_t raw = (uint32_t)shift & PAPRD_SIGNED7_MASK;
  // 0x7E is 126 with the sign bit set, so it becomes 126 - 128 = -2, a right shift by 2. A plain
  // count of 64 or more wraps the same way: 100 turns into -28.
  const int32_t s = (raw & PAPRD_SIGNED7_SIGN) ? (int32_t)raw - (int32_t)(PAPRD_SIGNED7_MASK + 1) : (int32_t)raw;
  if (s >= 0) return s >= (int32_t)PAPRD_SHIFT_LIMIT ? 0 : field << s;
  return -s >= (int32_t)PAPRD_SHIFT_LIMIT ? 0 : field >> -s;
}
// `keep` applies to the caller's `value` and `mask` to the shifted field; the register is not read
// here.
void halphy_paprd_device_RegWriteShifted(uintptr_t addr, uint32_t value, uint32_t keep, uint32_t field, int32_t shift,
                                         uint32_t mask) {
  halphy_paprd_device_RegWriteChecked(addr, (value & keep) | (halphy_paprd_device_Shift(field, shift) & mask));
}
void halphy_paprd_device_RegFieldWrite(uintptr_t addr, uint32_t keep, uint32_t field, int32_t shift, uint32_t mask) {
  // Without this return a blocked register's new word would be built from a value that was never
  // read from it.
  if (!whal_reg_access_allowed()) return;
  halphy_paprd_device_RegWriteShifted(addr, whal_reg_read((uint32_t)addr), keep, field, shift, mask);
}
// The field is only ORed in, so its bits in `value` have to be 0 beforehand.
void halphy_paprd_device_RegWriteByteField(uintptr_t addr, uint32_t value, uint8_t byte, int32_t shift, uint32_t mask) {
  halphy_paprd_device_RegWriteChecked(addr, value | (halphy_paprd_device_Shift(byte, shift) & mask));
}
void halphy_paprd_device_RegSetBit(uintptr_t addr, uint32_t value, uint32_t bit) {
  halphy_paprd_device_RegWriteChecked(addr, value | halphy_paprd_device_Shift(1, (int32_t)bit));
}
// Mode 1 puts one bit at bit 8 and keeps the other bits of 0-18; other modes put ten bits at 10-19
// and keep 0-9 and 20-29. Bits outside these ranges are written as 0. With mode 0, field 5 becomes
// 5 << 10 = 0x1400.
void halphy_paprd_device_RegWriteModeField(uintptr_t addr, uint32_t mode, uint32_t field) {
  if (mode == 1) halphy_paprd_device_RegFieldWrite(addr, 0x7FEFF, field & 1, 8, 1u << 8);
  else halphy_paprd_device_RegFieldWrite(addr, 0x3FF003FF, field, 10, 0xFFC00);
}
// Mode 1 replaces bits 13-17 and keeps all others. Other modes place three bits at 1-3 and keep
// only bits 4-13; field 9 then gives 0x12 & 0xE = 2, losing its top bit.
void halphy_paprd_device_RegWriteModeField2(uintptr_t addr, uint32_t mode, uint32_t field) {
  if (mode == 1) halphy_paprd_device_RegFieldWrite(addr, ~0x3E000u, field, 13, 0x3E000);
  else halphy_paprd_device_RegFieldWrite(addr, 0x3FF0, field, 1, 0xE);
}
// The address is returned even when the guard skips the read, so it is no sign that the read took
// place.
uintptr_t halphy_paprd_device_RegReadFlush(uintptr_t base, uint32_t offset) {
  const uintptr_t addr = base + offset;
  if (whal_reg_access_allowed()) (void)whal_reg_read((uint32_t)addr);
  return addr;
}

// ---- control operations -----------------------------------------------------------------------

void halphy_paprd_device_ResetPaprdCtrl(halphy_phy_handle* phy) {
  const uintptr_t base = halphy_paprd_device_Block(phy);
  for (uint32_t off : {PAPRD_B0_CTRL0, PAPRD_B0_CTRL1, PAPRD_B0_CTRL2, PAPRD_B0_CTRL3})
    halphy_paprd_device_RegWriteZero(base, off);
  if (!chain1_in_mask(phy)) return;
  for (uint32_t off : {PAPRD_B1_CTRL0, PAPRD_B1_CTRL1, PAPRD_B1_CTRL2, PAPRD_B1_CTRL3})
    halphy_paprd_device_RegWriteZero(base, off);
}

// Clears two bits of CTRL0 and leaves the other control registers alone, whereas ResetPaprdCtrl
// zeroes all four, valid bits included.
void halphy_paprd_device_DisablePaprd(halphy_phy_handle* phy) {
  const uint32_t keep = ~(PAPRD_CTRL0_ENABLE | PAPRD_CTRL0_BIT1);
  halphy_paprd_device_RegWriteAndOr(chain_block(phy, 0, PAPRD_B0_CTRL0), keep, 0);
  if (chain1_in_mask(phy)) halphy_paprd_device_RegWriteAndOr(chain_block(phy, 1, PAPRD_B0_CTRL0), keep, 0);
}

void halphy_paprd_device_DumpCtrlRegs(halphy_phy_handle* phy) {
  const uint32_t offs[4] = {PAPRD_B0_CTRL0, PAPRD_B0_CTRL1, PAPRD_B0_CTRL2, PAPRD_B0_CTRL3};
  const uint32_t masks[4] = {~PAPRD_CTRL0_BIT1, PAPRD_CTRL1_SAVED_MASK, 0xFFFFFFFFu, ~PAPRD_CTRL3_ZERO_BITS};
  uint32_t v[4];
  for (uint32_t i = 0; i < 4; ++i) {
    v[i] = halphy_paprd_device_RegRead(chain_block(phy, 0, offs[i])) & masks[i];
    // Holds chain 0 of the PHY dumped last; chain 1's values are only logged, and only for phy 0.
    halphy_paprd_dumped_ctrl[i] = v[i];
  }
  WLAN_MSG(MSG_LEGACY_HIGH, " B0_CTRL0 %x", v[0]);
  WLAN_MSG(MSG_LEGACY_HIGH, " B0_CTRL1 %x", v[1]);
  WLAN_MSG(MSG_LEGACY_HIGH, " B0_CTRL2 %x", v[2]);
  WLAN_MSG(MSG_LEGACY_HIGH, " B0_CTRL3 %x", v[3]);
  if (phy_id(phy) != 0) return;
  for (uint32_t i = 0; i < 4; ++i) v[i] = halphy_paprd_device_RegRead(chain_block(phy, 1, offs[i])) & masks[i];
  WLAN_MSG(MSG_LEGACY_HIGH, " B1_CTRL0 %x", v[0]);
  WLAN_MSG(MSG_LEGACY_HIGH, " B1_CTRL1 %x", v[1]);
  WLAN_MSG(MSG_LEGACY_HIGH, " B1_CTRL2 %x", v[2]);
  WLAN_MSG(MSG_LEGACY_HIGH, " B1_CTRL3 %x", v[3]);
}

// Despite the name, the result is a set of four valid bits, not an index. If CTRL3's valid byte is
// 0x2F, slot 0 yields 0xF and slot 1 yields 0x2. A chain out of range or outside chainMask yields
// 0.
uint8_t halphy_paprd_device_GetTableIdx(halphy_phy_handle* phy, uint32_t chain) {
  if (chain >= HALPHY_PAPRD_CHAINS || !(halphy_paprd_GetState(phy)->chainMask >> chain & 1)) return 0;
  const bool slot1 = phy_state(phy).fcs_table == 1;
  // The register cannot be read here, so the answer is a fixed value for the slot.
  if (!whal_reg_access_allowed()) return slot1 ? PAPRD_TABLE_IDX_BLOCKED_SLOT1 : PAPRD_TABLE_IDX_BLOCKED_SLOT0;
  const uint32_t v = whal_reg_read(chain_block(phy, chain, PAPRD_B0_CTRL3));
  return (uint8_t)(v >> (PAPRD_CTRL3_VALID_SHIFT + (slot1 ? 4 : 0)) & 0xF);
}

void halphy_paprd_device_SetBbWatchdog(halphy_phy_handle* phy, uint32_t disable) {
  // In every other driver mode the watchdog register is left untouched.
  if (plat_get_driver_mode() != PLAT_DRIVER_MODE_COLD_BOOT_CAL) return;
  const uintptr_t reg = halphy_paprd_device_Block(phy) + HALPHY_BB_WATCHDOG_CTRL_1;
  // Only the value 1 disables; any other value, not just 0, enables. Both paths change bit 1 first
  // and bit 0 in a second write.
  if (disable == 1) {
    halphy_paprd_device_RegWriteAndOr(reg, ~PAPRD_WDOG_BIT1, 0);
    halphy_paprd_device_RegWriteAndOr(reg, ~PAPRD_WDOG_BIT0, 0);
    WLAN_MSG(MSG_LEGACY_HIGH, "watchdog disabled    BB_WATCHDOG_CTRL_1 = 0x%08X", halphy_paprd_device_RegRead(reg));
  } else {
    halphy_paprd_device_RegWriteAndOr(reg, ~0u, PAPRD_WDOG_BIT1);
    halphy_paprd_device_RegWriteAndOr(reg, ~0u, PAPRD_WDOG_BIT0);
    WLAN_MSG(MSG_LEGACY_HIGH, "watchdog enabled    BB_WATCHDOG_CTRL_1 = 0x%08X", halphy_paprd_device_RegRead(reg));
  }
}

// Returns PAPRD_STATE_NOT_APPLICABLE if a switch for the band is off; otherwise it is non-zero
// only if each chain in the mask is enabled and has a valid table in the active slot. The early
// returns leave chainResult unchanged.
uint32_t halphy_paprd_device_CheckPaprdState(halphy_phy_handle* phy) {
  halphy_paprd_state& s = *halphy_paprd_GetState(phy);
  const halphy_paprd_params& p = *halphy_paprd_GetParams(phy);
  const halphy_phy_state_t& ps = phy_state(phy);
  const uint32_t id = phy_id(phy);
  uint32_t tx = 0, rx = 0;
  halphy_reset_GetChainMasks(id, &tx, &rx);
  const uint32_t cfg = halphy_bdf_GetModalCfgMode(halphy_paprd_GetBandFromFreq(s.curFreq) == HALPHY_PAPRD_BAND_2G);
  uint32_t mask = tx;
  // These two modes override the transmit mask with a single chain: 2 means chain 1 alone, 1 means
  // chain 0 alone.
  if (cfg == PAPRD_CFG_MODE_CHAIN1) mask = 2;
  else if (cfg == PAPRD_CFG_MODE_CHAIN0) mask = 1;
  const uint16_t chan = ps.cur_chan.mhz;
  WLAN_MSG(MSG_LEGACY_HIGH, "PAPRD state check: chan %d phy %d enable2g %d", chan, id, s.enable2g);
  WLAN_MSG(MSG_LEGACY_HIGH, "PAPRD state check: enable5g %d", s.enable5g);

  // From here the band follows the current channel's centre frequency, while the mode above was
  // picked from s.curFreq.
  const uint32_t band = halphy_paprd_GetBandFromFreq(ps.cur_chan.band_center_freq1);
  if (band != HALPHY_PAPRD_BAND_2G) {
    if (p.dpdEnable5g == 0) {
      WLAN_MSG(MSG_LEGACY_HIGH, "PAPRD state check: DPD off in 5 GHz (chan %d)", chan);
      return PAPRD_STATE_NOT_APPLICABLE;
    }
  } else if (p.dpdEnable2g == 0) {
    return PAPRD_STATE_NOT_APPLICABLE;
  }
  // The parameter switch and the state's own switch for the band both have to be on.
  if ((band != HALPHY_PAPRD_BAND_2G ? s.enable5g : s.enable2g) == 0) return PAPRD_STATE_NOT_APPLICABLE;

  const bool slot1 = ps.fcs_table == 1;
  uint32_t enable[HALPHY_PAPRD_CHAINS] = {}, valid[HALPHY_PAPRD_CHAINS] = {};
  for (uint32_t c = 0; c < HALPHY_PAPRD_CHAINS; ++c) {
    // Chain 1 is read only when the mask includes it; otherwise its entries stay 0. Chain 0 is
    // read even for mask 2, and the loop below then ignores it.
    if (c == 1 && mask <= 1) break;
    if (whal_reg_access_allowed()) {
      enable[c] = whal_reg_read(chain_block(phy, c, PAPRD_B0_CTRL0)) & PAPRD_CTRL0_ENABLE;
      const uint32_t v3 = whal_reg_read(chain_block(phy, c, PAPRD_B0_CTRL3)) >> PAPRD_CTRL3_VALID_SHIFT;
      valid[c] = v3 & (slot1 ? PAPRD_VALID_SLOT1 : PAPRD_VALID_SLOT0);
    } else {
      // With the registers blocked, fixed values go through the same test below, so the result
      // then says nothing about the hardware.
      enable[c] = 1;
      valid[c] = slot1 ? PAPRD_STATE_VALID_BLOCKED_SLOT1 : PAPRD_TABLE_IDX_BLOCKED_SLOT0;
    }
  }
  const uint32_t threshold = slot1 ? PAPRD_THRESHOLD_SLOT1 : PAPRD_THRESHOLD_SLOT0;
  // Starts at 1 because the chain results are ANDed in; an empty mask therefore returns 1.
  uint32_t ret = 1;
  for (uint32_t c = 0; c < HALPHY_PAPRD_CHAINS; ++c) {
    if (!(mask >> c & 1)) continue;
    // In slot 1, a valid byte of 0x10 on chain 0 masks to 16 and passes, so the chain reports its
    // enable bit. A byte of 0x0F on chain 1 masks to 0 and reports 0, which makes the return value
    // 0 as well.
    const uint32_t r = valid[c] < threshold ? 0 : enable[c];
    // A chain outside the mask keeps its earlier result, which the log line below still prints.
    s.chainResult[c] = (uint8_t)r;
    ret &= r;
  }
  WLAN_PRINTF(MSG_LEGACY_HIGH, "PAPRD state check: fcs_table %d chan %d results %d %d", ps.fcs_table, chan,
              s.chainResult[0], s.chainResult[1]);
  return ret;
}

void halphy_paprd_device_Assert(const char* func, uint32_t line) { cmnos_assert("kelvra_paprd", func, line); }

// ---- binding --------------------------------------------------------------------------------

void halphy_paprd_device_BindOps(void) {
  halphy_paprd_chip_ops& c = halphy_paprd_chip_rec;
  // Clears entries left by an earlier bind before the record is filled again.
  c = {};
  c.lock_phy = halphy_lock_phy;
  c.unlock_phy = halphy_unlock_phy;
  c.lock_held = halphy_phy_lock_held;
  c.phy_mode_bits = halphy_reset_device_GetPhyModeBits;
  // The entry takes no arguments, so the lambda fixes both of them at 0.
  c.paprd_board_flag = [] { return halphy_bdf_IsPaprdBoardFlagSet(0, 0); };
  c.CheckPaprdState = halphy_paprd_device_CheckPaprdState;
  c.ResetPaprdCtrl = halphy_paprd_device_ResetPaprdCtrl;
  c.DisablePaprd = halphy_paprd_device_DisablePaprd;
  c.DumpCtrlRegs = halphy_paprd_device_DumpCtrlRegs;
  c.GetTableIdx = halphy_paprd_device_GetTableIdx;
  c.SetBbWatchdog = halphy_paprd_device_SetBbWatchdog;
  // The four binders receive the shared operations table together with this record, after the
  // entries above are in place.
  halphy_paprd_device_BindTrainOps(&halphy_paprd_ops, &c);
  halphy_paprd_device_BindCaptureOps(&halphy_paprd_ops, &c);
  halphy_paprd_device_BindTableOps(&halphy_paprd_ops, &c);
  halphy_paprd_device_BindStoreOps(&halphy_paprd_ops, &c);
  // Comes last, so the core is handed a filled record. Its address stays valid after this function
  // returns because the record is static.
  halphy_paprd_register_chip_ops(&c);
}
