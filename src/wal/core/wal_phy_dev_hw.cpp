// The pdev's hardware glue: what the pdev attach programs into its MAC
// itself (the two address-search engines, the beacon-miss statistics, the
// DCVS thresholds), and the dispatch of the MAC's logical interrupt bits
// to the handler each bit's owner registered.
//
// Dispatch runs as the DSR of the pdev's MAC line: it reads the logical
// pending bits, adds the bits carried over from the last dispatch, and calls
// the handler of each bit in bit order; a handler's result 13 keeps the
// bit's carried-over state, 24 carries it over, anything else clears it.
#include "wal/core/wal_phy_dev_hw.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/plat_mem_region.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/wal_modules.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_main.h"
#include "whal/whal_modules.h"
#include "whal/whal_regs.h"
#include "os/whal_reg.h"
#include "wlan/power/wal/wal_css.h"
#include "wal/core/zn_wal_phy_dev.h"

CMNOS_ASSERT_FILE("wal_phy_dev_hw");

WLAN_BSS wal_dcvs_thresh_rec g_wal_dcvs_thresh[WAL_SOC_MAX_PDEVS];

namespace {
enum : uint32_t {
  AST_SIZE_BITS = 0x1fff,
  AST_ADDR_HI_BITS = 0x1f,
  AST_WORD_A_FIXED = 0x600,
  BMISS_SLEEP_TIMER = 10240,
  BMISS_STEP = 10240,
  BMISS_PERIOD = 20,
  BMISS_ENTRIES = 8,
  BMISS_REC16_BYTES = 16,
  BMISS_REC52_BYTES = 52,
  DCVS_LOW_BITS = 0xff,
  DCVS_ENABLE_BIT = 0x8,
};
constexpr uint32_t kDcvsThresholds[WAL_DCVS_THRESHOLDS] = {1000, 1400, 1800, 2000};

struct bmiss_rec16 {
  uint16_t zero;
  uint16_t a, b, c;
  uint32_t one;
};
}  // namespace

void wal_pdev_noop_hook(wal_pdev*) {}

uint32_t wal_ast_word_a(const wal_ast_cfg* c) {
  return c->overflow_count | AST_WORD_A_FIXED | (uint32_t)c->byte6 << 16;
}
uint32_t wal_ast_word_b(const wal_ast_cfg* c) {
  return c->hash_seed | (uint32_t)(c->rotation & 0xf) << 16 | (uint32_t)(c->byte9 & 1) << 20 |
         (uint32_t)(c->short_hash & 1) << 21 | (uint32_t)(c->byte8 & 1) << 22;
}

void wal_pdev_ast_attach(wal_pdev* pdev, const wal_ast_cfg* cfg) {
  auto* ast = static_cast<wal_ast_table*>(pdev->soc->ast);
  pdev->ast = ast;
  cmnos_timer_setfn(&pdev->wds_aging_timer, zn_wal_ast_wds_aging_fn, pdev);
  // Four bits of WDS aging per entry, in whole words.
  const uint32_t entries = ast->table_size + ast->overflow_count;
  ast->wds_aging_words = (entries * 4 + 31) / 32;
  ast->wds_aging = static_cast<uint32_t*>(wal_phy_dev_mem_alloc(ast->wds_aging_words * sizeof(uint32_t)));
  const void* array = ast->hw_entries ? ast->hw_entries : ast->entries;
  const uint64_t phys = convert_virt_to_phys((uintptr_t)array);
  const uint32_t base = pdev->mac_ctx->mac_regs;
  const uint32_t a = wal_ast_word_a(cfg), b = wal_ast_word_b(cfg);
  for (uint32_t e = 0; e < 2; ++e) {
    whal_wr(base + (e ? WHAL_AST_ADDR_LO_B : WHAL_AST_ADDR_LO_A), (uint32_t)phys);
    whal_wr(base + (e ? WHAL_AST_ADDR_HI_B : WHAL_AST_ADDR_HI_A), (uint32_t)(phys >> 32) & AST_ADDR_HI_BITS);
    const uint32_t size_reg = base + (e ? WHAL_AST_SIZE_B : WHAL_AST_SIZE_A);
    (void)whal_rd(size_reg);
    whal_wr(size_reg, ast->table_size & AST_SIZE_BITS);
    whal_wr(base + (e ? WHAL_AST_WORD_A_B : WHAL_AST_WORD_A_A), a);
    whal_wr(base + (e ? WHAL_AST_WORD_B_B : WHAL_AST_WORD_B_A), b);
  }
  // The receive unit keeps its own copy of the table's base and size, which
  // the MAC's sleep and wake recipes check before they let the MAC sleep.
  whal_wr(base + MAC_RXPCU_AST_BASE_L32, (uint32_t)phys);
  whal_wr(base + MAC_RXPCU_AST_SIZE, ast->table_size & AST_SIZE_BITS);
  whal_keycache_set_search_words(pdev->mac_ctx, a, b);
}

