// MAC debug dumps and test-bus captures.
//
// Crash dumps: the callbacks first test that the WLAN core is out of reset
// (window +0x20008 bit 3) and not asleep (+0x22068 bit 23); only then do they
// touch any register. The MAC dump also skips a MAC that is held off
// (+0x22068 bit 24 or 25) or not awake and clocked. Register segments are
// copied word by word; a test bus is captured by writing each select value
// of its row to the block's select register and reading the data
// register(s) back. The trace dump freezes the tracer and reads its memory
// entry by entry, two words each, into a buffer of 4096 words.
#include "whal/whal_debug.h"

#include <string.h>

#include "halphy/halphy_api.h"
#include "halphy/halphy_regs.h"
#include "hwio.h"
#include "os/plat_mem_region.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "tovu.h"
#include "whal/whal_api.h"
#include "whal/whal_main.h"
#include "whal/whal_modules.h"
#include "os/whal_reg.h"
#include "whal/whal_regs.h"

// Captures MAC, clock, bus-fabric, tracer and memory state into `whal_debug_dump_buffers` for a
// crash, and offers single test-bus captures that can also be logged. Tables drive the work:
// `copy_segments` walks register ranges, and `capture_row` pairs a row of `whal_debug_tbus_table`
// with the registers at the same position in `kTbusRegs`. `whal_debug_crash_dump` is the main
// path: for each usable MAC it copies registers, captures test buses and then halts the trace, and
// after the last MAC it copies the memory regions and the trace. The two variables here tell how
// much of the trace buffer is filled and whether words were left out.
WLAN_BSS uint32_t whal_debug_trace_words;
// Set to 1 when a trace word did not reach the buffer, because the buffer is full or absent;
// cleared at the start of each trace dump.
WLAN_BSS uint32_t whal_debug_trace_overflow;

