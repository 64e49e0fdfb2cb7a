// Register-write helpers of the PHY, RF and factory-test code.
//
// Each write first asks whether the WLAN core's registers are reachable (the
// power subsystem's access guard); while the core power domain is collapsed
// the write is skipped. A write that is made is followed by a 1-microsecond
// settle wait unless the platform's no-wait flag is set.
#pragma once
#include <stdint.h>

#include "hwio.h"

enum : uint32_t {
  WHAL_REG_BLOCKED_READ = 0xdeadbeef,  // read result while register access is refused
  WHAL_REG_SETTLE_US = 1,
  // The RF companion chip's window answers 0xdeaddead while its bus is busy;
  // reads there are repeated, at most five reads in all.
  WHAL_REG_RF_WINDOW_START = 0x280000,
  WHAL_REG_RF_WINDOW_END = 0x2c0000,
  WHAL_REG_RF_BUSY = 0xdeaddead,
  WHAL_REG_RF_READS_MAX = 5,
};

// Kinds of whal_reg_write: which sequence a write belongs to. Kinds 5 and 6
// take (value, offset), every other kind (offset, value).
enum : uint32_t {
  WHAL_REG_KIND_PLAIN = 0,
  WHAL_REG_KIND_RF_PWR_CTRL = 1,
  WHAL_REG_KIND_RF_EFUSE = 2,
  WHAL_REG_KIND_ALT_RF_EFUSE = 3,
  WHAL_REG_KIND_PHY_DEVICE = 4,
  WHAL_REG_KIND_ALT_RF_PWR_CTRL = 5,
  WHAL_REG_KIND_ALT_RF_CONFIG = 6,
};

// Set to 1 by the platform thread when the hardware needs no settle wait.
extern uint8_t whal_reg_nowait;

// Base of the WLAN register window as register addresses are formed:
// every MAC, PHY, power-manager and RF-chip register is wlan_hwio_base plus
// an offset. Registers are reached through the window primitives (hwio.h),
// which take window offsets, so the base is the window's own start, 0.
extern uint32_t wlan_hwio_base;

// The register at window offset `offset`, without the access guard: one
// read, except inside the RF companion chip's window, where a read of
// 0xdeaddead is repeated up to five reads in all; the last value read is
// returned (it may still be 0xdeaddead).
uint32_t whal_reg_read_rf_retry(uint32_t offset);
inline uint32_t whal_reg_read(uint32_t offset) {
  if (__builtin_expect(offset - WHAL_REG_RF_WINDOW_START < WHAL_REG_RF_WINDOW_END - WHAL_REG_RF_WINDOW_START, 0))
    return whal_reg_read_rf_retry(offset);
  return hwio_read32(offset);
}

// What the register writers need of the core power domain: its
// register-access guard (wal_css_reg_access_allowed), non-zero while the
// WLAN core's registers may be touched. The power domain registers it with
// whal_reg_pd_register (kept, not copied; null clears it). The copy engines
// take the same guard for their registers.
struct whal_reg_pd_ops {
  int (*reg_access_allowed)(void);
};
void whal_reg_pd_register(const whal_reg_pd_ops* ops);
extern const whal_reg_pd_ops* g_whal_reg_pd_ops;

// 1 while registers may be touched. Nothing registered: access is allowed.
inline int whal_reg_access_allowed(void) {
  const whal_reg_pd_ops* o = g_whal_reg_pd_ops;
  return o && o->reg_access_allowed ? (o->reg_access_allowed() != 0) : 1;
}

// Stores `value` at the absolute register address when access is allowed;
// returns the access-allowed result (0: nothing written).
uint32_t whal_reg_write_addr(uint32_t value, uintptr_t address);
// Writes at window offset (see the kinds above) when access is allowed.
void whal_reg_write(uint32_t first, uint32_t second, uint32_t kind);
// A plain write (kind 0) at window offset: inline when no guard is
// registered and the no-wait flag is set, else whal_reg_write.
inline void whal_reg_write_plain(uint32_t offset, uint32_t value) {
  if (g_whal_reg_pd_ops == nullptr && whal_reg_nowait) {
    hwio_write32(offset, value);
    return;
  }
  whal_reg_write(offset, value, WHAL_REG_KIND_PLAIN);
}
// The register at window offset (whal_reg_read, with the RF window's
// retry), or 0xdeadbeef without reading while access is refused.
uint32_t whal_reg_read_offset(uint32_t offset);
