// The MAC hardware handle and the bring-up of the MAC hardware abstraction.
//
// whalAttach runs once per firmware start, before any other MAC operation:
// under transient power state 8 it attaches the PHY layer, points each MAC
// handle at its PHY, reads the hardware version (which fixes how many MACs
// the firmware drives), clears the state of every MAC module and runs
// whal_init. whal_init completes the handles with their register blocks,
// checks and initialises the board data, settles the MAC count against the
// PHYs, runs each PHY's device initialisation and makes the debug buffers.
// A board-data check that fails is reported to the caller, which stops the
// device initialisation; nothing is asserted for data the host supplied.
#include "whal/whal_main.h"

#include <string.h>

#include <initializer_list>

#include "coex/whal/whal_coex.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_regdb.h"
#include "halphy/halphy_regs.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_time.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "tovu.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_modules.h"
#include "whal/whal_recv.h"
#include "os/whal_reg.h"
#include "whal/whal_regs.h"
#include "whal/whal_xmit.h"

CMNOS_ASSERT_FILE("whal_main");

// The rows start with the bare block offsets and no PHY. whalAttach fills phy and whal_init stores
// the absolute addresses, with wlan_hwio_base added, in mac_regs and phy_regs. A register access
// through a handle is therefore right only once whal_init has set them.
WLAN_DATA whal_mac_ctx g_whal_mac_ctx[WHAL_MAX_MACS] = {
    {0, WIN_MAC0_BLOCK, WIN_PHY0_BLOCK, nullptr, 0, 0, 0, 0},
    {1, WHAL_MAC1_BLOCK, WIN_PHY1_BLOCK, nullptr, 0, 0, 0, 0},
};
WLAN_BSS uint32_t whal_hw_version;
// Set by whal_detect_hw_version from the version table and capped there and again in whal_init by
// the PHY count. Code that sizes or loops by it must run after that second cap.
WLAN_BSS uint32_t whal_num_macs;
WLAN_BSS whal_msdu_bank_shadow g_whal_msdu_bank_shadow[WHAL_MAX_MACS];
WLAN_BSS whal_tbus_row whal_debug_tbus_table[WHAL_TBUS_ROWS];
WLAN_BSS void* whal_debug_dump_buffers[WHAL_DEBUG_DUMP_BUFFERS];
// One 32-byte record per MAC, allocated in whalAttach. Until then whal_keycache_search_rec returns
// the null pointers of this array.
WLAN_BSS uint32_t* whal_keycache_wapi_recs[WHAL_MAX_MACS];
uint32_t* whal_keycache_search_rec(uint32_t mac_id) { return whal_keycache_wapi_recs[mac_id & 1]; }
WLAN_BSS void* whal_coex_cfg;

// Columns are major, minor and MAC count. whal_detect_hw_version takes the first row that matches
// both numbers, and a version with no row counts as one MAC.
const whal_hw_version_row whal_hw_version_table[WHAL_HW_VERSION_TABLE_ROWS] = {
    {4, 0x0, 2}, {4, 0x1, 2}, {4, 0x3, 2},  {4, 0x5, 2},  {4, 0x64, 1}, {4, 0x6, 2},  {4, 0x7, 1},  {4, 0x67, 1},
    {4, 0x9, 2}, {4, 0xb, 2}, {4, 0xc, 1},  {4, 0xd, 1},  {4, 0x68, 1}, {4, 0xe, 1},  {4, 0x69, 1},
};

namespace {
enum : uint32_t {
  WHAL_TRANSIENT_ATTACH = 8,
  WHAL_TRANSIENT_ALL_MACS = 255,
  WHAL_INIT_SETTLE_US = 1000,
  WHAL_WAPI_REC_BYTES = 32,
  WHAL_WAPI_REC_CLEAR = 16,
  WHAL_COEX_CFG_BYTES = 1248,
  // whal_init multiplies this byte by 0x0101010101010101 to repeat it in eight bytes: 63 is 0x3f,
  // so the PHY gets 0x3f3f3f3f3f3f3f3f.
  WHAL_CFG_DEFAULT_BYTE = 63,
};

// Whole values of the version register, not families. The only difference from kVersionListB is
// 0x40030001, so a change to one list has to be weighed against the other.
constexpr uint32_t kVersionList[] = {0x40000000, 0x40010000, 0x40010002, 0x40030000,
                                     0x40030001, 0x40050000, 0x40640000};
constexpr uint32_t kVersionListB[] = {0x40000000, 0x40010000, 0x40010002, 0x40030000, 0x40050000, 0x40640000};
constexpr uint32_t kNoDescCopy[] = {0x40000000, 0x40010000, 0x40010002};

// Compares the whole register word, so a revision that differs in one bit is not in the list. The
// answer means something only after whal_detect_hw_version has stored the version; a version of 0
// matches none of the three lists.
template <uint32_t N>
bool version_in(const uint32_t (&list)[N]) {
  for (uint32_t v : list)
    if (whal_hw_version == v) return true;
  return false;
}

// ---- test-bus select lists -------------------------------------------------------------
template <uint32_t N>
struct tbus_list {
  uint32_t v[N];
  uint32_t n;
  // There is no bound check here, but the lists are built as constants, so an add past v[N] stops
  // the build. Too few adds would leave zero selects at the end, which the static_assert on n
  // below catches.
  constexpr void add(uint32_t x) { v[n++] = x; }
};
// Each select is a group number in bits 8 and up with an index below it. The adds give 8 + 2 +
// 16*4 + 22 + 15*3 + 3 + 3 + 4 + 1 + 3 = 155 entries, the count that row 0 of kTbusRows states.
constexpr tbus_list<155> kTbus0 = [] {
  tbus_list<155> l{};
  auto grp = [&l](uint32_t g, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) l.add(g << 8 | i);
  };
  grp(0, 8);
  grp(1, 2);
  for (uint32_t g = 2; g <= 0x11; ++g) grp(g, 4);
  grp(0x12, 22);
  for (uint32_t g = 0x13; g <= 0x21; ++g) grp(g, 3);
  l.add(0x22 << 8 | 0), l.add(0x22 << 8 | 1), l.add(0x22 << 8 | 1);
  grp(0x23, 3);
  grp(0x24, 4);
  grp(0x25, 1);
  grp(0x26, 3);
  return l;
}();
// Fills N selects by arithmetic progression: kTbus7, with first 1 and step 2, holds 1, 3, 5 up to
// 21. Since the loop runs to N, the length needs no separate check.
template <uint32_t N>
constexpr tbus_list<N> tbus_range(uint32_t first, uint32_t step) {
  tbus_list<N> l{};
  for (uint32_t i = 0; i < N; ++i) l.add(first + i * step);
  return l;
}
constexpr auto kTbus1 = tbus_range<51>(1, 1);
// The block number sits in bits 24 and up and the sub-select below it, so blk(12, 0x10001) gives
// 0x0c010001. The order of the adds is the order of the entries in the row, including 8 between 4
// and 6 in block 6.
constexpr tbus_list<31> kTbus2 = [] {
  tbus_list<31> l{};
  auto blk = [&l](uint32_t b, uint32_t sub) { l.add(b << 24 | sub); };
  for (uint32_t b = 1; b <= 5; ++b) blk(b, 0);
  for (uint32_t s : {1u, 2u, 3u, 4u, 8u, 6u, 7u}) blk(6, s);
  blk(7, 1), blk(7, 2);
  for (uint32_t s = 1; s <= 4; ++s) blk(8, s);
  blk(9, 0), blk(10, 1);
  for (uint32_t s = 1; s <= 9; ++s) blk(11, s);
  blk(11, 13);
  blk(12, 0x10001);
  return l;
}();
constexpr tbus_list<16> kTbus3 = [] {
  tbus_list<16> l{};
  for (uint32_t i = 0; i < 8; ++i) l.add(i);
  for (uint32_t x : {0x28u, 0x49u, 0x6au, 0x8bu, 0xacu, 0xcdu, 0xddu, 0xeu}) l.add(x);
  return l;
}();
constexpr tbus_list<61> kTbus4 = [] {
  tbus_list<61> l{};
  for (uint32_t i = 1; i <= 57; ++i) l.add(i);
  for (uint32_t x : {0x100u, 0x200u, 0x300u, 0x400u}) l.add(x);
  return l;
}();
constexpr auto kTbus5 = tbus_range<17>(1, 1);
constexpr auto kTbus6 = tbus_range<15>(1, 1);
constexpr auto kTbus7 = tbus_range<11>(1, 2);
// The group is in bits 26 and up, and step places the index in a different bit position for each
// group. g(3, 0x40, 0, 12) gives 13 selects from 0x0c000000 to 0x0c000300. The largest index, 3 *
// 0x1000000 in group 9, still stays below bit 26.
constexpr tbus_list<76> kTbus8 = [] {
  tbus_list<76> l{};
  auto g = [&l](uint32_t grp, uint32_t step, uint32_t first, uint32_t last) {
    for (uint32_t i = first; i <= last; ++i) l.add(grp << 26 | step * i);
  };
  g(0, 1, 0, 0);
  g(1, 1, 0, 7);
  g(2, 8, 0, 7);
  g(3, 0x40, 0, 12);
  l.add(4u << 26), l.add(4u << 26 | 0x400);
  g(5, 0x800, 1, 6);
  g(6, 0x4000, 0, 3);
  g(7, 0x10000, 0, 24);
  g(8, 0x200000, 0, 4);
  g(9, 0x1000000, 0, 3);
  return l;
}();
constexpr auto kTbus9 = tbus_range<11>(1, 1);
constexpr tbus_list<19> kTbus10 = [] {
  tbus_list<19> l{};
  for (uint32_t i = 1; i <= 9; ++i) l.add(1u << 28 | i);
  for (uint32_t i = 1; i <= 6; ++i) l.add(2u << 28 | i);
  for (uint32_t i = 1; i <= 4; ++i) l.add(3u << 28 | i);
  return l;
}();
constexpr auto kTbus11 = tbus_range<9>(1, 1);
constexpr auto kTbus13 = tbus_range<5>(0, 1);

