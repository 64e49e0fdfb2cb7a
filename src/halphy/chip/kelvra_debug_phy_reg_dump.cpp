// Crash dumps of the PHY, RF-control and DAC registers, and the small
// routines the upper MAC's register-dump command shares with them.
#include <string.h>

#include "halphy/cal/halphy_cal_regs.h"
#include "halphy/chip/kelvra_debug_reg_dump.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_regs.h"
#include "halphy/halphy_whal.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg_write.h"

namespace {
// Saves register blocks into RAM buffers when the system crashes, so their contents can be read
// afterwards. DumpInit allocates and pre-fills the buffers once, then registers the callbacks.
// Each register dump checks that its hardware can be read, then walks a block table and packs the
// words back to back. When a check fails, only word 0 changes, to a mark naming the reason, and
// the rest of the buffer stays as it was. The packed words carry no headings, so the block tables
// are also the key to reading a dump.
constexpr char kFile[] = "kelvra_debug_phy_reg_dump";
// Assert lines of the missing-buffer checks, as the crash record shows them.
constexpr uint32_t LINE_PHY = 267, LINE_RFACTRL = 322, LINE_DAC = 353;

// PHY_HOLD_BIT is tested in the PHY_ACTIVATION register; SOC_FAMILY_B is compared with the whole
// top byte of the hardware version.
enum : uint32_t {
  PHY_HOLD_BIT = 1u << 1,
  SOC_FAMILY_B = 0x40,
};

constexpr uint32_t words(uint32_t bytes) { return bytes / 4; }

uint32_t phy0_regs() {
  const uintptr_t r = halphy_phy_list.phys[0].phy_regs;
  return r ? (uint32_t)r : (uint32_t)wlan_hwio_base + WIN_PHY0_BLOCK;  // phy 0's block when the PHY list has none
}

// Reads the blocks' words one after another into `out` (each read through
// the access guard: a refused read stores 0xdeadbeef); at most `cap` words.
uint32_t dump_blocks(const halphy_debug_reg_block* t, uint32_t n, uint32_t base, uint32_t* out, uint32_t cap) {
  uint32_t w = 0;
  // `end` is exclusive: first 0 and end 0x40 give 16 words, so the next block starts at word 16.
  // Once `cap` is reached the remaining blocks add nothing.
  for (uint32_t b = 0; b < n; ++b)
    for (uint32_t off = t[b].first; off + 4 <= t[b].end && w < cap; off += 4)
      out[w++] = whal_reg_read_offset(base + t[b].base + off);
  return w;
}

// The fill is per byte, so 0x5a shows as 0x5a5a5a5a in words no dump has written.
uint32_t* alloc_filled(uint32_t bytes, uint8_t fill) {
  void* p = cmnos_allocram_base(CMNOS_ARENA_GENERAL, bytes);
  memset(p, fill, bytes);
  return static_cast<uint32_t*>(p);
}

void rfactrl_or_dac_dump(uint32_t mode) {
  uint32_t* buf = mode ? halphy_debug_dac_dump_buf : halphy_debug_rfactrl_dump_buf;
  if (!buf)
    cmnos_assert(kFile, mode ? "halphy_debug_device_wlan_dac_reg_dump" : "halphy_debug_device_wifi_APB_2_A_rfactrl_dump",
                 mode ? LINE_DAC : LINE_RFACTRL);
  // Reset is tested before sleep, and only when the guard lets the state register be read. A
  // refusing guard therefore ends in the asleep mark below, never in the reset mark.
  if (whal_reg_access_allowed() && !(whal_reg_read(WLAN_CORE_STATE) & WLAN_CORE_OUT_OF_RESET)) {
    buf[0] = HALPHY_DEBUG_MARK_CORE_IN_RESET;
    return;
  }
  if (!whal_reg_access_allowed() || (whal_reg_read(WLAN_CORE_SLEEP_STATUS) & WLAN_CORE_ASLEEP)) {
    buf[0] = HALPHY_DEBUG_MARK_CORE_ASLEEP;
    return;
  }
  if (mode)
    dump_blocks(halphy_debug_dac_blocks, HALPHY_DEBUG_DAC_BLOCKS, (uint32_t)wlan_hwio_base, buf,
                words(HALPHY_DEBUG_DAC_BUF_BYTES));
  else
    dump_blocks(halphy_debug_rfactrl_blocks, HALPHY_DEBUG_RFACTRL_BLOCKS, (uint32_t)wlan_hwio_base + RF_BUS_CH0, buf,
                words(HALPHY_DEBUG_RFACTRL_BUF_BYTES));
}

// Registered second, just as the reserved buffer is allocated second; it reads no register and
// leaves that buffer at its 0x5b fill.
void nothing_dump(void) {}

#define BLK(n, b, f, e) {n, b, f, e}
}  // namespace