void wal_pdev_bcn_stats_attach(wal_pdev* pdev) {
  whal_mac_ctx* mac = pdev->mac_ctx;
  auto* r = static_cast<wal_bmiss_stats_rec*>(wal_phy_dev_mem_alloc(sizeof(wal_bmiss_stats_rec)));
  r->sleep_timer = BMISS_SLEEP_TIMER;
  r->step = BMISS_STEP;
  r->period = BMISS_PERIOD;
  for (uint32_t i = 0; i < BMISS_ENTRIES; ++i) {
    const uint32_t v = BMISS_STEP / BMISS_ENTRIES * (i + 1);
    r->entry[i][0] = (uint16_t)(v / 8);
    r->entry[i][1] = (uint16_t)(v / 256);
    whalSetBcnStatsEntry(mac, i, v / 8, v / 256);
  }
  if (!(r->flags & 1)) {
    whalSetSleepTimerParams(mac, BMISS_SLEEP_TIMER, BMISS_PERIOD);
    r->flags |= 1;
  }
  whalSetBcnStatsCtrl(mac->mac_id, mac->mac_regs, 1);
  pdev->bmiss_rec48 = r;
  auto* r16 = static_cast<bmiss_rec16*>(wal_phy_dev_mem_alloc(BMISS_REC16_BYTES));
  *r16 = {0, 200, 1500, 50, 1};
  pdev->bmiss_rec16 = r16;
  auto* r52 = static_cast<uint32_t*>(wal_phy_dev_mem_alloc(BMISS_REC52_BYTES + sizeof(void*)));
  memcpy(r52, &pdev, sizeof pdev);
  const uint32_t vals[3] = {0, 2, 3};
  memcpy(reinterpret_cast<uint8_t*>(r52) + sizeof pdev, vals, sizeof vals);
  pdev->bmiss_rec52 = r52;
  const uint32_t cfg[2] = {3, 2};
  whalConfigBcnStats(mac, cfg);
}

void wal_pdev_dcvs_thresholds_program(wal_pdev* pdev) {
  const uint32_t mac = pdev->pdev_id;
  const uint32_t low = whal_rd(wlan_hwio_base + WAL_DCVS_CLK_CTRL) & DCVS_LOW_BITS;
  whal_wr(wlan_hwio_base + WAL_DCVS_CLK_CTRL, low & ~DCVS_ENABLE_BIT);
  const uint32_t base = wlan_hwio_base + (mac ? WAL_DCVS_THRESH_MAC1 : WAL_DCVS_THRESH_MAC0);
  for (uint32_t i = 0; i < WAL_DCVS_THRESHOLDS; ++i) whal_wr(base + 4 * i, kDcvsThresholds[i]);
  whal_wr(wlan_hwio_base + WAL_DCVS_CLK_CTRL, low | DCVS_ENABLE_BIT);
  wal_dcvs_thresh_rec& r = g_wal_dcvs_thresh[mac];
  memcpy(r.thresh, kDcvsThresholds, sizeof kDcvsThresholds);
  r.programmed = 1;
}

// ---- interrupt dispatch -----------------------------------------------------------------
void wal_pdev_intr_attach(wal_pdev* pdev) {
  auto* c = static_cast<wal_pdev_intr_ctx*>(wal_phy_dev_mem_alloc(sizeof(wal_pdev_intr_ctx)));
  c->count = WAL_PDEV_INTR_SLOTS;
  c->pdev = pdev;
  c->handler = c->slots;
  pdev->intr = c;
}

int wal_pdev_intr_dispatch(void* arg) {
  auto* pdev = static_cast<wal_pdev*>(arg);
  if (!pdev || !pdev->intr) return 0;  // the line fired before its pdev attached
  wal_pdev_intr_ctx* c = pdev->intr;
  whal_wmac_note_interrupt(pdev->mac_ctx);
  // The reader leaves the mask alone while the MAC is off: start at 0, so
  // that nothing of an earlier dispatch is taken for a new bit.
  uint32_t read = 0;
  whalGetPendingInterrupts(pdev->mac_ctx, &read);
  const uint32_t combined = read | c->pending;
  c->current = combined;
  for (uint32_t n = 0; n < c->count && c->current; ++n) {
    const uint32_t bit = 1u << n;
    if ((combined & bit) && c->handler[n]) {
      const uint32_t r = c->handler[n](pdev);
      if (r == WAL_INTR_REPEND)
        c->pending |= bit;
      else if (r != WAL_INTR_KEEP)
        c->pending &= ~bit;
    }
    c->current &= ~bit;
  }
  return 0;
}

uint32_t wal_pdev_collect_pending_intr(wal_pdev* pdev) {
  uint32_t read = 0;
  const uint32_t r = whalGetPendingInterrupts(pdev->mac_ctx, &read);
  pdev->intr->pending |= read;
  return r;
}

// The retention engine's wait reaches the pending word of the MAC's pdev
// through these (the MAC layer names no pdev).
namespace {
wal_pdev* pdev_of_mac(uint32_t mac_id) {
  wal_soc* soc = g_wal_soc;
  for (uint32_t i = 0; soc && i < WAL_SOC_MAX_PDEVS; ++i)
    if (soc->pdev[i] && soc->pdev[i]->mac_ctx && soc->pdev[i]->mac_ctx->mac_id == mac_id) return soc->pdev[i];
  return nullptr;
}
void retention_collect_pending(uint32_t mac_id) {
  if (wal_pdev* p = pdev_of_mac(mac_id)) wal_pdev_collect_pending_intr(p);
}
void retention_add_pending(uint32_t mac_id, uint32_t bits) {
  wal_pdev* p = pdev_of_mac(mac_id);
  if (p && p->intr) p->intr->pending |= bits;
}
constexpr whal_retention_hooks kRetentionHooks = {retention_collect_pending, retention_add_pending};
}  // namespace

void wal_pdev_retention_hooks_register(void) { whal_retention_hooks_register(&kRetentionHooks); }

uint32_t wal_soc_pm_wdog_intr_all(void) {
  wal_soc* soc = g_wal_soc;
  for (uint32_t i = 0; soc && i < (soc->num_macs & 0xff); ++i)
    if (soc->pdev[i]) wal_pm_wdog_intr_hdlr(soc->pdev[i]);
  return 0;
}