struct tbus_row_def {
  uint32_t count;
  uint32_t entry_bytes;
  const uint32_t* selects;
};
// Each row gives the number of selects, the bytes stored per select and the select list. The count
// must equal the length of the list, because users of the row see only a bare pointer. Rows 11 and
// 12 share one list but get buffers of their own.
const tbus_row_def kTbusRows[WHAL_TBUS_ROWS] = {
    {155, 8, kTbus0.v}, {51, 8, kTbus1.v}, {31, 8, kTbus2.v},  {16, 8, kTbus3.v},  {61, 4, kTbus4.v},
    {17, 4, kTbus5.v},  {15, 4, kTbus6.v}, {11, 4, kTbus7.v},  {76, 8, kTbus8.v},  {11, 8, kTbus9.v},
    {19, 8, kTbus10.v}, {9, 4, kTbus11.v}, {9, 4, kTbus11.v},  {5, 8, kTbus13.v},
};
static_assert(kTbus0.n == 155 && kTbus2.n == 31 && kTbus3.n == 16 && kTbus4.n == 61 && kTbus8.n == 76 &&
                  kTbus10.n == 19,
              "test-bus select lists have their row counts");

// Must run after whal_init has settled whal_num_macs, since buffer 0 is sized by it. The other
// dump buffers have a fixed size.
void whal_debug_buffers_alloc(void) {
  for (uint32_t i = 0; i < WHAL_DEBUG_DUMP_BUFFERS; ++i)
    whal_debug_dump_buffers[i] =
        cmnos_allocram_base(CMNOS_ARENA_GENERAL, whal_debug_dump_buffer_bytes[i] * (i == 0 ? whal_num_macs : 1u));
  for (uint32_t r = 0; r < WHAL_TBUS_ROWS; ++r) {
    const tbus_row_def& d = kTbusRows[r];
    whal_tbus_row& row = whal_debug_tbus_table[r];
    row.count = d.count;
    row.selects = d.selects;
    // The last row gets a single buffer and a null second pointer, so a reader must check buf[1].
    // The other rows get a buffer for both MACs even when one is driven: row 0 takes 155 * 8 =
    // 1240 bytes per MAC.
    const uint32_t macs = r == WHAL_TBUS_ROWS - 1 ? 1u : (uint32_t)WHAL_MAX_MACS;
    for (uint32_t m = 0; m < WHAL_MAX_MACS; ++m)
      row.buf[m] = m < macs ? cmnos_allocram_base(CMNOS_ARENA_GENERAL, d.count * d.entry_bytes) : nullptr;
  }
}

uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }
}  // namespace

bool whal_hw_version_in_list(void) { return version_in(kVersionList); }
bool whal_hw_version_in_list_b(void) { return version_in(kVersionListB); }
// A version in kVersionList answers false at once; only the others are decided by the PHY layer.
bool whal_hw_feature_enabled(void) {
  if (whal_hw_version_in_list()) return false;
  return halphy_rfa_IsHwFeatureSupported();
}

// Needs halphy_attach to have run, because the MAC count is capped by the PHY list it reads at the
// end. It also clears the MSDU bank shadow, so a bank configured earlier loses its valid mark.
void whal_detect_hw_version(void) {
  memset(g_whal_msdu_bank_shadow, 0, sizeof g_whal_msdu_bank_shadow);
  whal_hw_version = whal_rd(wlan_hwio_base + SOC_HW_VERSION_REG);
  WLAN_MSG(MSG_LEGACY_HIGH, "whal_detect_hw_version: 0x%x", whal_hw_version);
  const uint32_t major = SOC_HW_VERSION_FAMILY.get(whal_hw_version), minor = SOC_HW_VERSION_DEVICE.get(whal_hw_version);
  uint32_t macs = 1;
  for (const whal_hw_version_row& r : whal_hw_version_table) {
    if (r.major != major || r.minor != minor) continue;
    // Chip 0x4005 whose revision check answers true gets one MAC, whatever its row says. The
    // override applies only inside a matching row; without a match the count is already 1.
    macs = SOC_HW_VERSION_CHIP.get(whal_hw_version) == 0x4005 && platform_chip_4005_rev_check() ? 1 : r.macs;
    break;
  }
  whal_num_macs = min_u32(macs, halphy_phy_list.phy_count);
}

// Returns 1 on success and 0 when the board data is refused. mac_addr_out is written only on
// success. The caller must have attached the PHY layer and detected the version, because the PHY
// list, the MAC count and the version lists are all used here.
uint32_t whal_init(const void* board_data, uint8_t mac_addr_out[6]) {
  // Register blocks.
  g_whal_mac_ctx[0].mac_regs = wlan_hwio_base + WIN_MAC0_BLOCK;
  g_whal_mac_ctx[1].mac_regs = wlan_hwio_base + WHAL_MAC1_BLOCK;
  g_whal_mac_ctx[0].phy_regs = wlan_hwio_base + WIN_PHY0_BLOCK;
  g_whal_mac_ctx[1].phy_regs = wlan_hwio_base + WIN_PHY1_BLOCK;
  // The settle time of the blocks. A busy-wait: the start runs on the
  // platform thread inside the host's mode request.
  tovu_busywait(WHAL_INIT_SETTLE_US);
  // The board data: the host's downloads, the image and its checksum,
  // the regulatory domains and tables, the board-data initialisation (which
  // gives the MAC address) and the OTP calibration piers. Its failure fails
  // the start.
  uint8_t record[8] = {};
  uint8_t reg_flag = 0;
  halphy_bdf_reg_tables bt{};
  // One call fills the address record, the flag for regulatory tables and the tables themselves. A
  // refusal leaves before the PHY initialisation and the debug buffers, but the register addresses
  // in the handles are already set.
  if (!halphy_bdf_BringUp(static_cast<uint8_t*>(const_cast<void*>(board_data)), record, &reg_flag, &bt)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "whal_init: the board data was refused");
    return 0;
  }
  // The regulatory tables: those the board data carries, else the built-in ones.
  halphy_regdb_tables_t t{};
  // A nonzero reg_flag takes all six tables and both counts from the board data; the two sources
  // are not mixed. from_ctl marks this case, and t starts zeroed so that other fields are defined.
  if (reg_flag) {
    for (uint32_t i = 0; i < 6; ++i) t.table[i] = bt.table[i];
    t.country_count = (uint16_t)bt.count[0];
    t.pair_count = (uint16_t)bt.count[1];
    t.from_ctl = 1;
  } else {
    halphy_regdb_GetBuiltinTables(&t);
  }
  halphy_regdb_tables = t;
  // The PHY configuration defaults.
  halphy_cfg_defaults_set(0x0101010101010101ull * WHAL_CFG_DEFAULT_BYTE);
  // As many MACs as PHYs.
  whal_num_macs = min_u32(whal_num_macs, halphy_phy_list.phy_count);
  // The version step yields 1 or 2, so zero here can only come from a PHY count of zero. No later
  // step could work without a MAC.
  A_ASSERT(whal_num_macs != 0);
  for (uint32_t m = 0; m < whal_num_macs; ++m) {
    halphy_lock_phy(m);
    halphy_paprd_device_InitParams(&halphy_phy_list.phys[m]);
    halphy_unlock_phy(m);
  }
  // The MAC address, debug buffers and descriptor copy.
  memcpy(mac_addr_out, record, 6);
  // Comes after the cap on whal_num_macs, which sets the size of the first dump buffer.
  whal_debug_buffers_alloc();
  // The two flags come from different lists. 0x40000000 gets no descriptor copy but the
  // cache-clean flag, 0x40030000 gets both, and a version in neither list gets only the descriptor
  // copy.
  const bool copy = !version_in(kNoDescCopy), clean = whal_hw_version_in_list();
  // Both handles are updated, even when one MAC is driven. The two flags are cleared before they
  // are set, so a value left from before does not survive, and the other flag bits are kept.
  for (whal_mac_ctx& c : g_whal_mac_ctx)
    c.flags = (uint8_t)((c.flags & ~(WHAL_FLAG_DESC_COPY | WHAL_FLAG_CACHE_CLEAN)) | (copy ? (uint32_t)WHAL_FLAG_DESC_COPY : 0u) |
                        (clean ? (uint32_t)WHAL_FLAG_CACHE_CLEAN : 0u));
  return 1;
}

