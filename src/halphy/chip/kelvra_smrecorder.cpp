// The PHY's state-machine recorder: programs the recorder, re-arms it with
// the sleep configuration, stops it and copies its trace memory out into
// static buffers that survive into the crash dump.
#include "halphy/chip/kelvra_smrecorder.h"

#include "halphy/chip/kelvra_common_device.h"
#include "halphy/halphy_regs.h"

#include <string.h>

#include "hwio.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg.h"

// Runs the recorder through its control and configuration registers and moves its trace into the
// static buffers. Start clears the phy's buffers and programs a fresh recording, Rearm sets other
// control and configuration values without clearing anything, and Dump stops the recorder before
// it copies. After a Dump or Disable, recording resumes only through Start or Rearm. Phy 0 uses
// slot 0 and a second trace buffer, and another id uses slot 1. A null phy is ignored.
WLAN_BSS halphy_smrecorder_status_t halphy_smrecorder_status;
WLAN_BSS uint32_t halphy_smrecorder_trace_buf[2][HALPHY_SMREC_BUF_WORDS];
WLAN_BSS uint32_t halphy_smrecorder_trace2_buf[HALPHY_SMREC_BUF_WORDS];
WLAN_BSS uint32_t halphy_smrecorder_last_dump[2 * HALPHY_SMREC_ENTRIES];

namespace {
enum : uint32_t {
  CTRL_EN = SMREC_CTRL_EN.mask(),
  CTRL_TOP = 0xf0000000u,  // bits 28-31, always written 0
  CTRL_BITS = 0x0fffffffu,
  // Bit 0 is set here and clear in REARM_CTRL; Rearm sets CTRL_EN in a last step of its own.
  START_CTRL = 0x01039fe1,
  REARM_CTRL = 0x01e3ffe0,
  // 0x0eadbeef, the refused-read value cut to the 28 control bits, so a blocked dump can be
  // recognised in the status.
  BLOCKED_CTRL = WHAL_REG_BLOCKED_READ & CTRL_BITS,
};

// Control field bits lo..lo+width-1 := v, bits 28-31 cleared.
void ctrl_field(const halphy_phy_handle* phy, uint32_t lo, uint32_t width, uint32_t v) {
  whal_wr_bits(phy->phy_regs + SMREC_CTRL, lo, width, v, CTRL_TOP);
}
bool is_phy0(const halphy_phy_handle* phy) { return phy->phy_id == 0; }
}  // namespace

void halphy_smrecorder_device_Start(halphy_phy_handle* phy) {
  if (!phy) return;
  const bool p0 = is_phy0(phy);
  // The status record and halphy_smrecorder_last_dump are not cleared, so the previous dump stays
  // readable there until the next one.
  memset(halphy_smrecorder_trace_buf[p0 ? 0 : 1], 0, sizeof halphy_smrecorder_trace_buf[0]);
  if (p0) memset(halphy_smrecorder_trace2_buf, 0, sizeof halphy_smrecorder_trace2_buf);
  // The recorder is stopped first, so that it does not run on half-changed settings.
  whal_rmw(phy->phy_regs + SMREC_CTRL, CTRL_EN | CTRL_TOP, 0);
  // Clears bits 18 and 25-31 and keeps the others.
  whal_rmw(phy->phy_regs + RXG_FORCE, ~0x01fbffffu, 0);
  whal_rmw(phy->phy_regs + PHYDBG_CAPTURE_SEL, PHYDBG_CAPTURE_SEL_REARM.mask(), 0);
  whal_rmw(phy->phy_regs + PHYDBG_CAPTURE_SEL, PHYDBG_CAPTURE_SEL_MODE.mask(), 0);
  ctrl_field(phy, 1, 2, 0);
  ctrl_field(phy, 3, 2, 0);
  ctrl_field(phy, 5, 12, 0x07f);
  ctrl_field(phy, 17, 4, p0 ? 3 : 1);
  ctrl_field(phy, 21, 4, 0xf);
  ctrl_field(phy, 25, 1, 1);
  whal_rmw(phy->phy_regs + SMREC_CFG, SMREC_CFG_LOW.mask() | SMREC_CFG_HIGH.mask(), SMREC_CFG_LOW.make(0x3ff));
  halphy_common_device_ClearHistMem(phy);
  // This write replaces the whole control word, including the fields set above: bits 5-16, for
  // example, go from 0x07f to 0xcff. A change to the final settings must therefore be made in
  // START_CTRL.
  whal_wr(phy->phy_regs + SMREC_CTRL, START_CTRL);
}

