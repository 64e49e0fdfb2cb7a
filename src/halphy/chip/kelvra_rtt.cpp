// The baseband chip's ranging (fine timing measurement) capture controls:
// the capture control register's arm and mode bits, the forced control bit
// 2 and the capture bits 30-31 of 0x2280 that a ranging frame changes and
// the restore puts back, the strongest-receive-chain selection, the
// capture preparation and the channel-dump reads. The MAC hardware
// abstraction calls them under the phy lock.
#include "halphy/cal/halphy_cal_regs.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_regs.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg.h"

// Works on the capture registers a few bits at a time, mostly by guarded read-modify-writes at an
// offset from the phy's register base. ForceCtrlBit2 and RestoreCtrlBit2 form a pair through
// halphy_rtt_save, and RestoreCaptureCfg writes back two more bits from the same record. The dump
// reader picks a half of the trace words in PHYDBG_CAPTURE_SEL, the register that also holds the
// arm and mode bits. Functions given a phy handle assert that the phy lock is held.
CMNOS_ASSERT_FILE("kelvra_rtt");

// Static storage starts at zero, so a restore with nothing saved before it clears the bits instead
// of leaving them as they are.
WLAN_BSS halphy_rtt_save_rec halphy_rtt_save[HALPHY_MAX_PHYS];

namespace {

enum : uint32_t {
  CAPTURE_MODE_ONE = 1,
  CAPTURE_MODE_TWO = 2,
  RTT_CTRL_BIT2 = 1u << 2,
  PREP_BIT6 = 1u << 6,
  PREP_FIELD_A_MASK = 0x1ff << 7,  // bits 7-15 := 0x100
  PREP_FIELD_A = 0x100u << 7,
  PREP_FIELD_B_MASK = 0x1ffu << 16,  // bits 16-24 := 0xff
  PREP_FIELD_B = 0xffu << 16,
  CHAIN_FIX_BIT = 1u << 28,
  CHAIN_SHIFT = 29,
  CHAIN_MASK = 3u << 29,
  RX_BW_MASK = 7,
  // Equals the low three bits of the refused-read value 0xdeadbeef, so GetRxBw answers as a masked
  // blocked read would.
  RX_BW_BLOCKED = 7,
  CAPTURE_CFG_BIT30 = 1u << 30,
  CAPTURE_CFG_BIT31 = 1u << 31,
};

uint32_t regs(const halphy_phy_handle* phy) { return (uint32_t)phy->phy_regs; }
halphy_rtt_save_rec& save_of(uint32_t phy_id) { return halphy_rtt_save[phy_id & 1]; }

}  // namespace

// Takes the value first and the address second. The address is an offset from wlan_hwio_base, not
// from a phy's register base.
void halphy_rtt_device_RegWrite(uint32_t value, uint32_t addr) {
  halphy_device_RegWrite((uintptr_t)wlan_hwio_base + addr, value);
}

void halphy_rtt_device_RearmCapture(uint32_t phy_regs) { whal_rmw(phy_regs + PHYDBG_CAPTURE_SEL, 0, PHYDBG_CAPTURE_SEL_REARM.mask()); }

// Mode 1 sets the mode bits and mode 2 clears them. Any other value, 0 included, clears the re-arm
// bits that RearmCapture sets and does not write the mode.
void halphy_rtt_device_SetCaptureMode(uint32_t phy_regs, uint32_t mode) {
  if (mode == CAPTURE_MODE_ONE)
    whal_rmw(phy_regs + PHYDBG_CAPTURE_SEL, 0, PHYDBG_CAPTURE_SEL_MODE.mask());
  else if (mode == CAPTURE_MODE_TWO)
    whal_rmw(phy_regs + PHYDBG_CAPTURE_SEL, PHYDBG_CAPTURE_SEL_MODE.mask(), 0);
  else
    whal_rmw(phy_regs + PHYDBG_CAPTURE_SEL, PHYDBG_CAPTURE_SEL_REARM.mask(), 0);
}

void halphy_rtt_device_ForceCtrlBit2(halphy_phy_handle* phy) {
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  const uint32_t r = regs(phy) + RTT_CTRL;
  // The old bit must be read before it is set. A second force before the restore would save the
  // forced 1 and lose the original value.
  save_of(phy->phy_id).ctrl_bit2 = whal_reg_access_allowed() ? (whal_reg_read(r) >> 2 & 1) : 1;
  whal_rmw(r, 0, RTT_CTRL_BIT2);
}