// The order matters: the operations are registered before the PHY attach, the version is read
// after it because the PHY count is needed, and the module state is cleared before whal_init. On
// success the return value is the answer to the transient-state release, not the 1 of whal_init.
uint32_t whalAttach(const void* board_data, uint8_t mac_addr_out[6]) {
  platform_transient_state_req_if(WHAL_TRANSIENT_ATTACH, 1, WHAL_TRANSIENT_ALL_MACS);
  // The PHY reaches the MAC contexts through the record; its attach points
  // each handle at the context of the same index.
  whal_halphy_ops_register();
  halphy_attach();
  for (uint32_t m = 0; m < WHAL_MAX_MACS; ++m) g_whal_mac_ctx[m].phy = &halphy_phy_list.phys[m];
  whal_detect_hw_version();
  whalInitBeaconState();
  whal_intr_state_clear();
  // The loop variable is a reference to the array element, so the assignment stores the new
  // pointer in whal_keycache_wapi_recs. A plain copy would lose it.
  for (uint32_t*& r : whal_keycache_wapi_recs) {
    r = static_cast<uint32_t*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, WHAL_WAPI_REC_BYTES));
    memset(r, 0, WHAL_WAPI_REC_CLEAR);
  }
  whalRxCfgShadowInit();
  whal_reset_shadow_init();
  whal_tx_state_init();
  whal_rtt_state_clear();
  whal_mci_gpm_init();
  // Allocated only while the pointer is null, so a block that is already there is kept with its
  // contents.
  if (!whal_coex_cfg) whal_coex_cfg = cmnos_allocram_base(CMNOS_ARENA_GENERAL, WHAL_COEX_CFG_BYTES);
  for (whal_mac_ctx& c : g_whal_mac_ctx) whal_hwsch_state_clear(&c);
  whal_power_seq_state_clear();
  whal_power_config_defaults();
  whal_retention_state_clear();
  whal_retention_module_init();
  for (whal_mac_ctx& c : g_whal_mac_ctx) whal_rmcast_filters_clear(&c);
  const uint32_t ok = whal_init(board_data, mac_addr_out);
  // The state is released before the result is looked at, so a refused board does not leave
  // transient state 8 requested.
  const uint32_t answer = platform_transient_state_req_if(WHAL_TRANSIENT_ATTACH, 0, WHAL_TRANSIENT_ALL_MACS);
  if (!ok) {
    WLAN_MSG(MSG_LEGACY_ERROR, "whalAttach: the board data was refused");
    return WHAL_ATTACH_BAD_BOARD;
  }
  return answer;
}

// Writes the bank's registers and then records the configuration. The 64-bit address goes out as
// two 32-bit halves, low half first.
void whal_config_msdu_bank(whal_mac_ctx* mac, const whal_msdu_bank_cfg* cfg) {
  const uint32_t base = mac->mac_regs;
  whal_wr(base + WHAL_MSDU_BANK_ADDR_LO, (uint32_t)cfg->phys_addr);
  whal_wr(base + WHAL_MSDU_BANK_ADDR_HI, (uint32_t)(cfg->phys_addr >> 32));
  uint32_t code = 0;
  // Translates the kind into the register's size code: 4 to 0, 12 to 8, 16 to 2 and 24 to 9. The
  // codes do not follow the order of the kinds, so they cannot be computed, and another kind
  // asserts.
  switch (cfg->kind) {
    case 4: code = 0; break;
    case 12: code = 8; break;
    case 16: code = 2; break;
    case 24: code = 9; break;
    default: A_ASSERT_FAIL();
  }
  whal_wr(base + WHAL_MSDU_BANK_SIZE, code);
  whal_wr(base + WHAL_MSDU_BANK_FIELD_B, cfg->field_b);
  whal_wr(base + WHAL_MSDU_BANK_FIELD_A, cfg->field_a);
  whal_msdu_bank_shadow& s = g_whal_msdu_bank_shadow[mac->mac_id];
  // Recorded only after the kind has been accepted, so a shadow with valid set holds one of the
  // four known kinds.
  s.cfg = *cfg;
  s.valid = 1;
}

// ==== MAC configuration setters and engine quiesce ===============================
//
// Each setter writes its registers with the guarded idiom and records the
// value in the MAC's reset shadow first, so that the next whalReset programs
// it again even when register access was refused when it was set. A
// read-modify-write whose read is refused writes nothing (whal_rmw).

WLAN_BSS whal_reset_shadow g_whal_reset_shadow[2];
// Software copy of each MAC's multicast filter. The search and the choice of a free slot use it
// instead of reading the registers, so each change must update both.
WLAN_BSS whal_rmc_filter g_whal_rmc_filter[2];
WLAN_BSS whal_mxi_history g_whal_mxi_history[2];
WLAN_BSS uint32_t whal_mxi_halt_polls;