WLAN_BSS uint32_t* halphy_debug_phy_dump_buf;
WLAN_BSS uint32_t* halphy_debug_rsvd_dump_buf;
WLAN_BSS uint32_t* halphy_debug_rfactrl_dump_buf;
WLAN_BSS uint32_t* halphy_debug_dac_dump_buf;

// These ranges add up to 50392 bytes against a buffer of 50396, so after a full dump the last word
// still holds the fill. Reordering or resizing a block moves every later word in the dump.
const halphy_debug_reg_block halphy_debug_phy_blocks[HALPHY_DEBUG_PHY_BLOCKS] = {
    BLK("HALPHY_T0_RXB", 0x000000, 0x0000, 0x0040),     BLK("HALPHY_T0_AGC", 0x000100, 0x0000, 0x0500),
    BLK("HALPHY_T0_RXFE", 0x001900, 0x0000, 0x0a88),    BLK("HALPHY_T0_TXTD", 0x002500, 0x0004, 0x1ec4),
    BLK("HALPHY_T0_TPC", 0x004500, 0x0000, 0x0e64),     BLK("HALPHY_T0_RFCNTL", 0x005500, 0x000c, 0x0604),
    BLK("HALPHY_T0_AGC1", 0x007000, 0x0004, 0x0404),    BLK("HALPHY_T0_RXFE1", 0x008800, 0x0010, 0x0914),
    BLK("HALPHY_T0_TXTD1", 0x009400, 0x0010, 0x1ec4),   BLK("HALPHY_T0_TPC1", 0x00b400, 0x000c, 0x00a0),
    BLK("HALPHY_T0_RFCNTL1", 0x00c400, 0x000c, 0x0604), BLK("HALPHY_T0_RSFD", 0x040500, 0x0000, 0x1304),
    BLK("HALPHY_T0_SM", 0x046300, 0x0000, 0x0138),      BLK("HALPHY_T0_TXBE", 0x046500, 0x0010, 0x066c),
    BLK("HALPHY_T0_RSFD1", 0x047400, 0x0058, 0x1304),   BLK("HALPHY_T0_TXBE1", 0x04d400, 0x0020, 0x066c),
    BLK("HALPHY_T0_SVD", 0x05e000, 0x0000, 0x1bcc),     BLK("HALPHY_T0_DEC", 0x060100, 0x0000, 0x0054),
};

// 0x160 + 0x160 + 0xa4 is 868 bytes, exactly the buffer size; a longer table is cut off at the end
// unless HALPHY_DEBUG_RFACTRL_BUF_BYTES grows with it. The DAC table fills its 224 bytes in the
// same way.
const halphy_debug_reg_block halphy_debug_rfactrl_blocks[HALPHY_DEBUG_RFACTRL_BLOCKS] = {
    BLK("RFACTRL_CH0", 0x0000, 0x000, 0x160),
    BLK("RFACTRL_CH1", 0x1000, 0x000, 0x160),
    BLK("RFACTRL_BBANA", 0x2000, 0x000, 0x0a4),
};

const halphy_debug_reg_block halphy_debug_dac_blocks[HALPHY_DEBUG_DAC_BLOCKS] = {
    BLK("WLAN_DAC1", 0x2c3000, 0x00, 0x70),
    BLK("WLAN_DAC2", 0x2c4000, 0x00, 0x70),
};

