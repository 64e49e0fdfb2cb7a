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
#include "halphy/halphy_api.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "tovu.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_modules.h"
#include "whal/whal_recv.h"
#include "whal/whal_reg.h"

CMNOS_ASSERT_FILE("whal_main");

WLAN_DATA whal_mac_ctx g_whal_mac_ctx[WHAL_MAX_MACS] = {
    {0, WHAL_MAC0_BLOCK, WHAL_PHY0_BLOCK, nullptr, 0, 0, 0},
    {1, WHAL_MAC1_BLOCK, WHAL_PHY1_BLOCK, nullptr, 0, 0, 0},
};
WLAN_BSS uint32_t whal_hw_version;
WLAN_BSS uint32_t whal_num_macs;
WLAN_BSS whal_msdu_bank_shadow g_whal_msdu_bank_shadow[WHAL_MAX_MACS];
WLAN_BSS whal_tbus_row whal_debug_tbus_table[WHAL_TBUS_ROWS];
WLAN_BSS void* whal_debug_dump_buffers[WHAL_DEBUG_DUMP_BUFFERS];
WLAN_BSS uint8_t* whal_keycache_wapi_recs[WHAL_MAX_MACS];
WLAN_BSS void* whal_coex_cfg;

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
  WHAL_BDF_REGDMN_OFFSET = 20,
  WHAL_CFG_DEFAULT_BYTE = 63,
  WHAL_MSDU_BANK_ADDR_LO = 0x11088,
  WHAL_MSDU_BANK_ADDR_HI = 0x11090,
  WHAL_MSDU_BANK_SIZE = 0x10414,
  WHAL_MSDU_BANK_FIELD_B = 0x11078,
  WHAL_MSDU_BANK_FIELD_A = 0x11070,
};

constexpr uint32_t kVersionList[] = {0x40000000, 0x40010000, 0x40010002, 0x40030000,
                                     0x40030001, 0x40050000, 0x40640000};
constexpr uint32_t kVersionListB[] = {0x40000000, 0x40010000, 0x40010002, 0x40030000, 0x40050000, 0x40640000};
constexpr uint32_t kNoDescCopy[] = {0x40000000, 0x40010000, 0x40010002};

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
  constexpr void add(uint32_t x) { v[n++] = x; }
};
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
template <uint32_t N>
constexpr tbus_list<N> tbus_range(uint32_t first, uint32_t step) {
  tbus_list<N> l{};
  for (uint32_t i = 0; i < N; ++i) l.add(first + i * step);
  return l;
}
constexpr auto kTbus1 = tbus_range<51>(1, 1);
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
const tbus_row_def kTbusRows[WHAL_TBUS_ROWS] = {
    {155, 8, kTbus0.v}, {51, 8, kTbus1.v}, {31, 8, kTbus2.v},  {16, 8, kTbus3.v},  {61, 4, kTbus4.v},
    {17, 4, kTbus5.v},  {15, 4, kTbus6.v}, {11, 4, kTbus7.v},  {76, 8, kTbus8.v},  {11, 8, kTbus9.v},
    {19, 8, kTbus10.v}, {9, 4, kTbus11.v}, {9, 4, kTbus11.v},  {5, 8, kTbus13.v},
};
static_assert(kTbus0.n == 155 && kTbus2.n == 31 && kTbus3.n == 16 && kTbus4.n == 61 && kTbus8.n == 76 &&
                  kTbus10.n == 19,
              "test-bus select lists have their row counts");

void whal_debug_buffers_alloc(void) {
  const uint32_t sizes[WHAL_DEBUG_DUMP_BUFFERS] = {whal_num_macs * 6400, 8192, 4096, 3584, 6656,
                                                   1536,                 6656, 16384, 256};
  for (uint32_t i = 0; i < WHAL_DEBUG_DUMP_BUFFERS; ++i)
    whal_debug_dump_buffers[i] = cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizes[i]);
  for (uint32_t r = 0; r < WHAL_TBUS_ROWS; ++r) {
    const tbus_row_def& d = kTbusRows[r];
    whal_tbus_row& row = whal_debug_tbus_table[r];
    row.count = d.count;
    row.selects = d.selects;
    const uint32_t macs = r == WHAL_TBUS_ROWS - 1 ? 1u : (uint32_t)WHAL_MAX_MACS;
    for (uint32_t m = 0; m < WHAL_MAX_MACS; ++m)
      row.buf[m] = m < macs ? cmnos_allocram_base(CMNOS_ARENA_GENERAL, d.count * d.entry_bytes) : nullptr;
  }
}

uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }
}  // namespace

bool whal_hw_version_in_list(void) { return version_in(kVersionList); }
bool whal_hw_version_in_list_b(void) { return version_in(kVersionListB); }
bool whal_hw_feature_enabled(void) {
  if (whal_hw_version_in_list()) return false;
  return halphy_rfa_IsHwFeatureSupported(0);
}

void whal_detect_hw_version(void) {
  memset(g_whal_msdu_bank_shadow, 0, sizeof g_whal_msdu_bank_shadow);
  whal_hw_version = whal_rd(wlan_hwio_base + WHAL_HW_VERSION_REG);
  WLAN_MSG(MSG_LEGACY_HIGH, "whal_detect_hw_version: 0x%x", whal_hw_version);
  const uint32_t major = whal_hw_version >> 28, minor = whal_hw_version >> 16 & 0xfff;
  uint32_t macs = 1;
  for (const whal_hw_version_row& r : whal_hw_version_table) {
    if (r.major != major || r.minor != minor) continue;
    macs = (whal_hw_version >> 16) == 0x4005 && platform_chip_4005_rev_check() ? 1 : r.macs;
    break;
  }
  whal_num_macs = min_u32(macs, halphy_phy_list.count);
}

uint32_t whal_init(const void* board_data, uint8_t mac_addr_out[6]) {
  // 1. Register blocks.
  g_whal_mac_ctx[0].mac_regs = wlan_hwio_base + WHAL_MAC0_BLOCK;
  g_whal_mac_ctx[1].mac_regs = wlan_hwio_base + WHAL_MAC1_BLOCK;
  g_whal_mac_ctx[0].phy_regs = wlan_hwio_base + WHAL_PHY0_BLOCK;
  g_whal_mac_ctx[1].phy_regs = wlan_hwio_base + WHAL_PHY1_BLOCK;
  // 2. The settle time of the blocks. A busy-wait: the start runs on the
  // platform thread inside the host's mode request.
  tovu_busywait(WHAL_INIT_SETTLE_US);
  // 3. CTL board data.
  if (halphy_bdf_GetCtlBdfLen() && !halphy_bdf_VerifyCtlBdf()) {
    WLAN_MSG(MSG_LEGACY_ERROR, "whal_init: CTL board data fails its check");
    return 0;
  }
  uint32_t ctl_size = 0;
  const void* ctl = platform_ctl_bdf_if(&ctl_size);
  if (ctl_size) halphy_bdf_AttachCtlBdf(ctl);
  // 4-6. The board-data image and its checksum. Without an image (none was
  // downloaded) the PHY layer keeps its built-in values.
  const uint8_t* bd = static_cast<const uint8_t*>(board_data);
  halphy_bdf_ctx.board_data = bd;
  halphy_bdf_ctx.op_word[0] = halphy_bdf_op_word(23);
  halphy_bdf_ctx.op_word[1] = halphy_bdf_op_word(24);
  if (bd) {
    uint16_t x = 0;
    for (uint32_t i = 0; i < HALPHY_BOARD_DATA_BYTES; i += 2) x ^= (uint16_t)(bd[i] | bd[i + 1] << 8);
    if (x != HALPHY_BOARD_DATA_CHECKSUM) {
      WLAN_MSG(MSG_LEGACY_ERROR, "whal_init: board data checksum 0x%x", x);
      return 0;
    }
    halphy_bdf_ctx.reg_domain[0] = (uint16_t)(bd[WHAL_BDF_REGDMN_OFFSET] | bd[WHAL_BDF_REGDMN_OFFSET + 1] << 8);
    halphy_bdf_ctx.reg_domain[1] = (uint16_t)(bd[WHAL_BDF_REGDMN_OFFSET + 2] | bd[WHAL_BDF_REGDMN_OFFSET + 3] << 8);
  }
  halphy_bdf_ctx.ctl_flag = 0;
  // 7. Regulatory tables: from the CTL board data when it carries them,
  // else the built-in ones.
  halphy_regdb_tables_t t{};
  if (!halphy_bdf_op_regdb(&t)) {
    t = {};
    t.country_count = HALPHY_REGDB_COUNTRIES;
    t.pair_count = HALPHY_REGDB_DOMAIN_PAIRS;
  }
  halphy_regdb_tables = t;
  // 8. Board-data initialisation; it leaves the board's address in the record.
  uint8_t record[8] = {};
  if (!halphy_bdf_device_BdfInit(record)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "whal_init: board data initialisation failed");
    return 0;
  }
  // 9-10.
  halphy_cfg_defaults_set(0x0101010101010101ull * WHAL_CFG_DEFAULT_BYTE);
  if (!bd || !(bd[HALPHY_BDF_SKIP_OTP_BYTE] & 1)) {
    halphy_bdf_device_LoadOtpCalPiers(0);
    halphy_bdf_device_LoadOtpCalPiers(1);
    halphy_bdf_UpdateChecksum();
  }
  // 11-12.
  whal_num_macs = min_u32(whal_num_macs, halphy_phy_list.count);
  A_ASSERT(whal_num_macs != 0);
  for (uint32_t m = 0; m < whal_num_macs; ++m) {
    halphy_lock_phy(m);
    halphy_phy_device_init(m);
    halphy_unlock_phy(m);
  }
  // 13-15.
  memcpy(mac_addr_out, record, 6);
  whal_debug_buffers_alloc();
  const bool copy = !version_in(kNoDescCopy), clean = whal_hw_version_in_list();
  for (whal_mac_ctx& c : g_whal_mac_ctx)
    c.flags = (uint8_t)((c.flags & ~(WHAL_FLAG_DESC_COPY | WHAL_FLAG_CACHE_CLEAN)) | (copy ? (uint32_t)WHAL_FLAG_DESC_COPY : 0u) |
                        (clean ? (uint32_t)WHAL_FLAG_CACHE_CLEAN : 0u));
  return 1;
}

