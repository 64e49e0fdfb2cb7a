// Retention tables: save and restore around power collapse (see
// whal_retention.h).
//
// Flow: the pdev attach sets each MAC's record to state 1 and registers it
// with the MAC's power domain. The sleep recipe saves the MAC table, the
// masked single register, the PHY table (once the PHY clocks are prepared)
// and the RF tables that the hardware mode and rf_select pick; the domain's
// end-of-sleep event moves the record to state 2. The wake recipe restores
// the same tables: small ones directly, the large ones through the RRI
// engine. An engine restore copies the table's entries (each a write
// instruction) into the staging memory one chunk at a time, by DMA from the
// table's aligned copy or by the processor, ends each chunk with the end
// word, and runs the engine on it with an interrupt wait and a budget,
// giving each chunk one retry. The end-of-wake event moves the record back
// to state 1.
//
// Two bounds differ from the sizes the design asks for: every chunk ends
// with the end word, also on the DMA path without the cache-maintenance
// flag (the engine would otherwise run on into stale staging words), and a
// chunk never exceeds the staging region's own size less the end word (the
// region table gives region 5 0x1A00 bytes and region 6 0xE00 or 0x600,
// less than the 14848 or 8192 bytes asked for).
#include "whal/whal_retention.h"

#include <string.h>

#include "halphy/halphy_api.h"
#include "halphy/halphy_regs.h"
#include "hwio.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_misc.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_time.h"
#include "os/plat_mem_region.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "rfa/rfa_api.h"
#include "tovu.h"
#include "whal/lputils.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_mac_rri.h"
#include "whal/whal_main.h"
#include "os/whal_reg.h"
#include "whal/whal_regs.h"
#include "whal/whal_wmac_recipes.h"

CMNOS_ASSERT_FILE("whal_retention");

WLAN_BSS whal_retention_module g_whal_retention;
WLAN_BSS static const whal_retention_hooks* g_whal_retention_hooks;

extern const whal_retention_table_desc whal_retention_desc_4007[3];

