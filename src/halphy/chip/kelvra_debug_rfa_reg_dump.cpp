// Crash dump of the RF companion chip's registers: the table the SoC attach
// selects (the default one, or the one of RF chip 0x4007), read through the
// RF window into the buffer the attach set up.
#include "halphy/chip/kelvra_debug_reg_dump.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_regs.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/whal_reg_write.h"
#include "rfa/rfa_api.h"

namespace {
// Copies the RF companion chip's register blocks into a RAM buffer on a crash. The buffer, its
// size and the table choice are three separate variables that have to be set, and agree with each
// other, before the dump runs. The dump then checks the chip id and PHY access, and packs the
// chosen table's blocks without gaps or headings, so a reader needs the same table to find a
// register.
constexpr char kFile[] = "kelvra_debug_rfa_reg_dump";
constexpr uint32_t LINE_RFA = 228;  // assert line of the missing-buffer check
enum : uint32_t {
  // The dump leaves this chip's registers alone.
  RF_CHIP_4019 = 0x4019,
};
}  // namespace

WLAN_BSS uint8_t* halphy_debug_rfa_dump_buf;
// Capacity in bytes; the dump stops there even if the table has more to give.
WLAN_BSS uint32_t halphy_debug_rfa_dump_bytes;
// Zero selects the default table, any other value the 4007 one.
WLAN_BSS uint8_t halphy_debug_rfa_dump_sel;

// Block entries: name, base, first offset, end offset (two empty entries end each table).
const halphy_debug_reg_block halphy_debug_rfa_blocks[HALPHY_DEBUG_RFA_DEFAULT_ENTRIES] = {
    {"WL_CHN0", 0x20000, 0, 0x58},
    {"WL_RXBB_CH0", 0x20400, 0, 0x94},
    {"WL_TXBB_CH0", 0x20800, 0, 0x24},
    {"WL_TXFE2G_CH0", 0x21000, 0, 0x64},
    {"WL_RXFE2G_CH0", 0x21200, 0, 0x88},
    {"WL_TXFE5G_CH0", 0x21800, 0, 0x50},
    {"WL_RXFE5G_CH0", 0x21a00, 0, 0xa4},
    {"WL_SYNTH_2G5G_BS", 0x22000, 0, 0x30},
    {"WL_SYNTH_2G5G_CLBS", 0x22040, 0, 0x8},
    {"WL_SYNTH_2G5G_PAL", 0x22080, 0, 0x2c},
    {"WL_SYNTH_2G5G_BIST", 0x220c0, 0, 0x20},
    {"WL_SYNTH_2G5G_PC", 0x22100, 0, 0x10},
    {"WL_SYNTH_2G5G_KVCO", 0x22140, 0, 0x40},
    {"WL_SYNTH_2G5G_AC", 0x22180, 0, 0x2c},
    {"CX", 0x24000, 0, 0x1a0},
    {"CX_LUT", 0x24c00, 0, 0x1370},
    {"WL_TPC", 0x26000, 0, 0x134},
    {"WL_CHN1", 0x28000, 0, 0x58},
    {"WL_RXBB_CH1", 0x28400, 0, 0x94},
    {"WL_TXBB_CH1", 0x28800, 0, 0x24},
    {"WL_TXFE2G_CH1", 0x29000, 0, 0x64},
    {"WL_RXFE2G_CH1", 0x29200, 0, 0x88},
    {"WL_TXFE5G_CH1", 0x29800, 0, 0x50},
    {"WL_RXFE5G_CH1", 0x29a00, 0, 0xa4},
    {"WL_SYNTH_5G_BS", 0x2a400, 0, 0x30},
    {"WL_SYNTH_5G_CLBS", 0x2a440, 0, 0x8},
    {"WL_SYNTH_5G_PAL", 0x2a480, 0, 0x2c},
    {"WL_SYNTH_5G_BIST", 0x2a4c0, 0, 0x20},
    {"WL_SYNTH_5G_PC", 0x2a500, 0, 0x10},
    {"WL_SYNTH_5G_KVCO", 0x2a540, 0, 0x38},
    {"WL_SYNTH_5G_AC", 0x2a580, 0, 0x24},
    {"AO_SYSCTRL", 0x1000, 0, 0x3c},
    {"AO_TLMM", 0x1400, 0, 0x104},
    {"AO_OVERRIDE", 0x1800, 0, 0x50},
    {"RFA_CMN_AON_AON", 0x14000, 0, 0x138},
    {"RFA_CMN_AON_SYSCTRL", 0x14200, 0, 0xc},
    {"RFA_CMN_CLKGEN", 0x14400, 0, 0x54},
    {"RFA_CMN_RFFE_M", 0x14800, 0, 0x90},
    {"", 0, 0, 0},
    {"", 0, 0, 0},
};

