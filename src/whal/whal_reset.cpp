// The MAC reset: whalReset brings one MAC and its PHY from any state to a
// programmed, running state on a channel.
//
// The sequence saves what must survive (the beacon timers, the MAC cycle
// counters), quiesces the transmit and receive engines, programs the
// initial register values of every MAC block, lets the PHY layer program
// its tables, and then programs the MAC's configuration back from the
// shadows the setters keep: addresses, modes, IFS, the MSDU bank, the
// interrupt enables, the beacon state, the key-cache search words, the
// transmit queues, the receive path, the reliable-multicast filter and the
// counters. A cold reset (flags bit 0, the pdev attach) forgets the
// shadowed configuration first. While register access is refused the reset
// runs through every step, writes nothing and still updates the shadows.
#include "whal/whal_reset.h"

#include <string.h>

#include "coex/whal/whal_coex.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_regs.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_plat_if.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "rfa/rfa_api.h"
#include "whal/whal_beacon.h"
#include "whal/whal_hwsch.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_main.h"
#include "whal/whal_recv.h"
#include "os/whal_reg.h"
#include "whal/whal_wmac_recipes.h"
#include "whal/whal_xmit.h"

CMNOS_ASSERT_FILE("whal_reset");

namespace {
enum : uint32_t {
  PHY_RESET_FLAGS_FULL = 0x10,  // the reset flags every full reset starts with
  RESET_TRANSIENT = 7,
  TRANSIENT_ALL_MACS = 255,
  RESET_DBGLOG_MODULE = 20,
  RESET_DBGLOG_ID_START = 0x100,
  PHY_FORCE_CLPC_BIT = 19,
};

// ---- initial register values of the MAC blocks ------------------------------------
// One step of a recipe: a write of `value`, or (keep != 0) a read-modify-
// write keeping `keep` of the current value and or'ing in `value`.
struct ini_op {
  uint32_t off;
  uint32_t keep;
  uint32_t value;
};
constexpr uint32_t W = 0;  // keep nothing: a plain write

constexpr ini_op kIniAmpi[] = {{0x1a040, 0x3ffcf, 0x20}, {0x1a024, W, 4}};
constexpr ini_op kIniMcmn[] = {{0x11200, W, 1}, {0x111a0, W, 1}, {0x111c8, W, 0}, {0x111b8, W, 0}, {0x11244, W, 8}};
constexpr ini_op kIniHwsch1[] = {
    {0x1f530, 0x7ffcfff, 0x1000},    {0x1f530, 0x7ffd000, 0xf},       {0x1f530, 0x7ff9fff, 0x4000},
    {0x1f8b8, 0x1f8ff7, 0},          {0x1f76c, 0xffff0200, 3},        {0x1f76c, 0x2ff, 0xffff0000},
    {0x1f774, W, 0x800000},          {0x1f520, W, 0xbbbbbbbb},        {0x1f524, W, 0xbbbbbbbb},
    {0x1f508, W, 0x5bb},             {0x1f874, W, 0x28},              {0x1f8c8, W, 0x7ff7ffff},
    {0x1f8cc, W, 0xff},              {0x1f55c, W, 0xaaaaaaaa},        {0x1f560, W, 0xaaaaaaaa},
    {0x1f564, W, 0xaaaaaaaa},        {0x1f568, W, 0xaaaaaaaa},        {0x1f704, W, 0xffff},
    {0x1f700, W, 0x400},             {0x1f8d8, W, 0x3e}};
constexpr ini_op kIniHwsch2[] = {{0x1f538, 0xf9000000, 0x6f0ffff}};
constexpr ini_op kIniPdg[] = {{0x10064, W, 0x156c}, {0x10110, W, 0xffff}, {0x10188, W, 1}, {0x10044, W, 0x64},
                              {0x10150, W, 0x400000}};
constexpr ini_op kIniTxdma[] = {{0x10404, W, 0x28}, {0x10464, W, 0}, {0x10420, W, 0},     {0x10424, W, 0xff},
                                {0x10408, W, 0x28}, {0x10484, W, 1}, {0x10450, W, 0xffff}};
constexpr ini_op kIniTxoleParser[] = {{0x1c444, W, 0x2c3c2b00}, {0x1c448, W, 0x13170d33}, {0x1c400, W, 0},
                                      {0x1c404, W, 0x2b},       {0x1c408, W, 0x3c},       {0x1c40c, W, 0x33},
                                      {0x1c410, W, 0x82c},      {0x1c414, W, 0x380d},     {0x1c418, W, 0x4017},
                                      {0x1c41c, W, 0x3813}};
constexpr ini_op kIniCrypto[] = {{0x1f008, W, 0xaa},
                                 {0x1f00c, W, 0x3210},
                                 {0x1f0a4, W, 0xffffffff},
                                 {0x1f014, W, 0x1100019},
                                 {0x1f058, W, 0xf0}};
constexpr ini_op kIniRxdma[] = {{0x108ec, W, 0xffffffff}, {0x108c0, W, 0x1000100}, {0x108c4, W, 0x1000100}};
constexpr ini_op kIniMxi[] = {{0x1fc1c, 5, 2},           {0x1fc18, W, 0x7546},     {0x1fc74, W, 0x1100003f},
                              {0x1fc7c, W, 0x11000fc0},  {0x1fc84, W, 0x1103f000}, {0x1fc8c, W, 0x11fc0000}};
// The 0x16000 group before and after its generated words and the table.
constexpr ini_op kIniTxpcuHead[] = {{0x16000, W, 0xe0a3240}, {0x16008, 0xffff0000, 0x3a98}, {0x16030, 0xff, 0x100},
                                    {0x16060, 0x3f, 0},      {0x1600c, W, 0x101010},        {0x16050, W, 0x40},
                                    {0x160fc, W, 0x198},     {0x16608, W, 1},               {0x1606c, W, 0x1c}};
constexpr ini_op kIniTxpcuMid[] = {{0x161d0, W, 0x79d71b}, {0x161d4, W, 0x8a181f}, {0x161d8, W, 0x9a5923},
                                   {0x161e0, W, 0xaa9a27}, {0x161e4, W, 0xbadb2b}, {0x161e8, W, 0xcb1c2f},
                                   {0x16064, W, 0}};
constexpr ini_op kIniTxpcuTail[] = {
    {0x1600c, W, 0x101018},   {0x16060, 0x5f, 0x20},          {0x16060, 0x7d, 0},        {0x16030, 0x100, 0x10},
    {0x1603c, 0x3ffffff, 0x80000000}, {0x1603c, 0x83000000, 0x68e34}, {0x16068, W, 0xf0}, {0x16030, 0xff, 0x100},
    {0x16040, 0xffff, 0x20000},       {0x16048, 0x2ff, 0x100},        {0x16048, 0x1ff, 0x200}};
// Words 0x16120 to 0x16184, from three values.
constexpr uint32_t kTxpcuA = 0x49140f, kTxpcuB = 0x38d30b, kTxpcuC = 0x289207;
constexpr uint32_t kTxpcuAbc[26] = {kTxpcuA, kTxpcuA, kTxpcuB, kTxpcuC, kTxpcuA, kTxpcuA, kTxpcuB, kTxpcuC, kTxpcuC,
                                    kTxpcuB, kTxpcuB, kTxpcuA, kTxpcuA, kTxpcuA, kTxpcuA, kTxpcuA, kTxpcuC, kTxpcuB,
                                    kTxpcuB, kTxpcuA, kTxpcuA, kTxpcuA, kTxpcuA, kTxpcuA, kTxpcuA, kTxpcuA};

template <uint32_t N>
void run_recipe(uint32_t base, const ini_op (&ops)[N]) {
  for (const ini_op& op : ops) {
    if (op.keep == W) {
      whal_wr(base + op.off, op.value);
    } else if (whal_reg_access_allowed()) {
      whal_wr(base + op.off, (whal_reg_read(base + op.off) & op.keep) | op.value);
    }
  }
}

// ctl of a response-timing entry: 3 for entries 0 to 26 and every fourth from 30.
constexpr uint32_t resp_ctl(uint32_t i) { return i <= 26 || (i >= 30 && (i - 30) % 4 == 0) ? 3 : 1; }

void run_txpcu_recipe(uint32_t base) {
  run_recipe(base, kIniTxpcuHead);
  for (uint32_t k = 0; k < 7; ++k) whal_wr(base + WHAL_TXPCU_TIMING_A + 4 * k, k * 0x41041);
  for (uint32_t k = 0; k < 26; ++k) whal_wr(base + WHAL_TXPCU_TIMING_ABC + 4 * k, kTxpcuAbc[k]);
  for (uint32_t k = 0; k < 11; ++k) whal_wr(base + WHAL_TXPCU_TIMING_B + 4 * k, 0x595513);
  for (uint32_t k = 0; k < 4; ++k) whal_wr(base + WHAL_TXPCU_TIMING_C + 4 * k, 0x699617);
  run_recipe(base, kIniTxpcuMid);
  for (uint32_t i = 0; i < WHAL_RESP_TIMING_ENTRIES; ++i) {
    const whal_resp_timing& t = whal_resp_timing_table[i];
    const uint32_t ctl = resp_ctl(i), at = base + WHAL_TX_RATE_TABLE + 16 * i;
    whal_wr(at, WHAL_RESP_W0_A.make(t.a) | WHAL_RESP_W0_B.make(t.b) | WHAL_RESP_W0_C.make(t.c) |
                    WHAL_RESP_W0_CTL.make(ctl) | 0x1fbf);
    whal_wr(at + 4, WHAL_RESP_W1_CTL.make(ctl) | 0x1fbf0 | WHAL_RESP_W1_B.make(t.b));
    whal_wr(at + 8, WHAL_RESP_W2_D.make(t.d) | WHAL_RESP_W2_E.make(t.e));
    whal_wr(at + 12, t.c);
  }
  run_recipe(base, kIniTxpcuTail);
}

}  // namespace