namespace {

enum : uint32_t {
  LINE_RRI_BAD_MAC = 303,
  LINE_ENGINE_FLAGS = 550,
  LINE_DMA_FAILED = 582,
  LINE_ENGINE_FAILED = 645,
  LINE_SAVE_STATE = 1084,
  LINE_RESTORE_STATE = 1111,
  LINE_COPY_ALIGN = 1267,
  LINE_STAGING_MAC1 = 2450,
  DBG_MODULE = 19,
  DBG_LEVEL = 5,
  DBG_SAVE_DONE = 43712,
  DBG_SAVE_START = 43720,
  DBG_RUN_OK = 43728,
  DBG_RUN_WAIT = 43736,
  DBG_RUN_NO_THREAD = 43744,
  DBG_RUN_FAILED = 43752,
  DBG_RUN_OTHER_INTR = 43760,
  DBG_CHUNK = 43768,
  DBG_DMA = 43776,
  DBG_MAC_SAVE_DONE = 43792,
  DBG_MAC_SAVE = 43800,
  DBG_MAC_RESTORE_DONE = 43808,
  DBG_MAC_RESTORE = 43816,
  DBG_PHY_CLK = 43824,
  COPY_ALIGN = 64,
  TRC_PAUSE_BITS = 0x1011,     // bits 0, 4 and 12
  INTR_RRI_DONE = 0x40000000,
  SIG_BIT_MAC0 = 6,
  WAITS_MAX = 3,
  RRI_CTRL_PREP = 0x300,
  RRI_CTRL_DONE = 0x400,
  RRI_IRQ_MASK_RUN = 0xfffff,
  RRI_MODE_KEEP = 0xfb,
  RRI_STATUS_CLEAR = 0xff,
  RRI_ERR_PULSE_KEEP = 0xfdff,
  CLK_CTRL_KEEP = 0x7dff,
  CLK_CTRL_BIT9 = 0x200,
  SETTLE_US = 100,
  CLEAN_PIECE = 1024,
  CLEAN_PAUSE_US = 20,
  CLEAN_SPLIT_MIN = 1016,
  FLUSH_TAIL = 64,
  PHY_CLK_CLEAR = 0x7fffc00a,
  PHY_CLK_SET = 0x4000,
  PHY_CLK_LOG_MASK = 0x7fff800a,
  RF_CHIP_4007 = 0x4007,
  WMAC_STATE_ASLEEP = 2,
};

inline uint32_t ctl(uint32_t nargs) { return wlan_log_ctl(DBG_MODULE, DBG_LEVEL, nargs); }
inline uint32_t win(uint32_t off) { return wlan_hwio_base + off; }
inline uint32_t mreg(const whal_mac_ctx* mac, uint32_t off) { return wlan_hwio_base + mac->mac_regs + off; }
inline uint32_t now_us(void) { return (uint32_t)cmnos_get_time_us(); }

whal_retention_table_inst* inst_of(uint32_t id) {
  return g_whal_retention.insts && id < g_whal_retention.count ? &g_whal_retention.insts[id] : nullptr;
}
whal_retention_mac_rec* rec_of(const whal_mac_ctx* mac) {
  A_ASSERT(mac != nullptr && mac->mac_id <= 1);
  return &g_whal_retention.mac[mac->mac_id];
}
inline uint32_t entry_words(const whal_retention_table_desc* d) {
  return (d->flags & WHAL_RETENTION_F_MASKED) ? 3 : 2;
}

void ring_start(whal_retention_timing* ring, uint8_t idx) { ring[idx % WHAL_RETENTION_RING].start_us = now_us(); }
uint32_t ring_end(whal_retention_timing* ring, uint8_t* idx) {
  whal_retention_timing& t = ring[*idx % WHAL_RETENTION_RING];
  t.end_us = now_us();
  *idx = (uint8_t)((*idx + 1) % WHAL_RETENTION_RING);
  return t.end_us - t.start_us;
}

void clk_ctrl_pulse(whal_mac_ctx* mac) {
  const uint32_t r = mreg(mac, WHAL_RRI_CLK_CTRL);
  whal_wr(r, (whal_rd(r) & CLK_CTRL_KEEP) | CLK_CTRL_BIT9);
  whal_wr(r, whal_rd(r) & CLK_CTRL_KEEP);
}

// The staging memory of an engine restore: the memory-region entry and the
// size asked for, by the MAC's handle flags, the MACs in use and the peer
// MAC's power state.
struct staging {
  uint32_t region;
  uint32_t size;
};
staging staging_of(whal_mac_ctx* mac) {
  if (!(mac->flags & WHAL_FLAG_DESC_COPY)) return {WHAL_RETENTION_STAGING_REGION, WHAL_RETENTION_STAGING_LARGE};
  if (whal_num_macs == 1) {
    A_ASSERT_LINE(mac->mac_id == 0, LINE_STAGING_MAC1);
    return {WHAL_RETENTION_STAGING_REGION, WHAL_RETENTION_STAGING_LARGE};
  }
  whal_mac_ctx* peer = &g_whal_mac_ctx[mac->mac_id ^ 1];
  if (whal_wmac_get_state(peer) == WMAC_STATE_ASLEEP)
    return {WHAL_RETENTION_STAGING_REGION, WHAL_RETENTION_STAGING_LARGE};
  return {mac->mac_id ? (uint32_t)WHAL_RETENTION_STAGING_REGION_MAC1 : (uint32_t)WHAL_RETENTION_STAGING_REGION,
          WHAL_RETENTION_STAGING_SHARED};
}

// Staging memory is WLAN internal memory inside the register window; the
// processor reaches it through the window at its offset.
inline void staging_write(uint32_t window_off, uint32_t value) { hwio_write32(window_off, value); }

// Cleans the staging words the engine reads: in 1024-byte pieces with a
// pause after each for long chunks, else at once.
void clean_staging(uintptr_t at, uint32_t len) {
  if (len < (uint32_t)CLEAN_SPLIT_MIN + WHAL_RETENTION_CHUNK_TAIL) {
    cmnos_cache_clean(at, len);
    return;
  }
  for (uint32_t done = 0; done < len; done += CLEAN_PIECE) {
    cmnos_cache_clean(at + done, len - done < CLEAN_PIECE ? len - done : CLEAN_PIECE);
    tovu_busywait(CLEAN_PAUSE_US);
  }
}

void restore_through_engine(whal_retention_table_inst* inst, whal_mac_ctx* mac) {
  whal_retention_table_desc* d = inst->desc;
  A_ASSERT_LINE(!(d->flags & (WHAL_RETENTION_F_MASKED | WHAL_RETENTION_F_CONTIGUOUS)), LINE_ENGINE_FLAGS);
  const bool rf = d->id == WHAL_RETENTION_RF_A || d->id == WHAL_RETENTION_RF_B || d->id == WHAL_RETENTION_RF_C;
  const uint32_t budget = rf ? d->entry_count * WHAL_RETENTION_RF_MS_PER_ENTRY : WHAL_RETENTION_BUDGET_MS;
  const uint32_t trc = whal_rd(win(MAC_TRC_REG_CONTROL));
  whal_wr(win(MAC_TRC_REG_CONTROL), trc & ~(uint32_t)TRC_PAUSE_BITS);

  const staging st = staging_of(mac);
  const plat_mem_region* region = &g_plat_mem_region[st.region];
  // The platform describes the staging memory; without room for one entry
  // and the end word the restore cannot run at all.
  A_ASSERT(region->size > 2 * WHAL_RETENTION_CHUNK_TAIL);
  const uint32_t size = st.size < region->size ? st.size : region->size;
  const uint32_t chunk_max = (size - WHAL_RETENTION_CHUNK_TAIL) & ~7u;
  const uintptr_t staging_virt = region->virt_base;
  const uint64_t staging_phys = convert_virt_to_phys(staging_virt);
  const uint32_t window_off = (uint32_t)(staging_phys - PLAT_MEM_REGION_WLAN_MEM_PHYS);
  A_ASSERT(staging_phys - PLAT_MEM_REGION_WLAN_MEM_PHYS < PLAT_MEM_REGION_WINDOW_SIZE);
  const uint32_t start = (uint32_t)staging_phys & WHAL_RETENTION_ENGINE_ADDR_MASK;

  const uint32_t total = d->entry_count * 8;
  for (uint32_t pos = 0; pos < total;) {
    const uint32_t len = total - pos < chunk_max ? total - pos : chunk_max;
    const uintptr_t src = (uintptr_t)d->entries + pos;
    const bool access = whal_reg_access_allowed() != 0;
    if (d->flags & WHAL_RETENTION_F_COPY) {
      const uint32_t dma_ctl = whal_rd(win(TRC_DMA_CTRL));
      whal_wr(win(TRC_DMA_CTRL), 1);
      const uint64_t src_phys = convert_virt_to_phys(src);
      wlan_log_write(DBG_DMA, ctl(4), (uint32_t)staging_phys, (uint32_t)src_phys, len, dma_ctl);
      const uint32_t r = plat_dma_copy((uint32_t)staging_phys, (uint32_t)(staging_phys >> 32), (uint32_t)src_phys,
                                       (uint32_t)(src_phys >> 32), len, WHAL_RETENTION_DMA_MODE,
                                       &g_whal_retention.dma_ctx);
      A_ASSERT_LINE(r == 0, LINE_DMA_FAILED);
      // The tail the processor touches: the last 64 bytes of the copy (or
      // all of a shorter chunk) and the end word after it.
      const uint32_t tail = len < FLUSH_TAIL ? len : FLUSH_TAIL;
      const bool maintain = (mac->flags & WHAL_FLAG_CACHE_CLEAN) != 0;
      if (maintain) tovu_mem_dcache_inv(staging_virt + len - tail, tail);
      if (access) staging_write(window_off + len, WHAL_RRI_END_WORD);
      if (maintain) cmnos_cache_clean(staging_virt + len - tail, tail + WHAL_RETENTION_CHUNK_TAIL);
      whal_wr(win(TRC_DMA_CTRL), dma_ctl);
    } else {
      if (access) {
        const uint32_t* words = d->entries + pos / 4;
        for (uint32_t k = 0; k < len / 4; ++k) staging_write(window_off + 4 * k, words[k]);
        staging_write(window_off + len, WHAL_RRI_END_WORD);
      }
      clean_staging(staging_virt, len + WHAL_RETENTION_CHUNK_TAIL);
    }
    wlan_log_write(DBG_CHUNK, ctl(3), pos, len, total - pos - len);
    if (_whal_retention_table_restore_rri(start, mac, budget) != 0 &&
        _whal_retention_table_restore_rri(start, mac, budget) != 0)
      A_ASSERT_LINE(false, LINE_ENGINE_FAILED);
    pos += len;
  }
  whal_wr(win(MAC_TRC_REG_CONTROL), trc);
}

void prepare_phy_clocks(whal_mac_ctx* mac, whal_retention_mac_rec* rec) {
  if (rec->phy_clk_prepared == 1) return;
  uint32_t v[4];
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t r = win(WHAL_PHY_CLK_REGS[mac->mac_id][i]);
    whal_wr(r, (whal_rd(r) & ~(uint32_t)PHY_CLK_CLEAR) | PHY_CLK_SET);
    v[i] = whal_rd(r) & ~(uint32_t)PHY_CLK_LOG_MASK;
  }
  wlan_log_write(DBG_PHY_CLK, ctl(5), mac->mac_id, v[0], v[1], v[2], v[3]);
  rec->phy_clk_prepared = 1;
}