uint32_t whalAttach(const void* board_data, uint8_t mac_addr_out[6]) {
  platform_transient_state_req_if(WHAL_TRANSIENT_ATTACH, 1, WHAL_TRANSIENT_ALL_MACS);
  halphy_attach(board_data);
  for (uint32_t m = 0; m < WHAL_MAX_MACS; ++m) {
    g_whal_mac_ctx[m].phy = &halphy_phy_list.phy[m];
    halphy_phy_list.phy[m].mac = &g_whal_mac_ctx[m];
  }
  whal_detect_hw_version();
  whal_beacon_state_init();
  whal_intr_state_clear();
  for (uint8_t*& r : whal_keycache_wapi_recs) {
    r = static_cast<uint8_t*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, WHAL_WAPI_REC_BYTES));
    memset(r, 0, WHAL_WAPI_REC_CLEAR);
  }
  whalRxCfgShadowInit();
  whal_reset_shadow_init();
  whal_tx_state_init();
  whal_rtt_state_clear();
  whal_mci_gpm_init();
  if (!whal_coex_cfg) whal_coex_cfg = cmnos_allocram_base(CMNOS_ARENA_GENERAL, WHAL_COEX_CFG_BYTES);
  for (whal_mac_ctx& c : g_whal_mac_ctx) whal_hwsch_state_clear(&c);
  whal_css_recipe_state_clear();
  whal_power_seq_state_clear();
  whal_power_config_defaults();
  whal_retention_state_clear();
  whal_retention_module_init();
  for (whal_mac_ctx& c : g_whal_mac_ctx) whal_rmcast_filters_clear(&c);
  const uint32_t ok = whal_init(board_data, mac_addr_out);
  const uint32_t answer = platform_transient_state_req_if(WHAL_TRANSIENT_ATTACH, 0, WHAL_TRANSIENT_ALL_MACS);
  if (!ok) {
    WLAN_MSG(MSG_LEGACY_ERROR, "whalAttach: the board data was refused");
    return WHAL_ATTACH_BAD_BOARD;
  }
  return answer;
}

void whal_config_msdu_bank(whal_mac_ctx* mac, const whal_msdu_bank_cfg* cfg) {
  const uint32_t base = mac->mac_regs;
  whal_wr(base + WHAL_MSDU_BANK_ADDR_LO, (uint32_t)cfg->phys_addr);
  whal_wr(base + WHAL_MSDU_BANK_ADDR_HI, (uint32_t)(cfg->phys_addr >> 32));
  uint32_t code = 0;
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
  s.cfg = *cfg;
  s.valid = 1;
}