namespace {

enum : uint32_t {
  PMM_STATE_AWAKE = 1,
  PMM_STATE_WAKING_A = 2048,
  PMM_STATE_WAKING_B = 1024,
  WMAC_STATE_OFF = 2,
  WMAC_STATE_RESET = 4,
  HW_VERSION_NO_REGION7 = 0x40640000,
  DBG_MODULE = 19,
  DBG_LEVEL = 5,
  DBG_TBUS_VALUE = 44520,
};
// Rows that `capture_row` handles in their own way. The numbers index both test-bus tables and
// must follow any reordering.
enum : uint32_t { ROW_PMM = 13, ROW_RRI = 9, ROW_RXDMA = 7 };

// Registers are read and written directly through the window primitives:
// no power-domain guard here.

// A register segment: words [base + start, base + end) are copied.
struct reg_segment {
  // The name is not copied into the dump; only table order and sizes tell where a segment lies
  // there.
  char name[20];
  uint32_t base;
  uint32_t start;
  uint32_t end;
};
constexpr uint32_t seg_bytes(const reg_segment* s, uint32_t n) {
  uint32_t b = 0;
  // `end` is exclusive: CLK_CTRL_SEG24, 0x7160 to 0x71D8, counts 0x78 = 120 bytes.
  for (uint32_t i = 0; i < n; ++i) b += s[i].end - s[i].start;
  return b;
}

// MAC block segments, bases relative to the MAC block.
constexpr reg_segment kMacSegs[] = {
    {"MAC_AMPI", 0x1A000, 0, 0x5C},          {"MAC_CCE", 0x1B600, 0, 0x3C0},
    {"MAC_CRYPTO", 0x1F000, 0, 0xF4},        {"MAC_HWSCH", 0x1F400, 0, 0x4D8},
    {"MAC_MCMN", 0x11000, 0, 0x24C},         {"MAC_MXI", 0x1FC00, 0, 0xB0},
    {"MAC_PDG", 0x10000, 0, 0x184},          {"MAC_RRI", 0x1D000, 0, 0x4C},
    {"MAC_RXDMA", 0x10800, 0, 0x11C},        {"MAC_RXOLE", 0x1B000, 0, 0x70},
    {"MAC_RXOLE_PARSER", 0x1B200, 0, 0xA4},  {"MAC_RXPCU", 0x12000, 0, 0x410},
    {"MAC_TXDMA", 0x10400, 0, 0x88},         {"MAC_TXOLE", 0x1C000, 0, 0x38},
    {"MAC_TXOLE_PARSER", 0x1C400, 0, 0xA4},  {"MAC_TXPCU", 0x16000, 0, 0x1F4},
    {"MAC_TXPCU", 0x16600, 0, 0x2C},
};
// Segments are packed without gaps, so a segment's place in the dump follows from the table order:
// MAC_AMPI fills bytes 0 to 0x5B and MAC_CCE starts at 0x5C. Adding, resizing or moving an entry
// shifts those behind it. The count 17 is also a literal in `whal_debug_crash_dump` and must
// change with the table.
static_assert(sizeof kMacSegs / sizeof kMacSegs[0] == 17 && seg_bytes(kMacSegs, 17) == 6264,
              "17 MAC segments of 6264 bytes");
// MAC m is copied to m times the stride, so a larger table would run into the next MAC's part.
static_assert(seg_bytes(kMacSegs, 17) <= WHAL_DEBUG_MAC_BUF_STRIDE, "a MAC's segments fit its slot");

// Clock controller (24 segments of its block at +0x1D0000) and the common
// and power-manager blocks.
constexpr uint32_t CLK = 0x1D0000;
// The first 21 clock segments are 0x300 apart, but segment 22 starts at 0x4000, so the table
// cannot be replaced by a simple stride. Bases here are window offsets, unlike those of
// `kMacSegs`.
constexpr reg_segment kClkSegs[] = {
    {"CLK_CTRL_SEG1", CLK, 0x0000, 0x0044},  {"CLK_CTRL_SEG2", CLK, 0x0300, 0x0344},
    {"CLK_CTRL_SEG3", CLK, 0x0600, 0x0644},  {"CLK_CTRL_SEG4", CLK, 0x0900, 0x0944},
    {"CLK_CTRL_SEG5", CLK, 0x0C00, 0x0C44},  {"CLK_CTRL_SEG6", CLK, 0x0F00, 0x0F44},
    {"CLK_CTRL_SEG7", CLK, 0x1200, 0x1244},  {"CLK_CTRL_SEG8", CLK, 0x1500, 0x1544},
    {"CLK_CTRL_SEG9", CLK, 0x1800, 0x1844},  {"CLK_CTRL_SEG10", CLK, 0x1B00, 0x1B44},
    {"CLK_CTRL_SEG11", CLK, 0x1E00, 0x1E44}, {"CLK_CTRL_SEG12", CLK, 0x2100, 0x2144},
    {"CLK_CTRL_SEG13", CLK, 0x2400, 0x2444}, {"CLK_CTRL_SEG14", CLK, 0x2700, 0x2744},
    {"CLK_CTRL_SEG15", CLK, 0x2A00, 0x2A44}, {"CLK_CTRL_SEG16", CLK, 0x2D00, 0x2D44},
    {"CLK_CTRL_SEG17", CLK, 0x3000, 0x3044}, {"CLK_CTRL_SEG18", CLK, 0x3300, 0x3344},
    {"CLK_CTRL_SEG19", CLK, 0x3600, 0x3644}, {"CLK_CTRL_SEG20", CLK, 0x3900, 0x3944},
    {"CLK_CTRL_SEG21", CLK, 0x3C00, 0x3C44}, {"CLK_CTRL_SEG22", CLK, 0x4000, 0x4044},
    {"CLK_CTRL_SEG23", CLK, 0x7000, 0x7044}, {"CLK_CTRL_SEG24", CLK, 0x7160, 0x71D8},
    {"WCMN", 0x2F0000, 0, 0x103C},           {"PMM", 0x80000, 0, 0x268},
};
static_assert(sizeof kClkSegs / sizeof kClkSegs[0] == 26 && seg_bytes(kClkSegs, 26) == 6456,
              "26 clock and common segments of 6456 bytes");

// Bus fabric.
constexpr reg_segment kAhbSegs[] = {
    {"ECAHB_SEG1", 0x0, 0x000, 0x040},       {"ECAHB_SEG2", 0x0, 0x100, 0x140},
    {"ECAHB_SEG3", 0x0, 0x200, 0x240},       {"ECAHB_TSLV", 0x10000, 0, 0x40},
    {"AHB_SS_SEG1", 0x100000, 0x000, 0x040}, {"AHB_SS_SEG2", 0x100000, 0x100, 0x140},
    {"AHB_SS_SEG3", 0x100000, 0x200, 0x240}, {"AHB_TSLV", 0x101000, 0, 0x40},
    {"APB_TSLV", 0x272000, 0, 0x40},         {"NOC_SEG1", 0x180000, 0x0000, 0x005C},
    {"NOC_SEG2", 0x180000, 0x0100, 0x015C},  {"NOC_SEG3", 0x180000, 0x0200, 0x025C},
    {"NOC_SEG4", 0x180000, 0x0300, 0x035C},  {"NOC_SEG5", 0x180000, 0x0400, 0x045C},
    {"NOC_SEG6", 0x180000, 0x0500, 0x055C},  {"NOC_SEG7", 0x180000, 0x0600, 0x065C},
    {"NOC_SEG8", 0x180000, 0x0700, 0x075C},  {"NOC_SEG9", 0x180000, 0x0800, 0x085C},
    {"NOC_SEG10", 0x180000, 0x0900, 0x095C}, {"NOC_SEG11", 0x180000, 0x0A00, 0x0A5C},
    {"NOC_SEG12", 0x180000, 0x0B00, 0x0B5C}, {"NOC_SEG13", 0x180000, 0x0C00, 0x0C5C},
    {"NOC_SEG14", 0x180000, 0x0D00, 0x0D60},
};
static_assert(sizeof kAhbSegs / sizeof kAhbSegs[0] == 23 && seg_bytes(kAhbSegs, 23) == 1868,
              "23 bus-fabric segments of 1868 bytes");

// The tracer's table has 22 entries; only the first is used.
constexpr reg_segment kTrcSegs[22] = {{"TRC", 0x250000, 0, 0xFC}};

// The trace size is given in words, hence the factor 4; the other sizes are in bytes.
static_assert(seg_bytes(kClkSegs, 26) <= whal_debug_dump_buffer_bytes[WHAL_DEBUG_BUF_CLK] &&
                  seg_bytes(kAhbSegs, 23) <= whal_debug_dump_buffer_bytes[WHAL_DEBUG_BUF_AHB] &&
                  seg_bytes(kTrcSegs, 1) <= whal_debug_dump_buffer_bytes[WHAL_DEBUG_BUF_TRC] &&
                  WHAL_DEBUG_TRACE_WORDS * 4 <= whal_debug_dump_buffer_bytes[WHAL_DEBUG_BUF_TRACE],
              "the segments fit their dump buffers");

// Copies segments of block base `rel` (window offset) into `out`.
void copy_segments(const reg_segment* segs, uint32_t n, uint32_t rel, void* out) {
  // A missing buffer ends the copy before any register is read, so callers can pass an entry of
  // the buffer table straight on.
  if (!out) return;
  uint8_t* p = static_cast<uint8_t*>(out);
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t off = segs[i].start; off < segs[i].end; off += 4, p += 4) {
      // One full 32-bit read per step, so `start` and `end` must be multiples of 4. The byte copy
      // puts no alignment demand on `out`.
      const uint32_t v = hwio_read32(rel + segs[i].base + off);
      memcpy(p, &v, 4);
    }
}