// The RF tables of a save or restore: table 6 outside hardware modes 1 and
// 2, else tables 4 and 5 by rf_select bits 0 and 1.
template <typename F>
void for_rf_tables(uint32_t rf_select, F f) {
  const uint32_t hw = halphy_phy_list.hw_mode;
  if (hw != 1 && hw != 2) {
    f(inst_of(WHAL_RETENTION_RF_C));
    return;
  }
  if (rf_select & 1) f(inst_of(WHAL_RETENTION_RF_A));
  if (rf_select & 2) f(inst_of(WHAL_RETENTION_RF_B));
}

}  // namespace

void whal_retention_hooks_register(const whal_retention_hooks* hooks) { g_whal_retention_hooks = hooks; }

void whal_retention_state_clear(void) { memset(&g_whal_retention, 0, sizeof g_whal_retention); }

void whal_retention_module_init(void) {
  const uint32_t n = WHAL_RETENTION_TABLES;
  auto* insts = static_cast<whal_retention_table_inst*>(
      cmnos_allocram_base(CMNOS_ARENA_GENERAL, n * (uint32_t)sizeof(whal_retention_table_inst)));
  memset(insts, 0, n * sizeof(whal_retention_table_inst));
  const bool alt = halphy_rfa_config_device_GetChipId() == RF_CHIP_4007;
  const bool in_place = plat_get_mode() != 0;
  for (uint32_t i = 0; i < n; ++i) {
    whal_retention_table_desc* d = &whal_retention_desc[i];
    insts[i].desc = d;
    if (alt && i >= WHAL_RETENTION_RF_A && i <= WHAL_RETENTION_RF_C) {
      const whal_retention_table_desc* a = &whal_retention_desc_4007[i - WHAL_RETENTION_RF_A];
      WLAN_MSG(MSG_LEGACY_HIGH, "retention: table %u takes the RF 0x4007 list (%u entries)", i, a->entry_count);
      d->entries = a->entries;
      d->entry_count = a->entry_count;
    }
    if (d->flags & WHAL_RETENTION_F_CONTIGUOUS)
      insts[i].values = static_cast<uint32_t*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, d->entry_count * 4));
    if (!(d->flags & WHAL_RETENTION_F_COPY)) continue;
    if (in_place) {
      // The lists stay where they are and the processor stages them.
      d->flags &= (uint8_t)~WHAL_RETENTION_F_COPY;
      continue;
    }
    const uint32_t bytes = d->entry_count * entry_words(d) * 4;
    auto* copy =
        static_cast<uint32_t*>(cmnos_allocram_base(CMNOS_ARENA_LARGE | CMNOS_ALLOCRAM_NO_ASSERT, bytes));
    if (!copy) {
      // Without the large arena (the host gave no memory for it) the list
      // stays in place and the processor stages it.
      WLAN_MSG(MSG_LEGACY_ERROR, "retention: no memory for the copy of table %u (%u bytes): kept in place", i, bytes);
      d->flags &= (uint8_t)~WHAL_RETENTION_F_COPY;
      continue;
    }
    A_ASSERT_LINE(((uintptr_t)copy & (COPY_ALIGN - 1)) == 0, LINE_COPY_ALIGN);
    memcpy(copy, d->entries, bytes);
    d->entries = copy;
  }
  g_whal_retention.insts = insts;
  g_whal_retention.count = n;
  g_whal_retention.initialised = 1;
}