// phy_id picks the saved bit and phy_regs the register to write, so both must belong to the same
// phy.
void halphy_rtt_device_RestoreCtrlBit2(uint32_t phy_id, uint32_t phy_regs) {
  A_ASSERT(phy_id < HALPHY_MAX_PHYS && halphy_phy_lock_held((uint8_t)phy_id));
  whal_rmw(phy_regs + RTT_CTRL, RTT_CTRL_BIT2, save_of(phy_id).ctrl_bit2 ? (uint32_t)RTT_CTRL_BIT2 : 0u);
}

void halphy_rtt_device_ReadChannelDumpChunk(halphy_phy_handle* phy, uint32_t* out, uint32_t sel, uint32_t wide,
                                            uint32_t index, uint32_t half) {
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  const uint32_t b = regs(phy);
  // The half must be selected before the window is read, because both halves appear at the same
  // address.
  whal_rmw(b + PHYDBG_CAPTURE_SEL, PHYDBG_CAPTURE_SEL_HALF.mask(), PHYDBG_CAPTURE_SEL_HALF.make(half ? 1 : 0));
  uint32_t src;
  // A nonzero wide overrides sel. With wide 0 and sel above 1 nothing is read and *out keeps its
  // old value.
  if (wide || sel == 1)
    src = PHY_TRACE_MEM_1;
  else if (sel == 0)
    src = PHY_TRACE_MEM_0;
  else
    return;
  *out = whal_rd(b + src + 4 * index);
}

void halphy_rtt_device_ReadChannelDump(halphy_phy_handle* phy, uint32_t* out, uint32_t count, uint32_t sel,
                                       uint32_t wide) {
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  if (count <= 1) return;
  // Each window word fills two output words, the half-0 value at even positions and the half-1
  // value at odd ones. An odd count is rounded down: count 5 gives n = 2, fills out[0] to out[3]
  // and leaves out[4] untouched.
  const uint32_t n = count / 2;
  for (uint32_t i = 0; i < n; ++i) halphy_rtt_device_ReadChannelDumpChunk(phy, &out[2 * i], sel, wide, i, 0);
  for (uint32_t i = 0; i < n; ++i) halphy_rtt_device_ReadChannelDumpChunk(phy, &out[2 * i + 1], sel, wide, i, 1);
}

uint32_t halphy_rtt_device_GetRxBw(halphy_phy_handle* phy) {
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  return whal_reg_access_allowed() ? whal_reg_read(regs(phy) + PHY_RX_CHAIN_SEL) & RX_BW_MASK : (uint32_t)RX_BW_BLOCKED;
}

void halphy_rtt_device_RestoreCaptureCfg(halphy_phy_handle* phy) {
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  const halphy_rtt_save_rec& s = save_of(phy->phy_id);
  const uint32_t r = regs(phy) + HALPHY_RTT_CAPTURE_CFG;
  whal_rmw(r, CAPTURE_CFG_BIT30, s.capture_bit30 ? (uint32_t)CAPTURE_CFG_BIT30 : 0u);
  whal_rmw(r, CAPTURE_CFG_BIT31, s.capture_bit31 ? (uint32_t)CAPTURE_CFG_BIT31 : 0u);
}

void halphy_rtt_device_ConfigStrongestRxChain(halphy_phy_handle* phy, uint32_t fix, uint32_t chain) {
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  WLAN_MSG(MSG_LEGACY_MED, "halphy_rtt_device_ConfigStrongestRxChain: fix: %d chain_index: %d", fix, chain);
  const uint32_t r = regs(phy) + RTT_CHAIN_CTRL;
  // Only the low two bits of chain reach bits 29-30: chain 2 with fix set gives 0x50000000.
  // Without fix, bit 28 is cleared and the chain field stays as it was.
  if (fix)
    whal_rmw(r, CHAIN_FIX_BIT | CHAIN_MASK, CHAIN_FIX_BIT | (chain << CHAIN_SHIFT & CHAIN_MASK));
  else
    whal_rmw(r, CHAIN_FIX_BIT, 0);
}

void halphy_rtt_device_PrepareCapture(halphy_phy_handle* phy) {
  A_ASSERT(halphy_phy_lock_held(phy->phy_id));
  const uint32_t r = regs(phy) + RTT_CTRL;
  // The three steps leave bits 6-24 as 0x00ff8040 and do not touch bit 2, so the forced control
  // bit survives the preparation.
  whal_rmw(r, 0, PREP_BIT6);
  whal_rmw(r, PREP_FIELD_A_MASK, PREP_FIELD_A);
  whal_rmw(r, PREP_FIELD_B_MASK, PREP_FIELD_B);
  WLAN_MSG(MSG_LEGACY_MED, "halphy_rtt_device_PrepareCapture: 0x405f8 = 0x%x",
           whal_rd(r));
}