// One test-bus row: select register, word A (masked), word B (two-word rows).
struct tbus_regs {
  uint32_t select;
  uint32_t data_a;
  uint32_t mask_a;
  uint32_t data_b;  // 0: a one-word row
};
// Indexed by row number in step with `whal_debug_tbus_table`. Offsets count from the MAC block,
// except for the PMM row, whose registers are window offsets and which therefore needs a `block`
// of 0. Row 10 is empty, and its zero select makes `capture_row` skip it. The mask applies to word
// A alone.
constexpr tbus_regs kTbusRegs[WHAL_TBUS_ROWS] = {
    {0x1F738, 0x1F73C, 63, 0x1F740},   {0x16080, 0x16088, 0xFF, 0x16084}, {0x10024, 0x10008, 0xFF, 0x10004},
    {0x1F01C, 0x1F024, 0xFF, 0x1F020}, {0x12160, 0x12164, ~0u, 0},        {0x1C018, 0x1C010, ~0u, 0},
    {0x1B044, 0x1B040, ~0u, 0},        {0x108E8, 0x108E4, ~0u, 0},        {0x10410, 0x10418, 0xFF, 0x1040C},
    {0x1D00C, 0x1D040, 0xFF, 0x1D03C}, {0, 0, 0, 0},                      {0x1B254, 0x1B258, ~0u, 0},
    {0x1C454, 0x1C458, ~0u, 0},        {PMM_TBUS_SEL, PMM_TBUS_A, ~0u, PMM_TBUS_B},
};