void _whal_retention_mac_attach(whal_mac_ctx* mac) {
  whal_retention_mac_rec* rec = rec_of(mac);
  const uint32_t id = mac->mac_id;
  rec->mac_table = inst_of(id ? WHAL_RETENTION_MAC1 : WHAL_RETENTION_MAC0);
  A_ASSERT(rec->mac_table != nullptr);
  rec->phy_pre = nullptr;
  rec->phy_table = inst_of(id ? WHAL_RETENTION_PHY1 : WHAL_RETENTION_PHY0);
  rec->wmac_table = inst_of(id ? WHAL_RETENTION_WMAC1 : WHAL_RETENTION_WMAC0);
  if (g_lputils_domains) {
    whal_wmac_lp_callback_register(id, whal_retention_state_event, id, WHAL_PMAC_POST_SLEEP_EVENT, "retention");
    whal_wmac_lp_callback_register(id, whal_retention_state_event, id, WHAL_PMAC_POST_AWAKE_EVENT, "retention");
  }
  rec->state = WHAL_RETENTION_STATE_SAVE;
}

whal_retention_table_inst* whal_retention_wmac_table(whal_mac_ctx* mac) {
  if (!g_whal_retention.initialised || mac == nullptr || mac->mac_id > 1) return nullptr;
  return g_whal_retention.mac[mac->mac_id].wmac_table;
}

