// The RF chip's register idiom, shared by every operation of the drivers:
// each access first asks the register-access guard; a refused read gives
// 0xDEADBEEF without touching the chip and a refused write is dropped; a
// read inside the chip's window repeats while the chip answers 0xDEADDEAD
// (whal_reg_read); every write is followed by the 1-µs settle unless the
// platform's no-wait flag is set. Fields are updated read-modify-write with
// an explicit keep mask: new := (old & keep) | fields.
//
// Also the channel descriptor as the drivers read it: the PHY's record,
// of which they use the primary frequency, the two segment centres and the
// PHY mode (byte-exact offsets; the record belongs to the PHY layer).
#pragma once
#include <stdint.h>
#include <string.h>

#include "os/whal_reg_write.h"
#include "os/rfa_regs.h"
#include "tovu.h"

inline uint32_t rfa_reg_read(uint32_t offset) { return whal_reg_read_offset(offset); }
inline void rfa_reg_write(uint32_t offset, uint32_t value) { whal_reg_write(offset, value, WHAL_REG_KIND_PLAIN); }
// new := (old & keep) | fields; nothing read or written while access is refused.
inline void rfa_reg_rmw(uint32_t offset, uint32_t keep, uint32_t fields) {
  if (!whal_reg_access_allowed()) return;
  rfa_reg_write(offset, (whal_reg_read(offset) & keep) | fields);
}
// A wait of the drivers' own (sensor rounds, efuse programming), skipped
// with the register waits when the platform says the hardware needs none.
inline void rfa_wait_us(uint32_t us) {
  if (!whal_reg_nowait) tovu_busywait(us);
}

enum : uint32_t {
  RFA_CHAN_OFF_MHZ = 0,
  RFA_CHAN_OFF_SEG1 = 2,
  RFA_CHAN_OFF_SEG2 = 4,
  RFA_CHAN_OFF_MODE = 8,
  RFA_CHAN_MODE_MASK = 0x7f,
  RFA_MODE_SEG2_A = 14,  // the two PHY modes with a second segment
  RFA_MODE_SEG2_B = 15,
  RFA_2G_LIMIT_MHZ = 3000,  // below: 2.4 GHz
};
struct rfa_chan {
  uint32_t mhz, seg1, seg2, mode;
};
inline rfa_chan rfa_chan_read(const void* desc) {
  const uint8_t* p = static_cast<const uint8_t*>(desc);
  uint16_t a, b, c;
  uint32_t m;
  memcpy(&a, p + RFA_CHAN_OFF_MHZ, 2);
  memcpy(&b, p + RFA_CHAN_OFF_SEG1, 2);
  memcpy(&c, p + RFA_CHAN_OFF_SEG2, 2);
  memcpy(&m, p + RFA_CHAN_OFF_MODE, 4);
  return {a, b, c, m & RFA_CHAN_MODE_MASK};
}
inline bool rfa_mode_has_seg2(uint32_t mode) { return mode == RFA_MODE_SEG2_A || mode == RFA_MODE_SEG2_B; }
