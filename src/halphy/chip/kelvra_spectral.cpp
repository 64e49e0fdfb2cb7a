// The baseband chip's spectral-scan registers: scan control, enable and
// configuration, and the baseband watchdog settings that a running scan
// replaces (saved at the start, written back at the reset).
//
// Every access asks the register-access guard: a refused read gives
// 0xdeadbeef, a refused write (or read-modify-write) is skipped. Each
// write made is followed by the 1-us posted-write wait unless the
// platform's no-wait flag is set.
#include "halphy/chip/kelvra_spectral.h"

#include "os/wlan_bits.h"
#include "os/wlan_log.h"
#include "os/whal_reg.h"
#include "tovu.h"

namespace {

// Takes the scan registers from idle to running and back, keeping the replaced values in the
// caller's halphy_spectral_rec. Config sets the running bit and SetActive then adds the trigger,
// while ClearScanCtrl takes either of the two away. SaveAndProgram and RestoreRegs bracket the
// scan for the watchdog registers, and ClearCfgBits puts the scan count back. The same record has
// to be passed to the saving and the restoring side.
enum : uint32_t {
  CTRL_RUNNING = 1u << 0,
  CTRL_ACTIVE = 1u << 1,
  CTRL_BITS_2_3 = 3u << 2,
  CTRL_BIT28 = 1u << 28,
  ENABLE_BIT = 1u << 0,
  BIT31 = 1u << 31,
  CFG_CLEAR = 1u << 6 | 1u << 7 | 1u << 17 | 1u << 18 | 1u << 19 | 1u << 22,
  CFG_SCAN_COUNT = 0x3c,
  // Bits 0-5, 8-16, 20 and 21: the bits outside both CFG_CLEAR and the count field. Keep the three
  // definitions in step.
  CFG_KEEP_ON_RESTORE = 0x31ff3f,
  WDOG_CTRL_1_SCAN = 0x80012,
  WDOG_CTRL_2_SAVED = 0xf0f,
  WDOG_CTRL_2_KEEP = 0x800,
  WDOG_CTRL_2_SCAN = 0x700,
  SCAN_CTRL_CLEAR_MODE = 1,
};
constexpr wlan_field32 CFG_COUNT = {23, 9};


}  // namespace

void halphy_spectral_device_Delay1us(void) {
  if (!whal_reg_nowait) tovu_busywait(WHAL_REG_SETTLE_US);
}

uint32_t halphy_spectral_device_IsRunning(const halphy_phy_handle* phy) {
  return whal_rd(phy->phy_regs + HALPHY_SPECTRAL_CTRL_REG) & CTRL_RUNNING;
}

void halphy_spectral_device_SetEnable(uint32_t phy_regs, uint32_t on) {
  // Bit 31 is cleared whether the scan is being enabled or disabled.
  whal_rmw(phy_regs + HALPHY_SPECTRAL_ENABLE_REG, ENABLE_BIT | BIT31, on ? (uint32_t)ENABLE_BIT : 0u);
}

void halphy_spectral_device_ClearScanCtrl(uint32_t phy_regs, uint32_t mode) {
  // Mode 1 drops the trigger and leaves the running bit. Any other mode drops the running bit and
  // leaves the trigger.
  const uint32_t clear = mode == SCAN_CTRL_CLEAR_MODE ? CTRL_ACTIVE | CTRL_BITS_2_3 | CTRL_BIT28
                                                      : CTRL_RUNNING | CTRL_BITS_2_3 | CTRL_BIT28;
  whal_rmw(phy_regs + HALPHY_SPECTRAL_CTRL_REG, clear, 0);
}

void halphy_spectral_device_SetActive(uint32_t phy_regs) {
  whal_rmw(phy_regs + HALPHY_SPECTRAL_CTRL_REG, CTRL_ACTIVE | CTRL_BITS_2_3 | CTRL_BIT28, CTRL_ACTIVE);
}