uint32_t whal_retention_state_event(uint32_t, uint32_t event, uint32_t mac_id) {
  if (mac_id > 1) return (uint32_t)-1;
  whal_retention_mac_rec* rec = &g_whal_retention.mac[mac_id];
  if (event == WHAL_PMAC_POST_SLEEP_EVENT) rec->state = WHAL_RETENTION_STATE_RESTORE;
  else if (event == WHAL_PMAC_POST_AWAKE_EVENT) rec->state = WHAL_RETENTION_STATE_SAVE;
  else return (uint32_t)-1;
  return 0;
}

void whal_retention_table_save(whal_retention_table_inst* inst) {
  whal_retention_table_desc* d = inst->desc;
  const bool timed = d->flags & WHAL_RETENTION_F_TIMED;
  if (timed) {
    wlan_log_write(DBG_SAVE_START, ctl(2), d->id, d->entry_count);
    ring_start(inst->save_ring, inst->save_idx);
  }
  uint32_t* e = d->entries;
  if (d->flags & WHAL_RETENTION_F_CONTIGUOUS) {
    for (uint32_t i = 0; i < d->entry_count; ++i) inst->values[i] = whal_rd(win(d->base_offset + e[i]));
  } else {
    const uint32_t w = entry_words(d);
    for (uint32_t i = 0; i < d->entry_count; ++i) e[w * i + 1] = whal_rd(win(e[w * i]));
  }
  if (timed) wlan_log_write(DBG_SAVE_DONE, ctl(2), d->id, ring_end(inst->save_ring, &inst->save_idx));
}