// The response-timing table (a, b, c, d, e); entries in groups, c counting
// up within a group.
const whal_resp_timing whal_resp_timing_table[WHAL_RESP_TIMING_ENTRIES] = {
    {1, 0, 0, 202, 215}, {1, 1, 0, 212, 238}, {1, 2, 0, 248, 320}, {1, 3, 0, 304, 448},
    {1, 4, 0, 106, 119}, {1, 5, 0, 116, 142}, {1, 6, 0, 152, 224}, {0, 3, 0, 44, 68},
    {0, 3, 1, 44, 68}, {0, 3, 2, 44, 68}, {0, 3, 3, 44, 68}, {0, 2, 0, 32, 44},
    {0, 2, 1, 32, 44}, {0, 2, 2, 32, 44}, {0, 2, 3, 32, 44}, {0, 1, 0, 28, 32},
    {0, 1, 1, 28, 32}, {0, 1, 2, 28, 32}, {0, 1, 3, 28, 32}, {5, 0, 4, 1000, 1480},
    {6, 0, 5, 1000, 1480}, {6, 0, 6, 1000, 1480}, {6, 0, 7, 1000, 1480}, {3, 0, 0, 60, 80},
    {3, 0, 1, 60, 80}, {3, 0, 2, 60, 80}, {3, 0, 3, 60, 80}, {2, 0, 0, 60, 80},
    {2, 0, 1, 60, 80}, {2, 0, 2, 60, 80}, {2, 0, 3, 60, 80}, {2, 1, 0, 52, 60},
    {2, 1, 1, 52, 60}, {2, 1, 2, 52, 60}, {2, 1, 3, 52, 60}, {2, 3, 0, 48, 52},
    {2, 3, 1, 48, 52}, {2, 3, 2, 48, 52}, {2, 3, 3, 48, 52}, {3, 0, 0, 60, 80},
    {3, 0, 1, 60, 80}, {3, 0, 2, 60, 80}, {3, 0, 3, 60, 80}, {3, 1, 0, 52, 60},
    {3, 1, 1, 52, 60}, {3, 1, 2, 52, 60}, {3, 1, 3, 52, 60}, {3, 3, 0, 48, 52},
    {3, 3, 1, 48, 52}, {3, 3, 2, 48, 52}, {3, 3, 3, 48, 52},
};