namespace {
enum : uint32_t {
  // Station-id, BSSID, own and NAN addresses.
  STA_ID0_HI_KEEP = 0xf0000,     // bits 16 to 19
  STA_ID_HI_KEEP = 0x80000000,   // bit 31
  MAC_MODE_KEEP = 0xfffff,
  MAC_MODE_BIT = 1u << 16,
  // Counters.
  PHY_ERR_MASK1 = 32,
  PHY_ERR_MASK2 = 0x2000,
  MIB_CTRL_FREEZE = 1u << 1,
  MIB_CTRL_CLEAR = 1u << 2,
  BMISS_COUNT_MAX = 65534,
  // IFS registers.
  // Engine quiesce.
  RING_CTRL_RINGS = 0xffff,
  MXI_HALT_REQ = 1u << 0,
  // Bits 1 and 2 of the halt register survive the request; the request itself is bit 0.
  MXI_HALT_KEEP = 6,
  MXI_POLL_US = 5,
  MCMN_PULSE_VALUE = 0x1fff,
  // 0x17 keeps bits 0, 1, 2 and 4 and leaves out bit 3, the disable bit. A value masked with it
  // can therefore be written back as it is to enable reception again.
  RX_CTRL_KEEP = 0x17,
  RX_CTRL_DISABLE = 1u << 3,
  QUIESCE_WAIT_US = 500,
  // Reliable-multicast filter.
  RMC_MODE_PAIR = 1u << 0,
  RMC_MODE_FLAG = 1u << 2,
  RMC_CTRL_MODE = 0x7f,
  // Receive DMA hang check.
  RXDMA_HANG_PASS_MS = 50,
  // The baseband watchdog's defaults.
  BBWD_TIMEOUT = 1000,
  BBWD_PARAM_2G = 110,
  BBWD_PARAM_5G = 28,
  BBWD_PARAM_SHORT = 2,
};
// Window offsets of the reset pulses outside the MAC block, per MAC.
struct quiesce_pulse_regs {
  uint32_t clk, pmm, pmm2_bit;
};
// MAC 0 pulses through the second PMM configuration word and MAC 1 through
// the first, as the reset sequence gives them.
constexpr quiesce_pulse_regs kPulse[2] = {{WHAL_MAC_RESET_CLK[0], WHAL_PMM_CONFIG[1], 11},
                                          {WHAL_MAC_RESET_CLK[1], WHAL_PMM_CONFIG[0], 10}};
// The engine's state registers recorded at each halt poll.
constexpr uint32_t kMxiStateRegs[] = {0x1fc1c, 0x1fc20, 0x1fc24, 0x1fc28, 0x1fc2c, 0x1fc30, 0x1fc34, 0x1fc38,
                                      0x1fc3c, 0x1fc40, 0x1fc44, 0x1fc48, 0x1fc4c, 0x1fc78, 0x1fc88, 0x1fc90};
// Sixteen direct registers and three selected words make 19 words per snapshot. mxi_record_poll
// writes them without a bound check, so a register added to the list needs a larger
// WHAL_MXI_STATE_WORDS.
static_assert(sizeof kMxiStateRegs / sizeof kMxiStateRegs[0] + 3 == WHAL_MXI_STATE_WORDS, "state words");

inline whal_reset_shadow& shadow(const whal_mac_ctx* mac) { return g_whal_reset_shadow[mac->mac_id & 1]; }
inline uint32_t bit(uint32_t n) { return 1u << n; }
// The low register takes address bytes 0 to 3 in little-endian order and the high one bytes 4 and
// 5. For 00:11:22:33:44:55 they are 0x33221100 and 0x5544.
uint32_t addr_lo(const uint8_t a[6]) { return wlan_get_le32(a); }
uint32_t addr_hi(const uint8_t a[6]) { return wlan_get_le16(a + 4); }
// With a nonzero hi_keep the high register is merged, so that its other fields survive; with zero
// it is replaced whole. hi_extra carries a field that shares the high register, such as the AID of
// a BSSID slot.
void write_addr(uint32_t lo, uint32_t hi, uint32_t hi_keep, const uint8_t a[6], uint32_t hi_extra = 0) {
  whal_wr(lo, addr_lo(a));
  if (hi_keep)
    whal_wr_keep(hi, hi_keep, addr_hi(a) | hi_extra);
  else
    whal_wr(hi, addr_hi(a) | hi_extra);
}
// The range check comes first because a shift by 32 or more is undefined. A mode of 32 or above
// belongs to no band.
bool phy_mode_in(uint32_t mode, uint32_t mask) { return mode < 32 && (mask >> mode & 1); }

// The rows of whalSetIfsTimings.
struct ifs_row {
  uint32_t sifs, slot, clock, eifs_base, timing, timeout, rate_shift, band_bit;
  bool double_slot;
};
constexpr ifs_row kIfs5g[3] = {{16, 9, 80, 44, 0x2d0a5060, 3100, 0, 0, true},
                               {32, 13, 40, 88, 0x1c146450, 6200, 2, 0, true},
                               {64, 21, 20, 172, 0x3828c8a0, 12400, 4, 0, true}};
// Only the first row starts with the long slot of 20 and a single slot in the backoff count.
// whalSetIfsTimings changes both in its own copy of the row when short slot is on.
constexpr ifs_row kIfs2g[3] = {{10, 20, 80, 304, 0xe0a5060, 3100, 0, 0x2000000, false},
                               {20, 13, 40, 608, 0x1c146450, 6200, 2, 0x2000000, true},
                               {40, 21, 20, 1216, 0x3828c8a0, 12400, 4, 0x2000000, true}};
constexpr uint32_t kShortSlot = 9;

// Takes one snapshot into a ring, so the oldest entry is overwritten once WHAL_MXI_HISTORY polls
// have been stored. The last three words are read through one register, which is why each selector
// is written just before its read.
void mxi_record_poll(whal_mac_ctx* mac) {
  whal_mxi_history& h = g_whal_mxi_history[mac->mac_id & 1];
  uint32_t* w = h.words[h.next];
  uint32_t n = 0;
  for (uint32_t off : kMxiStateRegs) w[n++] = whal_rd(mac->mac_regs + off);
  for (uint32_t sel = 0; sel < 3; ++sel) {
    whal_wr(mac->mac_regs + MAC_MXI_SELECT, sel);
    w[n++] = whal_rd(mac->mac_regs + MAC_MXI_SELECTED);
  }
  h.next = (h.next + 1) % WHAL_MXI_HISTORY;
}

// In pair mode the low byte of valid is repeated in the high byte: valid 0x03 gives mask 0x0303.
// In the single mode the 16 bits go out unchanged. The mode bits 0 to 6 are kept, so this does not
// disturb whalSetRmcMode.
void rmc_write_ctrl_valid(whal_mac_ctx* mac, const whal_rmc_filter& f) {
  const uint32_t mask = f.mode & RMC_MODE_PAIR ? (f.valid & 0xff) | (f.valid & 0xff) << 8 : f.valid & 0xffff;
  whal_wr_keep(mac->mac_regs + MAC_RMC_CTRL, RMC_CTRL_MODE, MAC_RMC_CTRL_VALID.make(mask));
}
// Zero means off. Otherwise the code is 3 for pairs or 1 for single addresses, with 0x20 added for
// the flag: mode 5 gives 0x23 and mode 4 gives 0x21.
uint32_t rmc_mode_code(uint32_t mode) {
  if (!mode) return 0;
  return (mode & RMC_MODE_PAIR ? 3u : 1u) | (mode & RMC_MODE_FLAG ? 0x20u : 0u);
}
}  // namespace

// Everything starts at zero except the values whose default is not zero. The memset must come
// first, or it would wipe them.
void whal_reset_shadow_init(void) {
  memset(g_whal_reset_shadow, 0, sizeof g_whal_reset_shadow);
  for (whal_reset_shadow& s : g_whal_reset_shadow) {
    s.mac_mode = 1;
    s.clock_mhz = WHAL_MAC_CLOCK_MHZ;
    s.bbwd_timeout = BBWD_TIMEOUT;
    s.bbwd_param_2g = BBWD_PARAM_2G;
    s.bbwd_param_5g = BBWD_PARAM_5G;
  }
}

const uint32_t* whal_reset_get_ifs(const whal_mac_ctx* mac) { return g_whal_reset_shadow[mac->mac_id & 1].ifs; }

void whal_rmcast_filters_clear(whal_mac_ctx* mac) { g_whal_rmc_filter[mac->mac_id & 1] = {}; }

// ---- addresses -------------------------------------------------------------------

void whalSetStaIdAddr(whal_mac_ctx* mac, uint32_t slot, const uint8_t addr[6]) {
  if (slot >= WHAL_STA_ID_SLOTS) return;
  memcpy(shadow(mac).sta_addr[slot], addr, 6);
  if (slot == 0) {
    // This high register also holds the mode bit 16 that whalSetMacMode writes. Keeping bits 16 to
    // 19 stops an address change from losing the mode.
    write_addr(mac->mac_regs + MAC_STA_ID0_LO, mac->mac_regs + MAC_STA_ID0_HI, STA_ID0_HI_KEEP, addr);
    return;
  }
  // Slots from 1 up are pairs of registers 8 bytes apart, counted from slot 1: slot 2 is at
  // MAC_STA_ID1_LO + 8.
  const uint32_t lo = mac->mac_regs + MAC_STA_ID1_LO + 8 * (slot - 1);
  write_addr(lo, lo + 4, STA_ID_HI_KEEP, addr);
}

void whalSetMacAddress(whal_mac_ctx* mac, const uint8_t addr[6]) {
  memcpy(shadow(mac).mac_addr, addr, 6);
  write_addr(mac->mac_regs + MAC_MAC_ADDR_LO, mac->mac_regs + MAC_MAC_ADDR_HI, 0, addr);
}