void _whal_retention_table_restore(whal_retention_table_inst* inst, whal_mac_ctx* mac) {
  whal_retention_table_desc* d = inst->desc;
  const bool timed = d->flags & WHAL_RETENTION_F_TIMED;
  if (timed) {
    wlan_log_write(DBG_SAVE_START, ctl(2), d->id, d->entry_count);
    ring_start(inst->restore_ring, inst->restore_idx);
  }
  const uint32_t* e = d->entries;
  if (d->flags & WHAL_RETENTION_F_ENGINE) {
    restore_through_engine(inst, mac);
  } else if (d->flags & WHAL_RETENTION_F_CONTIGUOUS) {
    for (uint32_t i = 0; i < d->entry_count; ++i) whal_wr(win(d->base_offset + e[i]), inst->values[i]);
  } else if (d->flags & WHAL_RETENTION_F_MASKED) {
    for (uint32_t i = 0; i < d->entry_count; ++i) {
      const uint32_t reg = win(e[3 * i]), mask = e[3 * i + 2];
      whal_wr_keep(reg, mask, e[3 * i + 1] & ~mask);
    }
  } else {
    for (uint32_t i = 0; i < d->entry_count; ++i) whal_wr(win(e[2 * i]), e[2 * i + 1]);
  }
  if (timed) wlan_log_write(DBG_SAVE_DONE, ctl(2), d->id, ring_end(inst->restore_ring, &inst->restore_idx));
}

uint32_t _whal_retention_table_restore_rri(uint32_t start, whal_mac_ctx* mac, uint32_t budget_ms) {
  (void)whal_wmac_get_mac_ctxt(mac);
  A_ASSERT_LINE(mac->mac_id <= 1, LINE_RRI_BAD_MAC);
  const uint32_t id = mac->mac_id;
  clk_ctrl_pulse(mac);
  const uint32_t ctrl = mreg(mac, WHAL_RRI_CTRL), status_reg = mreg(mac, WHAL_RRI_STATUS);
  whal_wr(ctrl, whal_rd(ctrl) | RRI_CTRL_PREP);
  whal_wr(mreg(mac, WHAL_RRI_IRQ_MASK), RRI_IRQ_MASK_RUN);
  const uint32_t mode = mreg(mac, WHAL_RRI_MODE);
  whal_wr(mode, whal_rd(mode) & RRI_MODE_KEEP);
  whal_wr(mreg(mac, WHAL_RRI_START), start);

  const uint32_t bit = SIG_BIT_MAC0 + id;
  const whal_retention_hooks* hooks = g_whal_retention_hooks;
  if (hooks && hooks->collect_pending_intr) hooks->collect_pending_intr(id);
  cmnos_thread_sig_clear(1u << bit);
  whalEnableInterrupts(mac, INTR_RRI_DONE);
  const uint32_t go = mreg(mac, WHAL_RRI_GO);
  whal_wr(go, whal_rd(go) | 1);
  whal_wr(go, whal_rd(go) & ~1u);

  uint32_t status = WHAL_RRI_STATUS_BUSY, remaining = budget_ms, attempt = 0;
  for (; attempt < WAITS_MAX && remaining; ++attempt) {
    uint32_t came = 0, elapsed = 0;
    const int got = cmnos_thread_select(1u << bit, remaining, &came, &elapsed);
    status = whal_rd(status_reg) & 0xff;
    if (got && status == WHAL_RRI_STATUS_BUSY) {
      // The wake-up was another MAC interrupt: keep it for the dispatch.
      wlan_log_write(DBG_RUN_OTHER_INTR, ctl(2), id, attempt);
      uint32_t pending = 0;
      if (whalGetPendingInterrupts(mac, &pending) == 0 && hooks && hooks->add_pending_intr)
        hooks->add_pending_intr(id, pending);
      cmnos_thread_sig_clear(1u << bit);
    }
    wlan_log_write(DBG_RUN_WAIT, ctl(3), status, attempt, elapsed);
    if (!got || status != WHAL_RRI_STATUS_BUSY) break;
    remaining = elapsed < remaining ? remaining - elapsed : 0;
  }
  if (status == WHAL_RRI_STATUS_DONE) {
    wlan_log_write(DBG_RUN_OK, ctl(2), id, attempt);
    whal_wr(status_reg, RRI_STATUS_CLEAR);
    whal_wr(ctrl, whal_rd(ctrl) | RRI_CTRL_DONE);
    tovu_busywait(SETTLE_US);
    clk_ctrl_pulse(mac);
    // The interrupt's own handler still sees the completion.
    if (cmnos_thread_ctxt* self = cmnos_thread_self()) cmnos_thread_signal(self, bit);
    else wlan_log_write(DBG_RUN_NO_THREAD, ctl(1), id);
    return 0;
  }
  wlan_log_write(DBG_RUN_FAILED, ctl(5), status, attempt, whal_rd(mreg(mac, WHAL_RRI_ERR0)),
                 whal_rd(mreg(mac, WHAL_RRI_ERR2)) & 1, whal_rd(mreg(mac, WHAL_RRI_ERR1)));
  WLAN_MSG(MSG_LEGACY_ERROR, "retention: rri run of mac %u failed, status %u after %u waits", id, status, attempt);
  const uint32_t pulse = mreg(mac, MAC_MCMN_PULSE);
  whal_wr(pulse, (whal_rd(pulse) & 0xffff) | CLK_CTRL_BIT9);
  whal_wr(pulse, whal_rd(pulse) & RRI_ERR_PULSE_KEEP);
  return 1;
}