void whal_reset_prog_ini_values(uint32_t base) {
  run_recipe(base, kIniAmpi);
  run_recipe(base, kIniMcmn);
  run_recipe(base, kIniHwsch1);
  run_recipe(base, kIniPdg);
  run_recipe(base, kIniTxdma);
  run_recipe(base, kIniTxoleParser);
  run_recipe(base, kIniCrypto);
  run_txpcu_recipe(base);
  run_recipe(base, kIniRxdma);
  run_recipe(base, kIniMxi);
  run_recipe(base, kIniHwsch2);
}

// ---- the key cache's search record ------------------------------------------------

void whal_keycache_set_search_words(whal_mac_ctx* mac, uint32_t word_a, uint32_t word_b) {
  uint32_t* rec = whal_keycache_search_rec(mac->mac_id);
  if (!rec) return;
  rec[4] = word_a, rec[5] = word_b, rec[6] = word_a, rec[7] = word_b;
}

// ---- the reset -------------------------------------------------------------------------

namespace {
// Window offset of the MAC's register block (the reset's group bases).
uint32_t mac_block(const whal_mac_ctx* mac) {
  return wlan_hwio_base + (mac->mac_id ? WHAL_MAC1_BLOCK : WIN_MAC0_BLOCK);
}

// Step 13: the fixed MAC settings.
void prog_fixed_settings(whal_mac_ctx* mac) {
  whal_wr(mac->mac_regs + MAC_SCHED, 2);
  whal_wr(mac->mac_regs + MAC_RX_CTRL_A, 0x8110a030);
  whal_wr(mac->mac_regs + MAC_FIXED_CFG_A, 0x80a000);
  whal_wr_keep(mac->mac_regs + MAC_FIXED_CFG_B, 0xff0f, 0x9470000);
  whal_wr_keep(mac->mac_regs + WHAL_TX_SEQ_CTRL, 0x1fcfe7, 0x10);
  whal_wr_keep(mac->mac_regs + WHAL_CCE_BLOCK_CTRL, 0x7f00ff, 0x3c00);
  whal_wr_keep(mac->mac_regs + WHAL_CCE_BLOCK_CTRL, 0x7fff00, 0x30);
  whal_wr(mac->mac_regs + MAC_FIXED_CFG_C, mac->mac_id ? 0x280 : 0x180);
  whal_wr(mac->mac_regs + MAC_FIXED_CFG_D, mac->mac_id ? 0x12 : 2);
  whal_wr(mac->mac_regs + MAC_FIXED_CFG_E, 375);
  whal_wr(mac->mac_regs + MAC_FIXED_CFG_F, 375);
  whal_wr_keep(mac->mac_regs + WHAL_CCE_BLOCK_CTRL, 0x5fffff, 0x200000);
  whal_wr_keep(mac->mac_regs + WHAL_CCE_BLOCK_CTRL, 0x3fffff, 0x400000);
  if (whal_hw_feature_enabled()) whal_wr_keep(mac->mac_regs + MAC_FIXED_CFG_G, 6, 1);
}

// Step 15: the MSDU bank's registers, then the bank again when one is kept.
void prog_msdu_bank(whal_mac_ctx* mac, bool cold) {
  whal_msdu_bank_shadow& b = g_whal_msdu_bank_shadow[mac->mac_id & 1];
  if (cold) b = {};
  whal_wr(mac->mac_regs + WHAL_MSDU_BANK_FIELD_D, 0xffff);
  whal_wr(mac->mac_regs + WHAL_MSDU_BANK_FIELD_C, 0xfffe);
  whal_wr(mac->mac_regs + WHAL_MSDU_BANK_FIELD_B, 0xfffd);
  whal_wr(mac->mac_regs + WHAL_MSDU_BANK_FIELD_A, 0xfffc);
  if (b.valid) {
    const whal_msdu_bank_cfg cfg = b.cfg;
    whal_config_msdu_bank(mac, &cfg);
  }
}

// Step 27: the WAPI key-id searches and the address-search words.
void prog_keycache(whal_mac_ctx* mac, bool cold) {
  uint32_t* rec = whal_keycache_search_rec(mac->mac_id);
  whal_intr_state& s = g_whal_intr_state[mac->mac_id & 1];
  if (cold) {
    if (rec) memset(rec, 0, 4 * sizeof(uint32_t));
    memset(s.wapi_keyid, 0, sizeof s.wapi_keyid);
  }
  for (uint32_t i = 0; i < 4; ++i) whalSetWapiKeyidSearch(mac, i, s.wapi_keyid[i]);
  if (!rec) return;
  whal_wr(mac->mac_regs + WHAL_AST_WORD_A_A, rec[4]);
  whal_wr(mac->mac_regs + WHAL_AST_WORD_B_A, rec[5]);
  whal_wr(mac->mac_regs + WHAL_AST_WORD_A_B, rec[6]);
  whal_wr(mac->mac_regs + WHAL_AST_WORD_B_B, rec[7]);
}

// Step 30: the reliable-multicast filter, forgotten on a cold reset, its
// mode and addresses programmed again on a warm one.
void prog_rmc_filter(whal_mac_ctx* mac, bool cold) {
  whal_rmc_filter& f = g_whal_rmc_filter[mac->mac_id & 1];
  if (cold) {
    whal_rmcast_filters_clear(mac);
    return;
  }
  if (!f.mode) return;
  const whal_rmc_filter kept = f;
  whalSetRmcMode(mac, kept.mode);
  f.valid = 0;
  f.count = 0;
  const bool pair = kept.mode & 1;
  for (uint32_t e = 0; e < (pair ? WHAL_RMC_SLOTS / 2 : WHAL_RMC_SLOTS); ++e) {
    if (!(kept.valid & 1u << e)) continue;
    if (pair)
      whalSetRmcFilterAddrs(mac, kept.addr[2 * e], kept.addr[2 * e + 1]);
    else
      whalSetRmcFilterAddrs(mac, nullptr, kept.addr[e]);
  }
}

// Step 29: the receive path, rings stopped and its shadow programmed back
// (re-initialised first on a cold reset; the other MAC's shadow is kept).
void log_rx_ring(whal_mac_ctx* mac, uint32_t ring) {
  WLAN_MSG(MSG_LEGACY_HIGH, "whalReset: rx ring %u hw %u fw %u", ring, whalGetRxRingHwIndx(mac, ring),
           whalGetRxRingFwIndx(mac, ring));
  WLAN_MSG(MSG_LEGACY_HIGH, "whalReset: rx ring %u fetch %u", ring, whalGetRxRingFetchIndx(mac, ring));
}
void prog_rx_path(whal_mac_ctx* mac, bool cold) {
  const uint32_t id = mac->mac_id & 1;
  if (cold) {
    const whal_rx_cfg_shadow other = g_whal_rx_cfg_shadow[id ^ 1];
    whalRxCfgShadowInit();
    g_whal_rx_cfg_shadow[id ^ 1] = other;
  }
  whal_rx_cfg_shadow& s = g_whal_rx_cfg_shadow[id];
  for (uint32_t r = 0; r < WHAL_RX_RINGS; ++r) log_rx_ring(mac, r);
  // The ring group's idle poll reads without the guard: only while reachable.
  if (whal_reg_access_allowed()) whalSetRxRingsEnable(mac, 0);
  whalSetRxFilter(mac, s.rx_filter_mask);
  whalSetProbeRespFilter(mac, s.probe_resp_mode, s.probe_resp_value);
  whalSetMcastFilter(mac, s.mcast_filter[0], s.mcast_filter[1]);
  whal_wr(mac->mac_regs + MAC_RX_CTRL, s.rx_ctrl_image);
  for (uint32_t r = 0; r < WHAL_RX_RINGS; ++r)
    if (s.rx_ring_bits >> r & 1) whal_wr_keep(mac->mac_regs + MAC_RX_FILTER_B, ~(1u << r), 1u << r);
  whalConfigRxClassifyMode(mac, s.classify_mode, s.classify_enable);
  whalSetRxClassifyParams(mac, s.classify_param_flag, s.classify_param_a, s.classify_param_b);
  const whal_toeplitz_cfg hash = s.toeplitz;
  whalConfigToeplitzHash(mac, s.toeplitz_enabled, &hash);
  whalSetRxDmaDefaults(mac);
  for (uint32_t r = 0; r < WHAL_RX_RINGS; ++r) {
    log_rx_ring(mac, r);
    whalSetRxRingFwIndx(mac, r, s.fw_index[r]);
    const uint32_t select = s.comp_select[r];
    if (s.enabled_rings >> r & 1) {
      whalSetRxPktSelCompSel(mac, r, select);
      whalEnableRxRing(mac, r);
    } else {
      // The ring stays off but keeps its select word.
      whalSetRxPktSelCompSel(mac, r, 0);
      s.comp_select[r] = select;
    }
  }
}

// Step 37: the IFS offset added to both low bytes of MAC + 0x16000.
void prog_ifs_offset(whal_mac_ctx* mac, whal_reset_shadow& s) {
  const uint32_t o = s.ifs_offset < WHAL_IFS_OFFSET_MAX ? s.ifs_offset : (uint32_t)WHAL_IFS_OFFSET_MAX;
  if (whal_reg_access_allowed()) {
    uint32_t v = whal_reg_read(mac->mac_regs + MAC_TXPCU_IFS);
    v = (v & ~0xff00u) | (((v >> 8 & 0xff) + o) & 0xff) << 8;
    whal_wr(mac->mac_regs + MAC_TXPCU_IFS, v);
    v = whal_reg_read(mac->mac_regs + MAC_TXPCU_IFS);
    v = (v & ~0xffu) | (((v & 0xff) + o) & 0xff);
    whal_wr(mac->mac_regs + MAC_TXPCU_IFS, v);
  }
  s.ifs_offset = o;
}

// Step 38: spectral scan control cleared (both modes), then configured and
// started again as the record says it was.
void prog_spectral(whal_mac_ctx* mac, uint32_t flags, uint32_t cause, bool cold) {
  halphy_spectral_rec& sp = halphy_spectral_recs[mac->mac_id & 1];
  halphy_lock_phy(mac->mac_id);
  if (cold) halphy_spectral_GetDefaultParams(&sp);
  uint8_t params[sizeof sp.paramBytes];
  memcpy(params, sp.paramBytes, sizeof params);
  if (cause & 1) halphy_spectral_ReadParams(mac->phy, params);
  if ((cause | flags) & 1) memcpy(sp.paramBytes, params, sizeof params);
  const uint32_t regs = mac->phy ? mac->phy->phy_regs : 0;
  halphy_spectral_device_ClearScanCtrl(regs, 1);
  halphy_spectral_device_ClearScanCtrl(regs, 0);
  if (sp.configured) halphy_spectral_Configure(mac->phy);
  if (sp.started) halphy_spectral_Start(mac->phy);
  halphy_unlock_phy(mac->mac_id);
}
}  // namespace