inline void put(uint8_t* buf, uint32_t i, uint32_t v) { memcpy(buf + 4 * i, &v, 4); }

void log_value(uint32_t mac, uint32_t index, uint32_t select, uint32_t value) {
  wlan_log_write(DBG_TBUS_VALUE, wlan_log_ctl(DBG_MODULE, DBG_LEVEL, 3), mac, index, value);
  WLAN_MSG(MSG_LEGACY_HIGH, "whal_debug tbus MAC %u sel[%u]=0x%x", mac, index, select);
  WLAN_MSG(MSG_LEGACY_HIGH, "whal_debug tbus value 0x%x", value);
}

// Captures row `r` of MAC `mac` (block base `block`, window offset); returns
// the bytes written into the row's buffer.
uint32_t capture_row(uint32_t r, uint32_t mac, uint32_t block, uint32_t log) {
  const whal_tbus_row& row = whal_debug_tbus_table[r];
  const tbus_regs& t = kTbusRegs[r];
  // The PMM row is not per MAC and uses buffer 0. `mac` is not range-checked here; callers have to
  // bound it first.
  uint8_t* buf = static_cast<uint8_t*>(row.buf[r == ROW_PMM ? 0 : mac]);
  // Leaves before any hardware write when there is no buffer, no select list or no select
  // register.
  if (!buf || !row.selects || !t.select) return 0;
  // The enable is switched on once, before the first select, and is still on when the capture
  // ends.
  if (r == ROW_RRI) hwio_write32(block + MAC_MCMN_RRI_TBUS_EN, hwio_read32(block + MAC_MCMN_RRI_TBUS_EN) | MAC_MCMN_RRI_TBUS_ON.mask());
  uint32_t words = 0;
  for (uint32_t i = 0; i < row.count; ++i) {
    const uint32_t sel = row.selects[i];
    // The RRI select is a field inside a control register, so the other bits are read back and
    // kept. The PMM case clears five bits but inserts four, so a select of 0x13 goes out as 3. In
    // the remaining rows the select register is written whole.
    if (r == ROW_RRI)
      hwio_write32(block + t.select, WHAL_RRI_CTRL_TBUS_SEL.put(hwio_read32(block + t.select), sel));
    else if (r == ROW_PMM)
      hwio_write32(t.select, (hwio_read32(t.select) & ~0x1Fu) | (sel & 0xF));
    else
      hwio_write32(block + t.select, sel);
    // The data register shows what the select just written has chosen, so the read cannot move
    // ahead of that write.
    const uint32_t a = hwio_read32(block + t.data_a) & t.mask_a;
    // A two-word row stores select i at words 2i and 2i + 1, a one-word row at word i. The row's
    // buffer must have room for that: three selects of a two-word row fill 24 bytes.
    put(buf, words++, a);
    if (log) log_value(mac, i, sel, a);
    if (t.data_b) {
      const uint32_t b = hwio_read32(block + t.data_b);
      put(buf, words++, b);
      if (log) log_value(mac, i, sel, b);
    }
    // An effect beyond the dump: when the second select of the RXDMA row is 3, bit 4 of its value
    // becomes the MAC context's `rx_disabled`, so 0x30 sets it to 1. Reordering that row's select
    // list would stop this update.
    if (r == ROW_RXDMA && i == 1 && sel == 3) g_whal_mac_ctx[mac].rx_disabled = a >> 4 & 1;
  }
  return 4 * words;
}
uint32_t capture_mac_row(uint32_t r, uint32_t mac, uint32_t log) {
  // Tested before `g_whal_mac_ctx` is indexed. The 0 returned is the same as for a row that cannot
  // be captured.
  if (mac >= WHAL_MAX_MACS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "whal_debug: no MAC %u for test-bus row %u", mac, r);
    return 0;
  }
  // `mac_regs` is an address, while the window primitives take offsets, hence the subtraction.
  return capture_row(r, mac, g_whal_mac_ctx[mac].mac_regs - wlan_hwio_base, log);
}