void whalSetBssidAndAid(whal_mac_ctx* mac, uint32_t slot, const uint8_t bssid[6], uint32_t aid) {
  whal_reset_shadow& s = shadow(mac);
  // The special slot number resets slot 3 to a broadcast BSSID with AID 0 and does not read bssid.
  // Offsets 16 and 20 are slot 3's pair, 8 * (3 - 1) and the word after it.
  if (slot == WHAL_BSSID_SLOT_CLEAR) {
    memset(s.bssid[3], 0xff, 6);
    s.aid[3] = 0;
    whal_wr(mac->mac_regs + MAC_BSSID1_LO + 16, 0xffffffff);
    whal_wr(mac->mac_regs + MAC_BSSID1_LO + 20, 0xffff);
    return;
  }
  if (slot >= WHAL_BSS_SLOTS) return;
  memcpy(s.bssid[slot], bssid, 6);
  s.aid[slot] = (uint16_t)aid;
  if (slot == 0) {
    write_addr(mac->mac_regs + MAC_BSSID0_LO, mac->mac_regs + MAC_BSSID0_HI, 0, bssid, MAC_BSSID0_HI_AID.make(aid));
    return;
  }
  const uint32_t lo = mac->mac_regs + MAC_BSSID1_LO + 8 * (slot - 1);
  write_addr(lo, lo + 4, 0, bssid, MAC_BSSID1_HI_AID.make(aid));
}

void whalSetBssSlotFlags(whal_mac_ctx* mac, uint32_t slot, uint32_t a, uint32_t b) {
  if (slot < WHAL_BSS_SLOTS) {
    shadow(mac).slot_flag_a[slot] = (uint8_t)a;
    shadow(mac).slot_flag_b[slot] = (uint8_t)b;
  }
  // The check stands here because the raw read below has no guard of its own. The shadow is
  // already updated, so a refused access does not lose the setting.
  if (!whal_reg_access_allowed()) return;
  uint32_t v = whal_reg_read(mac->mac_regs + MAC_BSS_SLOT_FLAGS) & 0xff;
  // Only slots 0 and 1 have bits here: flag a at bit slot and flag b at bit slot + 4, so slot 1
  // uses bits 1 and 5. For a higher slot the low byte is written back unchanged.
  if (slot < 2) {
    v = (v & ~(bit(slot) | bit(slot + 4))) | (a ? bit(slot) : 0) | (b ? bit(slot + 4) : 0);
  }
  whal_wr(mac->mac_regs + MAC_BSS_SLOT_FLAGS, v);
}

void whalSetNanRxFilter(whal_mac_ctx* mac, const uint8_t addr[6]) {
  memcpy(shadow(mac).nan_addr, addr, 6);
  write_addr(mac->mac_regs + MAC_NAN_ADDR_LO, mac->mac_regs + MAC_NAN_ADDR_HI, 0, addr);
}

// ---- mode and configuration ------------------------------------------------------------

void whalSetMacMode(whal_mac_ctx* mac, uint32_t mode) {
  shadow(mac).mac_mode = mode;
  // The kept bits hold the low half of the register, where station address bytes 4 and 5 are. Mode
  // 2 sets bit 16 and every other mode clears it.
  whal_wr_keep(mac->mac_regs + MAC_STA_ID0_HI, MAC_MODE_KEEP & ~MAC_MODE_BIT, mode == 2 ? (uint32_t)MAC_MODE_BIT : 0u);
}

void whalSetMacCfgWord(whal_mac_ctx* mac, uint32_t v) {
  shadow(mac).cfg_word = (uint16_t)v;
  whal_wr(mac->mac_regs + MAC_TXOLE_CFG, v);
  // The low three bits of the word are repeated in this register, where the keep mask clears bits
  // 0 to 3 first: v = 0xd puts 5 there.
  whal_wr_keep(mac->mac_regs + WHAL_TX_SEQ_CTRL, 0x1fcff0, v & 7);
}

void whalSetIfsLowByte(whal_mac_ctx* mac, uint32_t v) {
  shadow(mac).pending_ifs_byte = v;
  // Changes only the low byte of the word. A later whalSetIfsTimings writes the whole register
  // from its row and so replaces this byte.
  whal_wr_keep(mac->mac_regs + MAC_TXPCU_IFS, ~0xffu, v & 0xff);
}

void whalSetPdevCfg(whal_mac_ctx* mac, uint32_t v) {
  if (mac) shadow(mac).pdev_cfg = v;
}

void whalSetRxOption(whal_mac_ctx* mac, uint32_t on) {
  if (mac) shadow(mac).rx_option = on ? 1 : 0;
}

void whalSetQuietMode(uint32_t mac_id, uint32_t mac_regs, uint32_t on) {
  // Takes the MAC id and register base instead of a handle, so the shadow is reached by index. Bit
  // 5 carries the mode, and the keep mask 0x3df is bits 0 to 9 without it.
  g_whal_reset_shadow[mac_id & 1].quiet_mode = on;
  whal_wr_keep(mac_regs + MAC_TXPCU_QUIET, 0x3df, on ? 0x20 : 0);
}

void whalSetShortSlotTime(whal_mac_ctx* mac, uint32_t short_slot) {
  const halphy_channel& ch = halphy_phy_state[mac->mac_id & 1].cur_chan;
  whal_reset_shadow& s = shadow(mac);
  // A request outside the 2.4 GHz modes is dropped without being recorded, and an unchanged
  // setting returns before the queues are reset.
  if (!phy_mode_in(ch.phy_mode, WHAL_PHY_MODES_2G) || s.short_slot == (short_slot ? 1 : 0)) return;
  // Must be stored before whalSetIfsTimings, which reads the flag from the shadow to choose the
  // slot time.
  s.short_slot = short_slot ? 1 : 0;
  whalSetIfsTimings(mac, ch.phy_mode, ch.flags);
  for (uint32_t q = 0; q < WHAL_TX_QUEUES; ++q) whalResetTxQueue(mac, q);
}

void whalConfigTavelVcMode(void*, uint32_t) {}

// ---- statistics and error counters ---------------------------------------------------------

void whalArmPhyErrCounters(whal_mac_ctx* mac, uint32_t restore) {
  whal_reset_shadow& s = shadow(mac);
  // The saved counts go back before the masks are written, so that counting carries on from them
  // instead of being overwritten later.
  if (restore) {
    whal_wr(mac->mac_regs + MAC_PHY_ERR_CNT1, s.phy_err_count[0]);
    whal_wr(mac->mac_regs + MAC_PHY_ERR_CNT2, s.phy_err_count[1]);
  }
  whal_wr(mac->mac_regs + MAC_PHY_ERR_MASK1, PHY_ERR_MASK1);
  whal_wr(mac->mac_regs + MAC_PHY_ERR_MASK2, PHY_ERR_MASK2);
  s.phy_err_armed = 1;
}

void whalDisarmPhyErrCounters(whal_mac_ctx* mac) {
  whal_wr(mac->mac_regs + MAC_PHY_ERR_MASK1, 0);
  whal_wr(mac->mac_regs + MAC_PHY_ERR_MASK2, 0);
  shadow(mac).phy_err_armed = 0;
}

void whalSetMibCountersEnable(whal_mac_ctx* mac, uint32_t enable) {
  const uint32_t r = mac->mac_regs + MAC_MIB_CTRL;
  // Enabling pulses the clear bit and then lifts the freeze, so counting starts from cleared
  // counters. Disabling leaves both bits set until the next enable.
  if (enable) {
    whal_rmw(r, 0, MIB_CTRL_CLEAR);
    whal_rmw(r, MIB_CTRL_CLEAR, 0);
    whal_rmw(r, MIB_CTRL_FREEZE, 0);
  } else {
    // The statistics must be read before the clear bit is set, or the counts since the last update
    // would be gone.
    whalUpdateMibStats(mac);
    whal_rmw(r, 0, MIB_CTRL_CLEAR);
    whal_rmw(r, 0, MIB_CTRL_FREEZE);
  }
  shadow(mac).mib_enable = enable;
}