void _whal_retention_save(whal_mac_ctx* mac, uint32_t rf_select) {
  whal_retention_mac_rec* rec = rec_of(mac);
  A_ASSERT_LINE(rec->state == WHAL_RETENTION_STATE_SAVE, LINE_SAVE_STATE);
  wlan_log_write(DBG_MAC_SAVE, ctl(2), mac->mac_id, rf_select);
  const uint64_t t0 = cmnos_get_time_us64();
  whal_retention_table_save(rec->mac_table);
  whal_retention_table_save(inst_of(mac->mac_id ? WHAL_RETENTION_MASKED1 : WHAL_RETENTION_MASKED0));
  if (g_whal_retention.initialised) prepare_phy_clocks(mac, rec);
  if (whal_retention_table_inst* phy = rec->phy_clk_prepared == 1 ? rec->phy_table : rec->phy_pre)
    whal_retention_table_save(phy);
  for_rf_tables(rf_select, [](whal_retention_table_inst* t) {
    if (t) whal_retention_table_save(t);
  });
  wlan_log_write(DBG_MAC_SAVE_DONE, ctl(2), mac->mac_id, (uint32_t)(cmnos_get_time_us64() - t0));
}

void _whal_retention_restore(whal_mac_ctx* mac, uint32_t rf_select) {
  whal_retention_mac_rec* rec = rec_of(mac);
  A_ASSERT_LINE(rec->state == WHAL_RETENTION_STATE_RESTORE, LINE_RESTORE_STATE);
  wlan_log_write(DBG_MAC_RESTORE, ctl(2), mac->mac_id, rf_select);
  const uint64_t t0 = cmnos_get_time_us64();
  _whal_retention_table_restore(rec->mac_table, mac);
  _whal_retention_table_restore(inst_of(mac->mac_id ? WHAL_RETENTION_MASKED1 : WHAL_RETENTION_MASKED0), mac);
  if (whal_retention_table_inst* phy = rec->phy_clk_prepared == 1 ? rec->phy_table : rec->phy_pre)
    _whal_retention_table_restore(phy, mac);
  for_rf_tables(rf_select, [mac](whal_retention_table_inst* t) {
    if (t) _whal_retention_table_restore(t, mac);
  });
  wlan_log_write(DBG_MAC_RESTORE_DONE, ctl(2), mac->mac_id, (uint32_t)(cmnos_get_time_us64() - t0));
}