// The blocks take 5480 bytes, within HALPHY_DEBUG_RFA_BUF_BYTES_4007 (5720); the default table
// takes 8652 of 8976. The words past the last block are never written by the dump. A name may have
// at most 19 characters, as RFA_CMN_AON_SYSCTRL does, because the literal's terminator must fit in
// name[20] too.
const halphy_debug_reg_block halphy_debug_rfa_blocks_4007[HALPHY_DEBUG_RFA_4007_ENTRIES] = {
    {"WL_CHN0", 0x20000, 0, 0x3c},
    {"WL_RXBB_CH0", 0x20400, 0, 0xd4},
    {"WL_TXBB_CH0", 0x20800, 0, 0x24},
    {"WL_TXFE2G_CH0", 0x21000, 0, 0x60},
    {"WL_RXFE2G_CH0", 0x21200, 0, 0x84},
    {"WL_TXFE5G_CH0", 0x21800, 0, 0x58},
    {"WL_RXFE5G_CH0", 0x21a00, 0, 0xd4},
    {"CX", 0x24000, 0, 0xe8},
    {"CX_LUT", 0x24c00, 0, 0xb70},
    {"WL_TPC", 0x26000, 0, 0x130},
    {"WL_GLNA", 0x23c00, 0, 0x8},
    {"AO_SYSCTRL", 0x1000, 0, 0x64},
    {"AO_TLMM", 0x1400, 0, 0x9c},
    {"AO_OVERRIDE", 0x1800, 0, 0x4c},
    {"RFA_CMN_AON_AON", 0x14000, 0, 0x15c},
    {"RFA_CMN_AON_SYSCTRL", 0x14200, 0, 0xc},
    {"RFA_CMN_CLKGEN", 0x14400, 0, 0x58},
    {"SHRD", 0x15c00, 0, 0x10},
    {"SHRD", 0x16000, 0, 0x3c},
    {"SHRD", 0x16040, 0, 0x8},
    {"SHRD", 0x160c0, 0, 0x20},
    {"SHRD", 0x16100, 0, 0x14},
    {"SHRD", 0x16140, 0, 0x38},
    {"SHRD", 0x16180, 0, 0x2c},
    {"1P8", 0x1c00, 0, 0x68},
    {"EFUSE", 0x0000, 0, 0x34},
    {"", 0, 0, 0},
    {"", 0, 0, 0},
};

void halphy_debug_device_rfa_dump(void) {
  uint8_t* bytes = halphy_debug_rfa_dump_buf;
  // This comes before the chip test, so a buffer is expected even for the chip that is then
  // skipped.
  if (!bytes) cmnos_assert(kFile, "halphy_debug_device_rfa_dump", LINE_RFA);
  // Returns without a mark, so the buffer keeps whatever it held before.
  if (halphy_rfa_config_device_GetChipId() == RF_CHIP_4019) return;
  uint32_t* buf = reinterpret_cast<uint32_t*>(bytes);
  // One accessible PHY is enough to go on; the mark is written only when both are inaccessible.
  if (!halphy_device_IsPhyAccessible(0) && !halphy_device_IsPhyAccessible(1)) {
    buf[0] = HALPHY_DEBUG_MARK_NOT_ACCESSIBLE;
    return;
  }
  // Table and entry count have to come from the same selector, or the loop would run past the
  // shorter table.
  const halphy_debug_reg_block* t = halphy_debug_rfa_dump_sel ? halphy_debug_rfa_blocks_4007 : halphy_debug_rfa_blocks;
  const uint32_t n = halphy_debug_rfa_dump_sel ? HALPHY_DEBUG_RFA_4007_ENTRIES : HALPHY_DEBUG_RFA_DEFAULT_ENTRIES;
  // Rounds down to whole words, so a size that is not a multiple of 4 cannot lead to a write past
  // the end.
  const uint32_t cap = halphy_debug_rfa_dump_bytes / 4;
  const uint32_t base = (uint32_t)wlan_hwio_base + RFA_WINDOW;
  uint32_t w = 0;
  // An empty entry has end 0, and 0 + 4 <= 0 fails at once, so it adds no word. In the default
  // table WL_CHN0 fills words 0-21 (0x58 / 4 = 22), and word 22 is the register at base + 0x20400.
  for (uint32_t b = 0; b < n; ++b)
    for (uint32_t off = t[b].first; off + 4 <= t[b].end && w < cap; off += 4)
      buf[w++] = whal_reg_read_offset(base + t[b].base + off);
}