void whalUpdateMibStats(whal_mac_ctx* mac) {
  struct counter {
    uint32_t off, mask;
  };
  static constexpr counter kCounters[WHAL_MIB_STATS] = {
      {0x160a4, 0xff}, {0x1609c, 0xff}, {0x16098, 0xff}, {0x120f0, 0xffff}, {0x120f4, 0xffff}};
  whal_reset_shadow& s = shadow(mac);
  // Each value replaces the previous one, so the shadow holds the counts since the last call and
  // not a running total. A refused read is masked like a real one: it shows as 239 in the byte
  // counters and 48879 in the 16-bit ones.
  for (uint32_t i = 0; i < WHAL_MIB_STATS; ++i) s.stats[i] = whal_rd(mac->mac_regs + kCounters[i].off) & kCounters[i].mask;
  for (const counter& c : kCounters) whal_wr(mac->mac_regs + c.off, 0);
}

void whalSetBmissCountReg(whal_mac_ctx* mac, uint32_t v) {
  // A value above 65534 is written as 0 instead of being cut to 16 bits: 65535 and 70000 both give
  // 0.
  whal_wr(mac->mac_regs + MAC_BCN_CNT, v > BMISS_COUNT_MAX ? 0 : v);
}
uint32_t whalGetBmissCountReg(uint32_t mac_regs) { return whal_rd(mac_regs + MAC_BCN_CNT) & 0xffff; }
uint32_t whalReadTxStatusWord(uint32_t mac_regs) { return whal_rd(mac_regs + MAC_TX_STATUS_WORD); }

void whalSnapshotRxDmaRegs(uint32_t mac_regs, uint32_t out[18]) {
  struct snap {
    uint32_t off, mask;
  };
  static constexpr snap kSnap[18] = {
      {0x111a4, 0xffffffff}, {0x111a8, 0xfffff},    {0x12324, 0xffffffff}, {0x12328, 0x8000ffff},
      {0x1232c, 0xffffffff}, {0x12330, 0x8000ffff}, {0x12334, 0xffffffff}, {0x12338, 0x8000ffff},
      {0x111ac, 0xffffffff}, {0x111b0, 0x1fffffff}, {0x12000, 0xffffffff}, {0x12004, 0x3ffeffff},
      {0x12008, 0xffffffff}, {0x1200c, 0x3ffeffff}, {0x12010, 0xffffffff}, {0x12014, 0x3ffeffff},
      {0x12018, 0xffffffff}, {0x1201c, 0xffff}};
  // out must have room for 18 words, in the order of the table. A refused read passes through the
  // mask too, so with 0xfffff it appears as 0xdbeef.
  for (uint32_t i = 0; i < 18; ++i) out[i] = whal_rd(mac_regs + kSnap[i].off) & kSnap[i].mask;
}

// The MIB words of the receive-ring snapshot: bits 0 to 7 of the three
// transmit statistics bytes, the transmit control word and three further
// statistics words of the transmit block. Refused reads give 0xdeadbeef (239
// for the byte fields).
void whalSnapshotMibRegs(uint32_t mac_regs, uint32_t out[WHAL_MIB_SNAPSHOT_WORDS]) {
  struct snap {
    uint32_t off, mask;
  };
  static constexpr snap kSnap[WHAL_MIB_SNAPSHOT_WORDS] = {{0x160b4, 0xff},       {0x160bc, 0xff},
                                                          {0x160c0, 0xff},       {0x16000, 0xffffffff},
                                                          {0x160c4, 0xffffffff}, {0x160c8, 0xffffffff},
                                                          {0x160cc, 0xffffffff}};
  for (uint32_t i = 0; i < WHAL_MIB_SNAPSHOT_WORDS; ++i) out[i] = whal_rd(mac_regs + kSnap[i].off) & kSnap[i].mask;
}

// ---- inter-frame spacing ------------------------------------------------------------------

void whalSetIfsTimings(whal_mac_ctx* mac, uint32_t chan_mode, uint32_t chan_flags) {
  whal_reset_shadow& sh = shadow(mac);
  // Flag bit 0 chooses row 1 and bit 1 chooses row 2; bit 0 wins when both are set. With neither,
  // row 0 applies.
  const uint32_t rate = chan_flags & 1 ? 1 : chan_flags & 2 ? 2 : 0;
  const bool five = phy_mode_in(chan_mode, WHAL_PHY_MODES_5G);
  // A copy of the row, since the short-slot case below changes it. Each mode that is not a 5 GHz
  // mode, unknown ones included, takes the 2.4 GHz rows.
  ifs_row r = five ? kIfs5g[rate] : kIfs2g[rate];
  if (!five && rate == 0 && sh.short_slot) {
    r.slot = kShortSlot;
    r.double_slot = true;
  }
  const uint32_t s = r.sifs, t = r.slot;
  // For 5 GHz row 0, with SIFS 16 and slot 9, this gives 2 * 9 - 1 = 17, and the EIFS below is 44
  // + 32 + 18 = 94. The long 2.4 GHz slot gives 20 - 1 = 19 and 304 + 20 + 40 = 364.
  const uint32_t slots = (r.double_slot ? 2 * t : t) - 1;
  const uint32_t eifs = r.eifs_base + 2 * s + 2 * t;
  whal_wr_keep(mac->mac_regs + MAC_IFS_CTRL, 0xff00, 0x77);
  whal_wr_keep(mac->mac_regs + WHAL_TXQ_SLOT_REG, 0x3ff00, t);
  whal_wr(mac->mac_regs + MAC_PDG_SLOT, t);
  whal_wr(mac->mac_regs + MAC_HWSCH_SIFS_CYCLES, s * WHAL_MAC_CLOCK_MHZ - 48);
  whal_wr_keep(mac->mac_regs + MAC_PDG_SIFS, 0x3f00, s);
  // Adding 0xfff4 and keeping 16 bits subtracts 12: clock 80 and SIFS 16 give 1280 - 12 = 1268.
  whal_wr(mac->mac_regs + MAC_AMPI_SIFS, (r.clock * s + 0xfff4) & 0xffff);
  // Second write to this register. The keep mask preserves the slot time just placed in the low
  // byte while the SIFS-plus-slot field is replaced.
  whal_wr_keep(mac->mac_regs + WHAL_TXQ_SLOT_REG, 0x200ff, WHAL_TXQ_SLOT_PIFS.make(t + s));
  whal_wr(mac->mac_regs + MAC_IFS_EIFS, eifs);
  // The field starts at bit 12 and works out as 7.5 * SIFS - 33, modulo 2048, with 0x7df standing
  // for -33. SIFS 16 gives 120 - 33 = 87, that is 0x57000.
  whal_wr_keep(mac->mac_regs + MAC_HWSCH_BKOFF, 0xff, (0x7df000 + s * 0x7800) & 0x7ff000);
  whal_wr_keep(mac->mac_regs + MAC_HWSCH_SLOTS, 0xfffff00, slots & 0xff);
  whal_wr_keep(mac->mac_regs + MAC_RXPCU_BAND, 0x1ffffff, r.band_bit);
  whal_wr(mac->mac_regs + MAC_TXPCU_IFS, r.timing);
  whal_wr_keep(mac->mac_regs + MAC_PDG_SIFS, 0x20ff, MAC_PDG_SIFS_RATE_SHIFT.make(r.rate_shift));
  if (r.rate_shift) whal_wr_keep(mac->mac_regs + MAC_PDG_SIFS, 0x1fff, 0x2000);
  whal_wr(mac->mac_regs + MAC_PDG_ACK_TIMEOUT, r.timeout);
  // The record that whal_reset_get_ifs hands out, in this fixed order. For 5 GHz row 0 its first
  // six words are 17, 16, 25, 34, 94 and 9.
  const uint32_t rec[WHAL_IFS_WORDS] = {slots, s, s + t, s + 2 * t, eifs, t, r.timing, r.rate_shift};
  memcpy(sh.ifs, rec, sizeof rec);
  sh.clock_mhz = WHAL_MAC_CLOCK_MHZ;
}

// ---- engine quiesce -------------------------------------------------------------------------