// Gives an upper bound for the arena space DumpInit will take, so it has to be asked before
// DumpInit; afterwards it returns 0. With a quantum of 8 the result is 82628 + 4 * 7 = 82656.
uint32_t halphy_debug_device_DumpInitBytes(void) {
  if (halphy_debug_phy_dump_buf) return 0;
  const uint32_t q = cmnos_allocram_get_align_quantum(CMNOS_ARENA_GENERAL);
  const uint32_t pad = q ? q - 1 : 0;  // each buffer rounded up to the arena's quantum
  return HALPHY_DEBUG_PHY_BUF_BYTES + HALPHY_DEBUG_RSVD_BUF_BYTES + HALPHY_DEBUG_RFACTRL_BUF_BYTES +
         HALPHY_DEBUG_DAC_BUF_BYTES + 4 * pad;
}

void halphy_debug_device_DumpInit(void) {
  // The PHY buffer's pointer stands for all four buffers, here and in DumpInitBytes.
  if (halphy_debug_phy_dump_buf) return;  // allocated once; the callbacks stay registered
  halphy_debug_phy_dump_buf = alloc_filled(HALPHY_DEBUG_PHY_BUF_BYTES, HALPHY_DEBUG_PHY_FILL);
  halphy_debug_rsvd_dump_buf = alloc_filled(HALPHY_DEBUG_RSVD_BUF_BYTES, HALPHY_DEBUG_RSVD_FILL);
  halphy_debug_rfactrl_dump_buf = alloc_filled(HALPHY_DEBUG_RFACTRL_BUF_BYTES, HALPHY_DEBUG_RFACTRL_FILL);
  halphy_debug_dac_dump_buf = alloc_filled(HALPHY_DEBUG_DAC_BUF_BYTES, HALPHY_DEBUG_DAC_FILL);
  cmnos_misc_register_crash_cb(halphy_debug_device_phyA_dump);
  cmnos_misc_register_crash_cb(nothing_dump);
  cmnos_misc_register_crash_cb(halphy_debug_device_wifi_APB_2_A_rfactrl_dump);
  cmnos_misc_register_crash_cb(halphy_debug_device_wlan_dac_reg_dump);
}

void halphy_debug_device_phyA_dump(void) {
  uint32_t* buf = halphy_debug_phy_dump_buf;
  if (!buf) cmnos_assert(kFile, "halphy_debug_device_phyA_dump", LINE_PHY);
  // The hold bit below is itself a PHY register, so access and clock have to be confirmed before
  // it is read.
  if (!halphy_device_IsPhyAccessible(0) || !halphy_is_Pmm_Clk_Enabled(0)) {
    buf[0] = HALPHY_DEBUG_MARK_NOT_ACCESSIBLE;
    return;
  }
  if (halphy_debug_device_GetPhyHoldBit()) {
    WLAN_MSG(MSG_LEGACY_ERROR, "PHYA:: PHY Core is in reset state. Accessing registers is NOT allowed");
    buf[0] = HALPHY_DEBUG_MARK_PHY_HELD;
    return;
  }
  dump_blocks(halphy_debug_phy_blocks, HALPHY_DEBUG_PHY_BLOCKS, phy0_regs(), buf, words(HALPHY_DEBUG_PHY_BUF_BYTES));
}

void halphy_debug_device_wifi_APB_2_A_rfactrl_dump(void) { rfactrl_or_dac_dump(0); }
void halphy_debug_device_wlan_dac_reg_dump(void) { rfactrl_or_dac_dump(1); }

// A refused read yields 0xdeadbeef, which has bit 1 set, so an unreadable PHY counts as held and
// is not dumped.
uint32_t halphy_debug_device_GetPhyHoldBit(void) {
  return whal_reg_read_offset(phy0_regs() + PHY_ACTIVATION) & PHY_HOLD_BIT ? 1u : 0u;
}

uint32_t halphy_debug_device_IsPhy0Accessible(void) { return halphy_device_IsPhyAccessible(0); }

void halphy_debug_device_FillWords(uint32_t* buf, uint32_t value, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) buf[i] = value;
}

// Needs 0x40 in bits 24-31 and a listed device number in bits 16-23; the low half is ignored.
// 0x40670000 has device 0x67 = 103 and gives 1, while 0x400a0000 has device 10 and gives 0.
uint32_t halphy_device_IsSocDevGroupB(void) {
  const uint32_t id = halphy_whal_hw_version();
  if (id >> 24 != SOC_FAMILY_B) return 0;
  switch ((id >> 16) & 0xff) {
    case 9: case 11: case 12: case 13: case 14: case 103: case 104: case 105:
      return 1;
    default:
      return 0;
  }
}