// The WLAN core is out of reset and awake: its registers may be read.
bool core_dumpable() {
  // The order of the two tests counts: the sleep status is read only once the core is known to be
  // out of reset.
  return (hwio_read32(WLAN_CORE_STATE) & WLAN_CORE_OUT_OF_RESET) &&
         !(hwio_read32(WLAN_CORE_SLEEP_STATUS) & WLAN_CORE_ASLEEP);
}

bool mac_awake(uint32_t m) {
  if (hwio_read32(WLAN_CORE_SLEEP_STATUS) & (m ? WLAN_CORE_MAC1_ASLEEP : WLAN_CORE_MAC0_ASLEEP)) return false;
  whal_mac_ctx* mac = &g_whal_mac_ctx[m];
  const uint32_t pmm = whal_pmm_get_mac_state(mac);
  if (pmm == PMM_STATE_AWAKE) return true;
  // The two waking states count as awake only with bit 0 of the MAC's wake-up control set and the
  // WMAC not in its off state. A state of 1024 with that bit clear gives false, as does any state
  // not named here.
  return (pmm == PMM_STATE_WAKING_A || pmm == PMM_STATE_WAKING_B) && (hwio_read32(WHAL_PMM_WAKEUP_CTRL[m ? 1 : 0]) & 1) &&
         whal_wmac_get_state(mac) != WMAC_STATE_OFF;
}

void pmm_tbus_setup() {
  // Fixed routing that both PMM test-bus calls write before their first select.
  hwio_write32(CMN_CAPTURE_SRC, 0x3800000);
  hwio_write32(CMN_TBUS_ROUTE, 0x6007);
}

}  // namespace

int whal_debug_wait_trace_idle(uint32_t mac) {
  if (mac >= WHAL_MAX_MACS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "whal_debug_wait_trace_idle: no MAC %u", mac);
    return -1;
  }
  const uint32_t b = g_whal_mac_ctx[mac].mac_regs - wlan_hwio_base;
  hwio_write32(b + MAC_MXI_SAVED, 63);
  // Keeps bits 1 and 2 and sets bit 0 as the request, so 0xE becomes 7. The request is not
  // withdrawn on return, acknowledged or not.
  hwio_write32(b + MAC_MXI_HALT, (hwio_read32(b + MAC_MXI_HALT) & 6) | 1);
  // The first check comes without a delay and a wait follows each miss, the last one included. A
  // time-out therefore costs the full number of polls times the poll interval.
  for (uint32_t polls = 1; polls <= WHAL_DEBUG_TRACE_IDLE_POLLS; ++polls) {
    if (hwio_read32(b + MAC_MXI_HALT_ACK) & 1) {
      WLAN_MSG(MSG_LEGACY_HIGH, "whal_debug_wait_trace_idle: MAC %u idle after %u polls", mac, polls);
      return 0;
    }
    tovu_busywait(WHAL_DEBUG_TRACE_IDLE_POLL_US);
  }
  WLAN_MSG(MSG_LEGACY_ERROR, "whal_debug_wait_trace_idle: MAC %u trace not idle, time-out", mac);
  return -1;
}