void halphy_smrecorder_device_Rearm(halphy_phy_handle* phy) {
  if (!phy) return;
  (void)whal_rd(phy->phy_regs + SMREC_CTRL);
  whal_rmw(phy->phy_regs + SMREC_CTRL, CTRL_EN | CTRL_TOP, 0);
  whal_wr(phy->phy_regs + SMREC_CTRL, REARM_CTRL);
  (void)whal_rd(phy->phy_regs + SMREC_CFG);
  // The low field gets 0x3fe, where Start uses 0x3ff. The next two steps clear the middle field
  // and set bits 16 and 15.
  whal_rmw(phy->phy_regs + SMREC_CFG, SMREC_CFG_LOW.mask() | SMREC_CFG_HIGH.mask(), SMREC_CFG_LOW.make(0x3fe));
  whal_rmw(phy->phy_regs + SMREC_CFG, SMREC_CFG_MID.mask() | SMREC_CFG_BIT16.mask() | SMREC_CFG_HIGH.mask(),
           SMREC_CFG_BIT16.mask());
  whal_rmw(phy->phy_regs + SMREC_CFG, SMREC_CFG_MID.mask() | SMREC_CFG_BIT15.mask() | SMREC_CFG_HIGH.mask(),
           SMREC_CFG_BIT15.mask());
  // Enabling comes last, once both registers hold their new values.
  whal_rmw(phy->phy_regs + SMREC_CTRL, CTRL_TOP, CTRL_EN);
}

void halphy_smrecorder_device_Disable(halphy_phy_handle* phy) {
  if (!phy) return;
  (void)whal_rd(phy->phy_regs + SMREC_CTRL);
  whal_rmw(phy->phy_regs + SMREC_CTRL, CTRL_EN | CTRL_TOP, 0);
}

void halphy_smrecorder_device_Dump(halphy_phy_handle* phy) {
  if (!phy) return;
  const bool p0 = is_phy0(phy);
  halphy_smrecorder_phy_status& st = halphy_smrecorder_status.phy[p0 ? 0 : 1];
  st.ctrl_before = whal_reg_access_allowed() ? whal_rd(phy->phy_regs + SMREC_CTRL) & CTRL_BITS : (uint32_t)BLOCKED_CTRL;
  // Stopping comes before the copy because each entry takes two reads with a half switch between
  // them, and a running recorder could change the word in between.
  whal_rmw(phy->phy_regs + SMREC_CTRL, CTRL_EN | CTRL_TOP, 0);
  st.ctrl_after = whal_reg_access_allowed() ? whal_rd(phy->phy_regs + SMREC_CTRL) & CTRL_BITS : (uint32_t)BLOCKED_CTRL;
  st.last_entry = whal_reg_access_allowed() ? SMREC_CFG_LAST_ENTRY.get(whal_rd(phy->phy_regs + SMREC_CFG)) : (uint32_t)HALPHY_SMREC_NO_ACCESS_ADDR;
  WLAN_MSG(MSG_LEGACY_HIGH, "SM_Recorder: Last Entry Address: %d", (int)st.last_entry);
  uint32_t* trace = halphy_smrecorder_trace_buf[p0 ? 0 : 1];
  // The highest index is 2 * 256 + 1 = 513, which exactly fills the last-dump buffer. The trace
  // buffers hold 1024 words, so their words from 514 on are not written here.
  for (uint32_t i = 0; i < HALPHY_SMREC_ENTRIES; ++i) {
    const uint32_t off = 4 * i;
    // With the half bit set the windows give the upper halves, and with it clear the lower ones.
    // For phy 0 both windows are read after each switch, so one pair of switches serves both.
    // Entry 3 is read at offset 12 and lands in words 6 (lower) and 7 (upper).
    whal_rmw(phy->phy_regs + PHYDBG_CAPTURE_SEL, 0, PHYDBG_CAPTURE_SEL_HALF.mask());
    const uint32_t up = whal_rd(phy->phy_regs + PHY_TRACE_MEM_0 + off);
    const uint32_t up2 = p0 ? whal_rd(phy->phy_regs + PHY_TRACE_MEM_1 + off) : 0;
    whal_rmw(phy->phy_regs + PHYDBG_CAPTURE_SEL, PHYDBG_CAPTURE_SEL_HALF.mask(), 0);
    const uint32_t lo = whal_rd(phy->phy_regs + PHY_TRACE_MEM_0 + off);
    const uint32_t lo2 = p0 ? whal_rd(phy->phy_regs + PHY_TRACE_MEM_1 + off) : 0;
    halphy_smrecorder_last_dump[2 * i + 1] = up;
    halphy_smrecorder_last_dump[2 * i] = lo;
    trace[2 * i + 1] = up;
    trace[2 * i] = lo;
    if (p0) {
      halphy_smrecorder_trace2_buf[2 * i + 1] = up2;
      halphy_smrecorder_trace2_buf[2 * i] = lo2;
    }
  }
}