uint32_t whalReset(whal_mac_ctx* mac, const void* chan, uint32_t phy_arg, uint32_t flags, uint32_t reset_cause) {
  const uint32_t id = mac->mac_id;
  const bool cold = flags & WHAL_RESET_COLD;
  whal_reset_shadow& s = g_whal_reset_shadow[id & 1];
  halphy_phy_handle* phy = mac->phy;
  // Refuse a channel the board does not support.
  if (chan) {
    const uint16_t mhz = static_cast<const halphy_channel*>(chan)->mhz;
    if (!halphy_bdf_IsChannelSupported(mhz, id)) {
      WLAN_MSG(MSG_LEGACY_FATAL, "FATAL ERROR. Frequency is not supported");
      A_ASSERT_FAIL();
    }
  }
  A_ASSERT(reset_cause != 0);
  WLAN_MSG(MSG_LEGACY_HIGH, "whal reset start (reset_cause:0x%x)", reset_cause);
  wlan_log_write(RESET_DBGLOG_ID_START, wlan_log_ctl(RESET_DBGLOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 3), id, reset_cause,
                 flags);
  // Transient state and the reset count.
  const bool attach = reset_cause == WHAL_RESET_CAUSE_ATTACH;
  const uint32_t transient_mac = attach ? (uint32_t)TRANSIENT_ALL_MACS : id;
  platform_transient_state_req_if(RESET_TRANSIENT, 1, transient_mac);
  ++s.reset_count;
  whal_wmac_reset_time_freeze(mac, 1);
  if (cold) {
    s.mac_mode = 1;
    memset(s.bssid, 0, sizeof s.bssid);
    memset(s.aid, 0, sizeof s.aid);
    s.cfg_word = 0;
    memset(s.slot_flag_a, 0, sizeof s.slot_flag_a);
    memset(s.slot_flag_b, 0, sizeof s.slot_flag_b);
    memset(s.phy_err_count, 0, sizeof s.phy_err_count);
    s.clock_mhz = WHAL_MAC_CLOCK_MHZ;
  }
  if (!attach) whal_coex_reset_notify(id, 1);
  // The PHY reset.
  // The PHY's reset flags: the full reset's 0x10 with the cause's bits
  // (0x18 forced, 0x12 when a fast change was not possible).
  uint32_t reset_flags = reset_cause | PHY_RESET_FLAGS_FULL;
  uint32_t is_home = 0;
  halphy_lock_phy(id);
  halphy_reset_UpdateResetParms(phy, static_cast<const halphy_channel*>(chan), phy_arg, flags, &reset_flags, &is_home);
  halphy_unlock_phy(id);
  const halphy_channel& ch = halphy_phy_state[id & 1].cur_chan;
  // Save the beacon state and the MIB cycles, quiesce the MAC.
  whal_beacon_reset_save(mac);
  whalGetMibCycleCounts(mac, s.cycle_counts);
  whal_mac_quiesce(mac);
  // The MAC's and the PHY's initial values.
  whal_reset_prog_ini_values(mac_block(mac));
  halphy_lock_phy(id);
  halphy_reset_ProgIniTables(phy, &ch, reset_flags);
  halphy_unlock_phy(id);
  prog_fixed_settings(mac);
  // Reprogram the active rings and sync their tails.
  for (uint32_t r = 0; r < WHAL_TX_RINGS; ++r)
    if (whal_hwsch_ring_active(mac, r)) whal_hwsch_prog_ring(mac, r);
  whal_hwsch_sync_hw_tails(mac);
  // MSDU bank, IFS timings and the PHY's channel flags.
  prog_msdu_bank(mac, cold);
  whalSetIfsTimings(mac, ch.phy_mode, ch.flags);
  halphy_lock_phy(id);
  halphy_reset_device_ProgChanFlags(phy, &ch);
  halphy_unlock_phy(id);
  whal_wr(mac->mac_regs + MAC_MXI_CFG_8, 0xff800000);
  whal_wr(mac->mac_regs + MAC_MXI_CFG_C, 0x1f);
  whal_wr(mac->mac_regs + MAC_MXI_CFG_0, 0);
  whal_wr(mac->mac_regs + MAC_MXI_CFG_4, 0x10);
  // 19-24: the addresses and modes from the shadow (copied: the setters
  // record into the same fields).
  uint8_t addr[6];
  for (uint32_t slot = 0; slot < WHAL_STA_ID_SLOTS; ++slot) {
    memcpy(addr, s.sta_addr[slot], 6);
    whalSetStaIdAddr(mac, slot, addr);
  }
  halphy_lock_phy(id);
  halphy_reset_ProgChannelSettings(phy, &ch, flags, reset_flags);
  halphy_unlock_phy(id);
  memcpy(addr, s.mac_addr, 6);
  whalSetMacAddress(mac, addr);
  whalSetMacCfgWord(mac, s.cfg_word);
  whalSetDynBwEnable(mac, s.dyn_bw);
  whalSetMacMode(mac, s.mac_mode);
  halphy_lock_phy(id);
  halphy_reset_device_SetChannel(phy, &ch, reset_flags);
  halphy_unlock_phy(id);
  for (uint32_t slot = 0; slot < WHAL_BSS_SLOTS; ++slot) {
    memcpy(addr, s.bssid[slot], 6);
    whalSetBssidAndAid(mac, slot, addr, s.aid[slot]);
    whalSetBssSlotFlags(mac, slot, s.slot_flag_a[slot], s.slot_flag_b[slot]);
  }
  memcpy(addr, s.nan_addr, 6);
  whalSetNanRxFilter(mac, addr);
  // Enable the interrupts again (none kept on a cold reset).
  whal_intr_state& intr = g_whal_intr_state[id & 1];
  if (cold) intr = {};
  whalEnableInterrupts(mac, intr.enabled);
  // Beacons, key cache, transmit parameters and receive path.
  whal_beacon_reset_restore(mac, cold);
  prog_keycache(mac, cold);
  whalApplyChannelTxParams(mac, flags, &ch, reset_cause);
  prog_rx_path(mac, cold);
  prog_rmc_filter(mac, cold);
  // Calibrate and configure the baseband watchdog.
  halphy_lock_phy(id);
  halphy_reset_CalibrateChannel(phy, reset_flags, is_home);
  halphy_unlock_phy(id);
  whalConfigBBWatchdog(mac, ch.phy_mode < 32 && (WHAL_PHY_MODES_5G >> ch.phy_mode & 1), s.bbwd_enable);
  halphy_lock_phy(id);
  halphy_ani_device_AniReset(phy, flags, &ch, reset_flags);
  halphy_unlock_phy(id);
  // Arm or disarm the PHY error counters.
  if (s.phy_err_armed)
    whalArmPhyErrCounters(mac, 1);
  else
    whalDisarmPhyErrCounters(mac);
  whal_wr(mac->mac_regs + MAC_PHY_ERR_CFG_A, 0xfffffffc);
  whal_wr(mac->mac_regs + MAC_PHY_ERR_CFG_B, 0x3fff);
  whalSetMibCountersEnable(mac, s.mib_enable);
  whal_wr(mac->mac_regs + MAC_RX_MIB_CYCLE_4, s.cycle_counts[4]);
  whal_wr(mac->mac_regs + MAC_RX_MIB_CYCLE_3, s.cycle_counts[3]);
  whal_wr(mac->mac_regs + MAC_RX_MIB_CYCLE_0, s.cycle_counts[0]);
  whal_wr(mac->mac_regs + MAC_RX_MIB_CYCLE_1, s.cycle_counts[1]);
  whal_wr(mac->mac_regs + MAC_RX_MIB_CYCLE_2, s.cycle_counts[2]);
  whalSetModeSelectReg(mac, s.mode_select);
  whalSetQuietMode(id, mac->mac_regs, s.quiet_mode);
  // IFS offset, spectral, coexistence and slot time.
  prog_ifs_offset(mac, s);
  prog_spectral(mac, flags, reset_cause, cold);
  if (!attach) whal_coex_reset_notify(id, 0);
  whalSetShortSlotTime(mac, 1);
  whal_wmac_reset_time_freeze(mac, 0);
  if (s.pending_ifs_byte) whalSetIfsLowByte(mac, s.pending_ifs_byte);
  // Log the end and the transmit-power state.
  WLAN_MSG(MSG_LEGACY_HIGH, "whal reset done");
  const uint32_t clpc = whal_rd(mac->phy_regs + PHY_TPC_CFG) >> PHY_FORCE_CLPC_BIT & 1;
  const uint32_t tpc = whal_rd(mac->phy_regs + PHY_TPC_CFG);
  WLAN_MSG(MSG_LEGACY_HIGH, "whalReset: force_clpc_disable %d TPC_18 0x%x", clpc, tpc);
  halphy_rfa_fem_ctrl_device_LogAntSwitchMode();
  return platform_transient_state_req_if(RESET_TRANSIENT, 0, transient_mac);
}