void whal_debug_crash_dump(void) {
  if (!core_dumpable()) return;
  // Rows 10 and 13 are absent: row 10 has no registers, and row 13, the PMM, is captured by
  // `whal_debug_dump_reg_segments`.
  static constexpr uint32_t kRows[] = {0, 1, 4, 7, 8, 9, 6, 5, 2, 3, 11, 12};
  for (uint32_t m = 0; m < whal_num_macs && m < WHAL_MAX_MACS; ++m) {
    if (!mac_awake(m)) continue;
    // Being awake is not enough: the PHY's power-management clock must run and the WMAC must be
    // out of reset. A MAC that fails a test is skipped, and its part of the buffers stays as it
    // was.
    if (!halphy_is_Pmm_Clk_Enabled(m) || whal_wmac_get_state(&g_whal_mac_ctx[m]) == WMAC_STATE_RESET) continue;
    auto* out = static_cast<uint8_t*>(whal_debug_dump_buffers[WHAL_DEBUG_BUF_MAC]);
    const uint32_t block = g_whal_mac_ctx[m].mac_regs - wlan_hwio_base;
    // The offset is added only to a real buffer. With a null base, MAC 1 would otherwise get a
    // non-null pointer that slips past the null test in `copy_segments`.
    copy_segments(kMacSegs, 17, block, out ? out + m * WHAL_DEBUG_MAC_BUF_STRIDE : nullptr);
    for (uint32_t r : kRows) capture_row(r, m, block, 0);
    // Comes after the MAC's captures because it writes MXI registers and so changes the state
    // being dumped. The result is ignored: a time-out does not hold up the rest of the dump.
    whal_debug_wait_trace_idle(m);
  }
  // Runs once, even when the loop skipped all MACs. The trace memory is read last, after the halt
  // requests.
  whal_debug_copy_mem_regions();
  whal_debug_mac_trace_dump(0);
}

void whal_debug_dump_reg_segments(void) {
  if (!core_dumpable()) return;
  copy_segments(kClkSegs, 26, 0, whal_debug_dump_buffers[WHAL_DEBUG_BUF_CLK]);
  // Block 0, since the PMM registers are window offsets already.
  capture_row(ROW_PMM, 0, 0, 0);
}

void whal_debug_dump_ahb_segments(void) {
  if (core_dumpable()) copy_segments(kAhbSegs, 23, 0, whal_debug_dump_buffers[WHAL_DEBUG_BUF_AHB]);
}

void whal_debug_dump_trc_segments(void) {
  if (core_dumpable()) copy_segments(kTrcSegs, 1, 0, whal_debug_dump_buffers[WHAL_DEBUG_BUF_TRC]);
}

// This call and the other single-row captures below do not ask `core_dumpable`, so the caller must
// know that the core and the MAC can be read. A non-zero `log` also reports each captured word.
uint32_t whal_debug_txpcu_tracer_log(uint32_t mac, uint32_t log) { return capture_mac_row(1, mac, log); }
uint32_t whal_debug_pdg_tracer_log(uint32_t mac, uint32_t log) { return capture_mac_row(2, mac, log); }
uint32_t whal_debug_crypto_tracer_log(uint32_t mac, uint32_t log) { return capture_mac_row(3, mac, log); }
uint32_t whal_debug_rxdma_tracer_log(uint32_t mac, uint32_t log) { return capture_mac_row(ROW_RXDMA, mac, log); }
uint32_t whal_debug_txdma_tracer_log(uint32_t mac, uint32_t log) { return capture_mac_row(8, mac, log); }
void whal_debug_tbus_row0_dump(uint32_t mac) { capture_mac_row(0, mac, 0); }
void whal_debug_testbus_row9_dump(uint32_t mac) { capture_mac_row(ROW_RRI, mac, 0); }

void whal_debug_testbus_pmm_capture(void) {
  pmm_tbus_setup();
  capture_row(ROW_PMM, 0, 0, 0);
}