void whal_tx_engine_clear(whal_mac_ctx* mac) {
  // Every scheduler index back to 0; the rings masked.
  for (uint32_t r = 0; r < WHAL_TX_RINGS; ++r) {
    whal_wr(mac->mac_regs + WHAL_HWSCH_RING_TAIL + 4 * r, 0);
    whal_wr(mac->mac_regs + WHAL_HWSCH_RING_WRITE_IDX + 4 * r, 0);
  }
  whal_wr(mac->mac_regs + WHAL_HWSCH_STATUS_READ_IDX, 0);
  // The rings are masked before the halt request and unmasked only near the end, so they stay
  // masked through the halt and all the reset pulses.
  whal_rmw(mac->mac_regs + WHAL_HWSCH_RING_CTRL_MASK, RING_CTRL_RINGS, 0);
  // The MXI halt, polled.
  const uint32_t saved = whal_rd(mac->mac_regs + MAC_MXI_SAVED);
  whal_wr(mac->mac_regs + MAC_MXI_SAVED, 0x3f);
  whal_wr_keep(mac->mac_regs + MAC_MXI_HALT, MXI_HALT_KEEP, MXI_HALT_REQ);
  uint32_t polls = 0;
  bool acked = false;
  while (polls < WHAL_MXI_HALT_POLLS) {
    ++polls;
    whal_mxi_halt_polls = polls;
    // The snapshot is taken before the acknowledgement is read, so the history also holds the
    // state at the poll that succeeded.
    mxi_record_poll(mac);
    const uint32_t ack = whal_rd(mac->mac_regs + MAC_MXI_HALT_ACK);
    // A refused read returns 0xdeadbeef, whose bit 0 is set. Without the comparison it would count
    // as an acknowledgement.
    if (ack != WHAL_REG_BLOCKED_READ && (ack & 1)) {
      acked = true;
      break;
    }
    tovu_busywait(MXI_POLL_US);
  }
  // A time-out is only logged. The reset pulses and the restore below run in both cases.
  if (acked)
    WLAN_MSG(MSG_LEGACY_HIGH, "MXI halt-ack complete, poll_cnt 0x%x", polls);
  else
    WLAN_MSG(MSG_LEGACY_ERROR, "MXI halt-ack not complete, poll_cnt 0x%x", polls);
  // Pulse the MAC common reset.
  whal_wr(mac->mac_regs + MAC_MCMN_PULSE, MCMN_PULSE_VALUE);
  whal_wr(mac->mac_regs + MAC_MCMN_PULSE, 0);
  // Reset pulses outside the MAC block.
  const quiesce_pulse_regs& p = kPulse[mac->mac_id & 1];
  if (whal_reg_access_allowed()) {
    // The mask 0xb drops bit 2, so the two writes below raise it and lower it again whatever it
    // was before.
    const uint32_t clk = whal_reg_read(wlan_hwio_base + p.clk) & 0xb;
    whal_wr(wlan_hwio_base + p.clk, clk | bit(2));
    whal_wr(wlan_hwio_base + p.clk, clk);
  }
  if (whal_reg_access_allowed()) {
    uint32_t v = whal_reg_read(wlan_hwio_base + p.pmm) & 0x3ffffff;
    // Four separate writes: bit 8 low, bit 9 low, bit 8 high, bit 9 high. v carries over from step
    // to step, so both bits are low together between the second and third write.
    for (uint32_t step : {0u, 1u, 2u, 3u}) {
      const uint32_t b = step & 1 ? bit(9) : bit(8);
      v = step < 2 ? v & ~b : v | b;
      whal_wr(wlan_hwio_base + p.pmm, v);
    }
  }
  if (whal_reg_access_allowed()) {
    const uint32_t v = whal_reg_read(wlan_hwio_base + WHAL_PMM_RESET_PULSE) & 0x1fff;
    // This pulse goes low and then high, on bit 11 for MAC 0 and bit 10 for MAC 1. The register is
    // shared, so the other MAC's bit must be kept as read.
    whal_wr(wlan_hwio_base + WHAL_PMM_RESET_PULSE, v & ~bit(p.pmm2_bit));
    whal_wr(wlan_hwio_base + WHAL_PMM_RESET_PULSE, v | bit(p.pmm2_bit));
  }
  // The rings, the halt and the saved word back.
  whal_rmw(mac->mac_regs + WHAL_HWSCH_RING_CTRL_MASK, 0, RING_CTRL_RINGS);
  whal_rmw(mac->mac_regs + MAC_MXI_HALT, MXI_HALT_REQ, 0);
  whal_wr(mac->mac_regs + MAC_MXI_SAVED, saved);
}

void whal_mac_quiesce(whal_mac_ctx* mac) {
  whal_tx_engine_clear(mac);
  // A busy-wait: the reset runs on the pdev's thread with the engines stopped.
  tovu_busywait(QUIESCE_WAIT_US);
  if (!whal_reg_access_allowed()) return;
  const uint32_t v = whal_reg_read(mac->mac_regs + MAC_RX_PCU_CTRL) & RX_CTRL_KEEP;
  whal_wr(mac->mac_regs + MAC_RX_PCU_CTRL, v | RX_CTRL_DISABLE);
  // With rx_disabled set the disable bit stays on. Otherwise it is held for 500 microseconds and
  // then released by writing v, which has bit 3 clear.
  if (mac->rx_disabled) return;
  tovu_busywait(QUIESCE_WAIT_US);
  whal_wr(mac->mac_regs + MAC_RX_PCU_CTRL, v);
}

// ---- baseband watchdog --------------------------------------------------------------------

void whalConfigBBWatchdog(whal_mac_ctx* mac, uint32_t five_ghz, uint32_t enable) {
  const whal_reset_shadow& s = shadow(mac);
  const uint32_t id = mac->mac_id;
  // The PHY lock is held across both calls, so the pair of settings is applied as one step.
  // Enabling uses operations 0 and 1 with the shadow's values, and disabling uses 3 and 2 with
  // zero.
  halphy_lock_phy(id);
  if (enable) {
    halphy_reset_device_BBConfigWDog(mac->phy, 0, s.bbwd_timeout);
    halphy_reset_device_BBConfigWDog(mac->phy, 1, five_ghz ? s.bbwd_param_5g : s.bbwd_param_2g);
  } else {
    halphy_reset_device_BBConfigWDog(mac->phy, 3, 0);
    halphy_reset_device_BBConfigWDog(mac->phy, 2, 0);
  }
  halphy_unlock_phy(id);
}

void whalEnableBBWatchdog(whal_mac_ctx* mac, uint32_t enable) {
  whal_reset_shadow& s = shadow(mac);
  // The defaults are restored on each call, disabling included, so values set by
  // whalSetBBWatchdogParams are dropped here.
  s.bbwd_timeout = BBWD_TIMEOUT;
  s.bbwd_param_2g = BBWD_PARAM_2G;
  s.bbwd_param_5g = BBWD_PARAM_5G;
  s.bbwd_enable = enable;
  const bool five = phy_mode_in(halphy_phy_state[mac->mac_id & 1].cur_chan.phy_mode, WHAL_PHY_MODES_5G);
  whalConfigBBWatchdog(mac, five ? 1 : 0, enable);
}

void whalSetBBWatchdogParams(uint32_t mac_id, uint32_t short_params) {
  // Changes only the shadow. The hardware sees the values at the next whalConfigBBWatchdog that
  // enables the watchdog.
  whal_reset_shadow& s = g_whal_reset_shadow[mac_id & 1];
  s.bbwd_param_2g = short_params ? BBWD_PARAM_SHORT : BBWD_PARAM_2G;
  s.bbwd_param_5g = short_params ? BBWD_PARAM_SHORT : BBWD_PARAM_5G;
}

// ---- PHY-side operations --------------------------------------------------------------------

void whalSetPdevChainParams(whal_mac_ctx* mac, uint32_t a, uint32_t b) {
  halphy_lock_phy(mac->mac_id);
  halphy_phy_state_t& p = halphy_phy_state[mac->mac_id & 1];
  p.pdev_chain_param[0] = (uint16_t)a;
  p.pdev_chain_param[1] = (uint16_t)b;
  // Set under the same lock as the two parameters, so a reader that takes the lock cannot see the
  // mark with old values.
  p.pdev_chain_updated = 1;
  halphy_unlock_phy(mac->mac_id);
}

void whalGetChainMasks(whal_mac_ctx* mac, uint32_t* tx_mask, uint32_t* rx_mask) {
  halphy_lock_phy(mac->mac_id);
  halphy_reset_GetChainMasks(mac->mac_id, tx_mask, rx_mask);
  halphy_unlock_phy(mac->mac_id);
}

