// The register access of the MAC hardware abstraction, the PHY and its
// calibration: the one set of read, write and read-modify-write routines
// over the register-window helpers (whal_reg_write.h).
//
// Every read and write asks the core power domain first
// (whal_reg_access_allowed, expanded at each access without a call when
// nobody registered a guard). A refused read yields 0xdeadbeef (a 16-bit
// field of it 0xbeef, an 8-bit field 239); a refused write is skipped, and
// a refused read-modify-write neither reads nor writes. A write that is made
// is followed by the 1-microsecond settle wait unless whal_reg_nowait is
// set. Reads in the RF companion chip's window retry while the bus answers
// 0xdeaddead (whal_reg_read). Addresses are window offsets: a block's
// register is the block's base plus the register's offset in the block
// (the maps: halphy/cal/halphy_cal_regs.h, halphy/halphy_regs.h,
// whal/whal_regs.h).
#pragma once
#include <stdint.h>

#include "hwio.h"
#include "os/whal_reg_write.h"
#include "os/wlan_bits.h"
#include "tovu.h"

inline uint32_t whal_rd(uint32_t addr) {
  if (!whal_reg_access_allowed()) return WHAL_REG_BLOCKED_READ;
  return whal_reg_read(addr);
}
inline void whal_wr(uint32_t addr, uint32_t value) {
  if (!whal_reg_access_allowed()) return;
  hwio_write32(addr, value);
  if (!whal_reg_nowait) tovu_busywait(WHAL_REG_SETTLE_US);
}
// Read-modify-write that keeps the bits of `keep` and or's in `value`.
// Returns the word it wrote, or, while access is refused, the word it would
// have made of a refused read (nothing is read or written then).
inline uint32_t whal_wr_keep(uint32_t addr, uint32_t keep, uint32_t value) {
  if (!whal_reg_access_allowed()) return (WHAL_REG_BLOCKED_READ & keep) | value;
  const uint32_t v = (whal_reg_read(addr) & keep) | value;
  whal_wr(addr, v);
  return v;
}
// Read-modify-write: the bits of `clear` cleared, those of `set` set;
// nothing is read or written while access is refused.
inline void whal_rmw(uint32_t addr, uint32_t clear, uint32_t set) { (void)whal_wr_keep(addr, ~clear, set); }
// The field `f` of the register set to `value` (cut to the field's width),
// the bits of `clear` cleared as well; returns what whal_wr_keep returns.
inline uint32_t whal_wr_field(uint32_t addr, wlan_field32 f, uint32_t value, uint32_t clear = 0) {
  return whal_wr_keep(addr, ~(f.mask() | clear), f.make(value));
}
// The same for a field given by its lowest bit and width at run time.
inline uint32_t whal_wr_bits(uint32_t addr, uint32_t lo, uint32_t width, uint32_t value, uint32_t clear = 0) {
  return whal_wr_field(addr, wlan_field32{(uint8_t)lo, (uint8_t)width}, value, clear);
}
// The field `f` of the register (of 0xdeadbeef while access is refused).
inline uint32_t whal_rd_field(uint32_t addr, wlan_field32 f) { return f.get(whal_rd(addr)); }