void whal_debug_testbus_pmm_dump(uint32_t mac) {
  pmm_tbus_setup();
  for (uint32_t sel = 0; sel < 8; ++sel) {
    // Writes the whole register, while `capture_row` preserves its upper bits. The values go to
    // the log and not to a buffer.
    hwio_write32(PMM_TBUS_SEL, sel);
    WLAN_MSG(MSG_LEGACY_HIGH, "whal_debug_testbus_pmm_dump: sel %u 0x%x 0x%x", sel, hwio_read32(PMM_TBUS_B), hwio_read32(PMM_TBUS_A));
  }
  constexpr uint32_t kNoBits24to26 = ~(7u << 24);
  WLAN_MSG(MSG_LEGACY_HIGH, "whal_debug_testbus_pmm_dump: 0x1d7098 0x%x 0x1d70a4 0x%x", hwio_read32(WHAL_PMM_CSS_GDSC) & kNoBits24to26,
           hwio_read32(CLK_CAPTURE_GATE) & kNoBits24to26);
  // `mac` counts from 1 here: 1 reports MAC 0 and 2 reports MAC 1. Other values, 0 included, leave
  // this message out.
  if (mac == 1)
    WLAN_MSG(MSG_LEGACY_HIGH, "whal_debug_testbus_pmm_dump: MAC 0 0x%x 0x%x", hwio_read32(WHAL_PMM_STATUS[0]) & 0x37fff, hwio_read32(WHAL_PMM_SUBSYS[0]));
  else if (mac == 2)
    WLAN_MSG(MSG_LEGACY_HIGH, "whal_debug_testbus_pmm_dump: MAC 1 0x%x 0x%x", hwio_read32(WHAL_PMM_STATUS[1]) & 0x37fff, hwio_read32(WHAL_PMM_SUBSYS[1]));
  WLAN_MSG(MSG_LEGACY_HIGH, "whal_debug_testbus_pmm_dump: 0x22068 0x%x 0x1d0080 0x%x", hwio_read32(WLAN_CORE_SLEEP_STATUS),
           hwio_read32(WHAL_PMM_DBG_STATUS) & 0x1fff03ff);
}

