// The register access of the MAC hardware abstraction: every read and write
// asks the core power domain first (the guard is expanded at each access,
// without a call when nobody registered one). A refused read yields
// 0xdeadbeef (a 16-bit field of it 0xbeef, an 8-bit field 239); a refused
// write is skipped. A write that is made is followed by the 1-microsecond
// settle wait unless whal_reg_nowait is set. Reads in the RF companion
// chip's window retry while the bus answers 0xdeaddead (whal_reg_read).
#pragma once
#include <stdint.h>

#include "hwio.h"
#include "os/whal_reg_write.h"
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
// Read-modify-write: nothing is written while access is refused.
inline void whal_rmw(uint32_t addr, uint32_t clear, uint32_t set) {
  if (!whal_reg_access_allowed()) return;
  whal_wr(addr, (whal_reg_read(addr) & ~clear) | set);
}
// Read-modify-write that keeps the bits of `keep` and or's in `value`;
// nothing is written while access is refused.
inline void whal_wr_keep(uint32_t addr, uint32_t keep, uint32_t value) {
  if (!whal_reg_access_allowed()) return;
  whal_wr(addr, (whal_reg_read(addr) & keep) | value);
}