void whalSetPhyStateByte(whal_mac_ctx* mac, uint32_t v) {
  halphy_lock_phy(mac->mac_id);
  halphy_phy_state[mac->mac_id & 1].state_byte = (uint8_t)v;
  halphy_unlock_phy(mac->mac_id);
}

void whalEnableWlanAntSwitch(whal_mac_ctx* mac) {
  halphy_lock_phy(mac->mac_id);
  halphy_reset_EnableWlanAntSwitch(mac->phy);
  halphy_unlock_phy(mac->mac_id);
}

uint32_t whalPhyDoReset(whal_mac_ctx* mac, const void* chan, uint32_t tx_mask, uint32_t rx_mask, uint32_t flag) {
  enum : uint32_t { PHY_RESET_TRANSIENT = 26 };
  // The transient state is requested before the lock is taken and released after it is dropped, so
  // it covers the whole reset. The return value is 1 in each case.
  platform_transient_state_req_if(PHY_RESET_TRANSIENT, 1, mac->mac_id);
  halphy_lock_phy(mac->mac_id);
  halphy_reset_DoReset(mac->phy, static_cast<const halphy_channel*>(chan), (uint16_t)tx_mask, (uint16_t)rx_mask, flag);
  const uint32_t r = 1;
  halphy_unlock_phy(mac->mac_id);
  platform_transient_state_req_if(PHY_RESET_TRANSIENT, 0, mac->mac_id);
  return r;
}

uint32_t whal_rtt_get_rx_bw(whal_mac_ctx* mac) {
  halphy_lock_phy(mac->mac_id);
  const uint32_t bw = halphy_rtt_device_GetRxBw(mac->phy);
  halphy_unlock_phy(mac->mac_id);
  return bw;
}


// ---- receive DMA hang check ------------------------------------------------------------------

uint32_t whalIsRxdmaHang(uint32_t mac_regs, uint32_t a, uint32_t b, uint32_t c, uint32_t timeout_ms) {
  enum : uint32_t { HUNG_DMA = 0x44000815, HUNG_OLE = 0xf8c7969, TLV_READY = 1u << 6, TLV_BUSY = (1u << 8) | (1u << 12) };
  // One pass more than the whole 50 ms steps in the time-out: 0 gives a single look with no wait,
  // and 120 gives 3 passes with 100 ms of waiting, as there is no delay after the last.
  const uint32_t passes = timeout_ms / RXDMA_HANG_PASS_MS + 1;
  for (uint32_t pass = 0; pass < passes; ++pass) {
    const uint32_t dma = whal_rd(mac_regs + MAC_RXDMA_SM);
    const uint32_t ole = whal_rd(mac_regs + MAC_RXOLE_SM);
    const uint32_t tlv = whal_rd(mac_regs + WHAL_TLV_READY) & 0xfffff;
    const uint32_t s2 = whal_rd(mac_regs + MAC_ISR_S2) & 0x1807f;
    WLAN_MSG(MSG_LEGACY_HIGH, "whalIsRxdmaHang: rxdma_sm_status 0x%x, rx_ole_sm_status 0x%x, tlv_ready 0x%x", dma,
             ole, tlv);
    WLAN_MSG(MSG_LEGACY_HIGH, "whalIsRxdmaHang: isr_s2 0x%x %d", s2, pass);
    const bool tlv_ready = (tlv & TLV_READY) && !(tlv & TLV_BUSY);
    // One match is enough; the state need not persist over passes. This case needs a and b to
    // differ, the ready bit without either busy bit, and both state words equal to the exact
    // values.
    if (a != b && tlv_ready && dma == HUNG_DMA && ole == HUNG_OLE) return 1;
    // The second case does not look at the RXOLE word: c must have reached b while a has not, with
    // interrupt bit 0 set and the DMA state field equal to 2.
    if (c == b && a != b && (s2 & 1) && MAC_RXDMA_SM_STATE.get(dma) == 2) return 1;
    if (pass + 1 < passes) cmnos_delay_us(RXDMA_HANG_PASS_MS * 1000);
  }
  return 0;
}

// ---- reliable multicast filter -----------------------------------------------------------------

void whalSetRmcMode(whal_mac_ctx* mac, uint32_t mode) {
  g_whal_rmc_filter[mac->mac_id & 1].mode = mode;
  // Replaces only bits 0 to 6, so the valid bits above them stay. Slots already filled are not
  // rearranged when the mode changes.
  whal_wr_keep(mac->mac_regs + MAC_RMC_CTRL, ~RMC_CTRL_MODE, rmc_mode_code(mode));
}

uint32_t whalSetRmcFilterAddrs(whal_mac_ctx* mac, const uint8_t* first, const uint8_t* second) {
  whal_rmc_filter& f = g_whal_rmc_filter[mac->mac_id & 1];
  if (!f.mode) return 0;
  const bool pair = f.mode & RMC_MODE_PAIR;
  // Pair mode needs first and takes second as optional. Single mode uses second alone and ignores
  // first.
  if (pair ? !first : !second) return 0;
  // A pair takes two slots, so there are half as many entries. The free entry is the lowest clear
  // valid bit, and a full filter returns 0 without changing anything.
  const uint32_t entries = pair ? WHAL_RMC_SLOTS / 2 : WHAL_RMC_SLOTS;
  uint32_t e = 0;
  while (e < entries && (f.valid & bit(e))) ++e;
  if (e == entries) return 0;
  auto put = [&](uint32_t slot, const uint8_t* a) {
    const uint32_t lo = mac->mac_regs + MAC_RMC_SLOT_LO + 8 * slot;
    whal_wr(lo, addr_lo(a));
    whal_wr(lo + 4, addr_hi(a));
    memcpy(f.addr[slot], a, 6);
  };
  if (pair) {
    // Entry e owns slots 2e and 2e + 1 but a single valid bit: entry 2 fills slots 4 and 5 and
    // sets bit 2.
    put(2 * e, first);
    if (second) put(2 * e + 1, second);
  } else {
    put(e, second);
  }
  f.valid |= bit(e);
  ++f.count;
  rmc_write_ctrl_valid(mac, f);
  return 1;
}

uint32_t whalFindRmcFilterAddr(uint32_t mac_id, const uint8_t addr[6], uint32_t* index, uint32_t* next,
                               uint32_t* bit_out) {
  const whal_rmc_filter& f = g_whal_rmc_filter[mac_id & 1];
  // Pair mode is refused because a valid bit there names an entry and not a slot, so the index
  // found would be wrong. On failure the outputs are left untouched.
  if (!f.mode || (f.mode & RMC_MODE_PAIR) || !f.count || !addr) return 0;
  for (uint32_t i = 0; i < WHAL_RMC_SLOTS; ++i) {
    // The valid bit is tested first, so a removed slot, whose stored address is zero, does not
    // match a search for the zero address.
    if (!(f.valid & bit(i)) || memcmp(f.addr[i], addr, 6)) continue;
    if (index) *index = i;
    if (next) *next = i + 1;
    if (bit_out) *bit_out = bit(i);
    return 1;
  }
  return 0;
}

uint32_t whalIsRmcFilterAddr(uint32_t mac_id, const uint8_t addr[6]) {
  return whalFindRmcFilterAddr(mac_id, addr, nullptr, nullptr, nullptr);
}

// Removes addr from the filter; an address that is not found changes nothing. Since the search
// works only outside pair mode, slot number and valid bit agree here.
void whalUpdateRmcFilterAddr(whal_mac_ctx* mac, const uint8_t addr[6]) {
  whal_rmc_filter& f = g_whal_rmc_filter[mac->mac_id & 1];
  uint32_t slot = 0;
  if (!whalFindRmcFilterAddr(mac->mac_id, addr, &slot, nullptr, nullptr)) return;
  const uint32_t lo = mac->mac_regs + MAC_RMC_SLOT_LO + 8 * slot;
  whal_wr(lo, 0);
  whal_wr(lo + 4, 0);
  memset(f.addr[slot], 0, 6);
  f.valid &= ~bit(slot);
  --f.count;
  // Only this slot's valid bit is cleared, and the mode and the other slots stay. The valid field
  // begins at bit 8, so slot 3 is bit 11.
  whal_rmw(mac->mac_regs + MAC_RMC_CTRL, bit(8 + slot), 0);
}