void halphy_spectral_device_Config(halphy_phy_handle* phy, halphy_spectral_rec* rec) {
  const uint32_t b = phy->phy_regs;
  whal_rmw(b + HALPHY_SPECTRAL_CTRL_REG, CTRL_RUNNING | CTRL_ACTIVE | CTRL_BITS_2_3 | CTRL_BIT28, 0);
  whal_rmw(b + HALPHY_SPECTRAL_CTRL_REG, CTRL_ACTIVE | CTRL_BITS_2_3 | CTRL_BIT28, CTRL_RUNNING);
  // Checked here so that a refused read is not taken for a configuration: the record keeps its
  // earlier count instead of one cut from 0xdeadbeef.
  if (!whal_reg_access_allowed()) return;
  const uint32_t cfg = whal_reg_read(b + HALPHY_SPECTRAL_CFG_REG) & ~CFG_CLEAR;
  rec->savedCfgCount = CFG_COUNT.get(cfg);
  // The count becomes 0x3c, which is 0x1e000000 in bits 23-31. The old count was saved just
  // before, and CFG_CLEAR does not reach into that field.
  whal_wr(b + HALPHY_SPECTRAL_CFG_REG, CFG_COUNT.put(cfg, CFG_SCAN_COUNT));
}

void halphy_spectral_device_ClearCfgBits(halphy_phy_handle* phy, uint32_t saved) {
  if (!whal_reg_access_allowed()) return;
  const uint32_t b = phy->phy_regs;
  // The CFG_CLEAR bits that Config cleared are left clear, and only the count returns to its saved
  // value.
  const uint32_t v = whal_reg_read(b + HALPHY_SPECTRAL_CFG_REG) & CFG_KEEP_ON_RESTORE;
  whal_wr(b + HALPHY_SPECTRAL_CFG_REG, v | CFG_COUNT.make(saved));
}

void halphy_spectral_device_SaveAndProgram(halphy_phy_handle* phy, halphy_spectral_rec* rec) {
  const uint32_t b = phy->phy_regs;
  // Each register is saved before it is overwritten. A second call before RestoreRegs would save
  // the scan's own values and lose the originals.
  rec->savedWdogCtrl1 = whal_rd(b + HALPHY_BB_WATCHDOG_CTRL_1);
  whal_wr(b + HALPHY_BB_WATCHDOG_CTRL_1, WDOG_CTRL_1_SCAN);
  rec->savedWdogCtrl2 = whal_rd(b + HALPHY_BB_WATCHDOG_CTRL_2) & WDOG_CTRL_2_SAVED;
  // Bit 11 keeps its old state and bits 8-10 are set. A saved 0x305 gives 0x700, and a saved 0xb05
  // gives 0xf00.
  whal_wr(b + HALPHY_BB_WATCHDOG_CTRL_2, (rec->savedWdogCtrl2 & WDOG_CTRL_2_KEEP) | WDOG_CTRL_2_SCAN);
  WLAN_MSG(MSG_LEGACY_MED, "InitSpectralWatchdogConfig Reg Read back: BB_WATCHDOG_CTRL_1: 0x%08X  BB_WATCHDOG_CTRL_2: 0x%08X",
           whal_rd(b + HALPHY_BB_WATCHDOG_CTRL_1), whal_rd(b + HALPHY_BB_WATCHDOG_CTRL_2));
}

void halphy_spectral_device_RestoreRegs(halphy_phy_handle* phy, halphy_spectral_rec* rec) {
  const uint32_t b = phy->phy_regs;
  whal_wr(b + HALPHY_BB_WATCHDOG_CTRL_1, rec->savedWdogCtrl1);
  // Only bits 0-3 and 8-11 were saved, so the other bits of this register are written as 0.
  whal_wr(b + HALPHY_BB_WATCHDOG_CTRL_2, rec->savedWdogCtrl2);
  WLAN_MSG(MSG_LEGACY_MED, "DeinitSpectralWatchdogConfig Reg Read back: BB_WATCHDOG_CTRL_1: 0x%08X  BB_WATCHDOG_CTRL_2: 0x%08X",
           whal_rd(b + HALPHY_BB_WATCHDOG_CTRL_1), whal_rd(b + HALPHY_BB_WATCHDOG_CTRL_2) & WDOG_CTRL_2_SAVED);
}