void whal_debug_mac_trace_dump(uint32_t quiet) {
  constexpr uint32_t kHalves = 0x3fff3fff, kIndex = 0x3fff;
  // Both are read before the control writes below. Each holds two 14-bit indexes: 0x001f0010 means
  // first 0x10 and last 0x1f.
  const uint32_t wp = hwio_read32(TRC_WRITE_PTR) & kHalves, win = hwio_read32(TRC_WINDOW) & kHalves;
  hwio_write32(MAC_TRC_REG_PHYDBG2AXI_2, hwio_read32(MAC_TRC_REG_PHYDBG2AXI_2) & (0xffff0000u | 0x1fc));
  hwio_write32(MAC_TRC_REG_CONTROL, hwio_read32(MAC_TRC_REG_CONTROL) & (0xffff0000u | 0x1f12));
  // Re-reads the result of the write above. A control value of 0x1f goes to 0x12 there; here bits
  // 0, 1 and 8 to 12 are kept and bit 4 is set, which gives 0x12 again. The upper half, kept so
  // far, is cleared by this write.
  hwio_write32(MAC_TRC_REG_CONTROL, (hwio_read32(MAC_TRC_REG_CONTROL) & 0x1f03) | 16);
  whal_debug_trace_overflow = 0;
  whal_debug_trace_words = 0;
  if (!quiet) WLAN_MSG(MSG_LEGACY_HIGH, "######MAC TRACE DUMP START######");
  const uint32_t first = wp & kIndex, last = wp >> 16 & kIndex;
  const uint32_t wfirst = win & kIndex, wlast = win >> 16 & kIndex;
  uint32_t count, idx = first;
  // When the entry after `last` is `first`, the ring is full and its length comes from the window:
  // 0 to 0x1fff gives 8192 entries. Otherwise the distance counts, modulo 14 bits: first 0x3ffe
  // and last 1 give 3 + 1 = 4. The count is never 0, so at least one entry is read.
  const bool wrapped = ((last + 1) & kIndex) == first;
  if (!wrapped)
    count = ((last - first) & kIndex) + 1;
  else
    count = ((wlast - wfirst) & kIndex) + 1;
  auto* buf = static_cast<uint8_t*>(whal_debug_dump_buffers[WHAL_DEBUG_BUF_TRACE]);
  for (uint32_t n = 0; n < count; ++n) {
    // Index, then word number, then data: the data register shows the word these two have picked.
    hwio_write32(TRC_MEM_INDEX, idx);
    uint32_t word[2];
    for (uint32_t k = 0; k < 2; ++k) {
      hwio_write32(TRC_MEM_WORD, k);
      word[k] = hwio_read32(TRC_MEM_DATA);
      // A full or missing buffer does not end the loop; later entries are still read and, unless
      // quiet, logged. The buffer keeps the entries from `first` onwards, two words each, so 4096
      // words hold 2048 entries.
      if (buf && whal_debug_trace_words < WHAL_DEBUG_TRACE_WORDS)
        put(buf, whal_debug_trace_words++, word[k]);
      else
        whal_debug_trace_overflow = 1;
    }
    if (!quiet) WLAN_MSG(MSG_LEGACY_HIGH, "MAC TRACE %u: 0x%x 0x%x", idx, word[0], word[1]);
    // A full ring turns round at the window's end: with window 0 to 0x1fff and first 5, the index
    // runs from 5 to 0x1fff and then from 0 to 4.
    if (!wrapped)
      idx = (idx + 1) & kIndex;
    else
      idx = idx == wlast ? wfirst : (idx + 1) & kIndex;
  }
  // Logged in quiet mode too, which silences only the banners and the messages for single entries.
  WLAN_MSG(MSG_LEGACY_HIGH, "MAC TRACE 0x250034 0x%x 0x250030 0x%x", hwio_read32(TRC_STATE_34) & 3, hwio_read32(TRC_STATE_30) & kHalves);
  WLAN_MSG(MSG_LEGACY_HIGH, "MAC TRACE 0x25003c 0x%x 0x250038 0x%x", hwio_read32(TRC_STATE_3C) & 0x3fffffff, hwio_read32(TRC_STATE_38) & 0x3ff77);
  if (!quiet) WLAN_MSG(MSG_LEGACY_HIGH, "######MAC TRACE DUMP END######");
}

void whal_debug_copy_mem_regions(void) {
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t region = PLAT_MEM_REGION_WLAN_MEM0 + i;
    // The last of the four regions is not read on this hardware version; its buffer is left alone.
    if (region == PLAT_MEM_REGION_WLAN_MEM0 + 3 && whal_hw_version == HW_VERSION_NO_REGION7) continue;
    const plat_mem_region& r = g_plat_mem_region[region];
    auto* out = static_cast<uint8_t*>(whal_debug_dump_buffers[WHAL_DEBUG_BUF_REGION + i]);
    if (!r.virt_base || !r.size || !out) continue;
    const uint32_t cap = whal_debug_dump_buffer_bytes[WHAL_DEBUG_BUF_REGION + i];
    // The smaller of region and buffer, rounded down to whole words: 0x1003 bytes with a larger
    // buffer become 0x1000. The descending loop below depends on the rounding, since its counter
    // must reach 0 exactly.
    const uint32_t n = (r.size < cap ? r.size : cap) & ~3u;
    WLAN_MSG(MSG_LEGACY_HIGH, "whal_debug_copy_mem_regions: region %u 0x%x bytes of 0x%x", region, n, r.size);
    // Both loops produce the same layout and differ only in read order: the first two regions go
    // upwards, the others from the top word down. In the second loop `off` marks the end of a
    // word, so n = 8 reads offset 4 into word 1 and then offset 0 into word 0.
    if (i < 2) {
      for (uint32_t off = 0; off < n; off += 4) put(out, off / 4, hwio_abs_read32(r.virt_base + off));
    } else {
      for (uint32_t off = n; off; off -= 4) put(out, off / 4 - 1, hwio_abs_read32(r.virt_base + off - 4));
    }
  }
}
