// Register retention lists (RRI): loading, software trigger, enables,
// patches and dumps (see whal_mac_rri.h).
//
// Flow around a MAC sleep: the sleep recipe refreshes the enables, picks
// the RF sub-tables (select), loads the save list (kind 1) into RRI memory
// and runs it by software, so that the save area holds the registers; it
// then loads the restore list and the kind-4 list (mask 6) for the power
// manager, which runs the kind-4 list as the MAC goes down and the restore
// list as it comes back. A load copies the sub-tables that the entry's class
// selects, one after the other, and ends the list with the end word; RRI
// memory writes follow the guarded write idiom, so a load made while access
// is refused leaves RRI memory as it was.
#include "whal/whal_mac_rri.h"

#include "halphy/halphy_api.h"
#include "halphy/halphy_regs.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "rfa/rfa_api.h"
#include "tovu.h"
#include "whal/whal_main.h"
#include "os/whal_reg.h"
#include "whal/whal_wmac_recipes.h"

// Builds lists of register words in RRI memory from a table of sub-tables and starts the engine on
// them. Attach counts the words and derives the enables and flags, which decide whether a
// requested list is loaded. Loading packs the lists one behind the other and records their byte
// offsets in list_start, where the software trigger and the start getters find them. Both MACs
// point at the same function table, so a patch or a sub-table switch made for one is seen by the
// other. Patches change that table and not RRI memory, so they take effect at the next load.
CMNOS_ASSERT_FILE("whal_mac_rri");

WLAN_BSS whal_mac_rri_ctxt g_whal_mac_rri_ctxt[WHAL_RRI_MACS];
// One buffer serves both MACs, so a later dump replaces an earlier one.
WLAN_BSS uint32_t whal_mac_rri_dump_buf[WHAL_RRI_MEM_WORDS];

namespace {

enum : uint32_t {
  // Numbers the asserts report to tell the causes apart. LINE_TOO_LONG is shared by the three
  // length checks of the loading code.
  LINE_NULL_MAC = 128,
  LINE_BAD_MAC = 130,
  LINE_BAD_KIND = 404,
  LINE_TOO_LONG = 521,
  LINE_SW_FAILED = 807,
  DBG_MODULE = 19,
  DBG_LEVEL = 5,
  DBG_SW_FAIL_REGS = 42592,
  DBG_SW_FAIL = 42608,
  DBG_SW_DONE = 42616,
  DBG_SW_TRIGGER = 42624,
  DBG_WO_PATCH = 42632,
  DBG_LOAD_REQ = 42656,
  DBG_LOAD_SUBTABLE = 42664,
  // The _KEEP masks are ANDed with the value read before new bits are ORed in, so whatever lies
  // outside a mask is written as 0.
  LOAD_CTRL_KEEP = 0xfc00,
  LOAD_CTRL_WRITING = 0x3ff,
  CLK_CTRL_KEEP = 0x7dff,
  CLK_CTRL_BIT9 = 0x200,
  CTRL_PREP_A = 0x300,
  CTRL_PREP_B = 0xff,
  CTRL_DONE = 0x400,
  MODE_KEEP = 0xfb,
  MODE_SOFTWARE = 0x4,
  STATUS_BYTE = 0xff,
  POLL_READS = 1001,
  POLL_US = 100,
  LOAD_PAUSE_US = 100,
  LOAD_PAUSE_EVERY = 512,
  PMM_CFG_LOADED_KEEP = 0x3ff,
  PMM_CFG_LOADED = 0x7800,
  PMM_CFG_SAVE_KEEP = 0x3ffffdf,
  PMM_CFG_SAVE_SHIFT = 5,
  RF_CHIP_4002 = 0x4002,
  RF_CHIP_4007 = 0x4007,
  POWER_CTRL_CLEAR = 2,   // whal_wmac_set_power_ctrl: bit 1 cleared
  HDR_MIN_WORDS = 2,
  // Positions in the function table. Moving a row there without changing these would patch or
  // count the wrong sub-tables.
  ENTRY_SIZES = 0,
  ENTRY_RESTORE_VALUES = 11,
  ENTRY_WO_RESTORE = 7,
  ENTRY_WO_RESTORE_B = 8,
  ENTRY_BAND_KIND4 = 14,
  ENTRY_BAND_RESTORE = 15,
};
inline uint32_t ctl(uint32_t nargs) { return wlan_log_ctl(DBG_MODULE, DBG_LEVEL, nargs); }
inline uint32_t mreg(const whal_mac_ctx* mac, uint32_t off) { return wlan_hwio_base + mac->mac_regs + off; }
inline uint32_t win(uint32_t off) { return wlan_hwio_base + off; }
inline uint32_t pmm_cfg(const whal_mac_ctx* mac) {
  return win(WHAL_PMM_CONFIG[mac->mac_id ? 1 : 0]);
}

// List-start index and flag bit of a loadable kind (1, 2, 4).
inline uint32_t kind_index(uint32_t kind) { return kind == WHAL_RRI_KIND_4 ? 2 : kind - 1; }

// Pulses bit 9 of the engine's clock control.
void clk_ctrl_pulse(whal_mac_ctx* mac) {
  const uint32_t r = mreg(mac, WHAL_RRI_CLK_CTRL);
  // The keep mask itself lacks bit 9, which is why the second write ends the pulse.
  whal_wr(r, (whal_rd(r) & CLK_CTRL_KEEP) | CLK_CTRL_BIT9);
  whal_wr(r, whal_rd(r) & CLK_CTRL_KEEP);
}

// Sub-table mask of an entry by its class; a class-6 entry switches entries
// 14 and 15 to the lists of the band result.
uint32_t class_mask(whal_mac_ctx* mac, whal_mac_rri_ctxt* c, const whal_rri_func_entry* e) {
  // Bit n of the result selects sub-table n. With select 2 and hardware mode 1, class 3 gives mask
  // 2 (sub-table 1) and class 4 gives 0; in a mode other than 1 or 2, class 3 gives 0 and class 4
  // gives sub-table 0.
  const uint32_t hw = halphy_phy_list.hw_mode;
  const bool dbs = hw == 1 || hw == 2;
  switch (e->cls) {
    case 0:
    case 1:
    case 2:
      return 1u << mac->mac_id;
    case 3:
      return c->select && dbs ? c->select : 0;
    case 4:
      return c->select && !dbs ? 1 : 0;
    case 5:
      return c->select;
    case 6: {
      // The band result picks the row: band 1 uses row 0 and band 2 row 1. Any other result loads
      // nothing for this entry and leaves entries 14 and 15 with the lists they had.
      const uint32_t band = whal_wmac_rfa_rri_config(mac);
      if (band != 1 && band != 2) return 0;
      c->func_table[ENTRY_BAND_KIND4].subtables = whal_mac_rri_band_lists[band - 1][0];
      c->func_table[ENTRY_BAND_RESTORE].subtables = whal_mac_rri_band_lists[band - 1][1];
      return 1;
    }
    default:
      return 0;
  }
}

// Words of every sub-table of entry `e` that a list takes (at least 2
// words), or only of the MAC's own sub-table.
uint32_t entry_words(const whal_rri_func_entry* table, uint32_t e, int own) {
  const whal_rri_func_entry* f = &table[e];
  uint32_t sum = 0;
  for (uint32_t n = 0; n < f->num_subtables; ++n) {
    // A negative `own` counts every sub-table, whatever the entry's class would select at load
    // time.
    if (own >= 0 && n != (uint32_t)own) continue;
    // Sub-tables shorter than two words count as nothing, matching the load, which skips them.
    const uint32_t w = whal_rri_subtable_words(&f->subtables[n]);
    if (w >= HDR_MIN_WORDS) sum += w;
  }
  return sum;
}

// The word after every word that `match` accepts becomes `value_of(word)`;
// every position is looked at, after the previous one was written.
template <typename M>
void patch_scan(whal_rri_subtable* s, M match) {
  const uint32_t n = whal_rri_subtable_words(s);
  // The last word is never tested, as no word follows it. Writing the bound as `i + 1 < n` also
  // covers an empty sub-table, where `n - 1` would wrap around.
  for (uint32_t i = 0; i + 1 < n; ++i) {
    uint32_t v;
    if (match(s->words[i], &v)) s->words[i + 1] = v;
  }
}

}  // namespace

whal_mac_rri_ctxt* get_mac_rri_ctxt(whal_mac_ctx* mac) {
  // The other functions go through here before they use mac_id as an index or shift, so a null MAC
  // or an id above 1 stops at this point.
  A_ASSERT_LINE(mac != nullptr, LINE_NULL_MAC);
  A_ASSERT_LINE(mac->mac_id <= 1, LINE_BAD_MAC);
  return &g_whal_mac_rri_ctxt[mac->mac_id];
}

void whal_mac_rri_pdev_attach(whal_mac_ctx* mac) {
  whal_mac_rri_ctxt* c = get_mac_rri_ctxt(mac);
  whal_rri_func_entry* t = whal_mac_rri_func_table;
  // The replacement sub-tables must be in place before the words are counted below.
  if (halphy_rfa_config_device_GetChipId() == RF_CHIP_4007) {
    for (const whal_rri_alt_entry& a : whal_mac_rri_alt_4007) {
      t[a.entry].subtables = a.subtables;
      t[a.entry].num_subtables = a.num_subtables;
    }
  }
  c->func_table = t;
  const whal_rri_func_entry* e0 = &t[ENTRY_SIZES];
  // Without a sub-table of at least three words for this MAC there is nowhere to put the counts.
  // The function table is set by then, but the enables, flags and cfg keep their earlier values.
  if (mac->mac_id >= e0->num_subtables || whal_rri_subtable_words(&e0->subtables[mac->mac_id]) < 3) return;
  const int own = (int)mac->mac_id;
  uint32_t* w = e0->subtables[mac->mac_id].words;
  // The three counts, for the save, restore and kind-4 lists, are stored in entry 0's own
  // sub-table. Each starts at 2, so its flag below is set even when no entry contributes, unless
  // the low 16 bits come out as 0.
  w[0] = 2 + entry_words(t, 1, own) + entry_words(t, 2, own) + entry_words(t, 3, -1) + entry_words(t, 4, -1) +
         entry_words(t, 5, -1);
  w[1] = 2 + entry_words(t, 11, own) + entry_words(t, 6, own) + entry_words(t, 10, own) + entry_words(t, 7, -1) +
         entry_words(t, 8, -1) + entry_words(t, 9, -1);
  w[2] = 2 + entry_words(t, 13, own) + entry_words(t, 16, -1) + entry_words(t, 17, -1);
  // Restore count in the upper half, save count in the lower: w[0] = 0x120 and w[1] = 0x80 give
  // 0x00800120.
  c->enables = (w[1] & 0xffff) << 16 | (w[0] & 0xffff);
  uint32_t flags = c->flags & ~(uint32_t)(WHAL_RRI_FLAG_SAVE | WHAL_RRI_FLAG_RESTORE | WHAL_RRI_FLAG_KIND4);
  if (w[0] & 0xffff) flags |= WHAL_RRI_FLAG_SAVE;
  if (w[1] & 0xffff) flags |= WHAL_RRI_FLAG_RESTORE;
  if (w[2] & 0xffff) flags |= WHAL_RRI_FLAG_KIND4;
  c->flags = flags;
  // The low 16 bits of the kind-4 count, low byte first: 0x0134 is stored as 0x34, 0x01.
  c->cfg[0] = (uint8_t)w[2];
  c->cfg[1] = (uint8_t)(w[2] >> 8);
}

uint32_t whal_mac_rri_load_func_table(whal_mac_ctx* mac, uint32_t kind, uint32_t start_word) {
  A_ASSERT_LINE(kind == WHAL_RRI_KIND_SAVE || kind == WHAL_RRI_KIND_RESTORE || kind == WHAL_RRI_KIND_4, LINE_BAD_KIND);
  whal_mac_rri_ctxt* c = get_mac_rri_ctxt(mac);
  // Kept in bytes, while the loading code counts in words: start word 256 is recorded as 1024.
  c->list_start[kind_index(kind)] = start_word * 4;
  const uint32_t load_ctrl = mreg(mac, WHAL_RRI_LOAD_CTRL);
  // The low ten bits are held at 1 while RRI memory is written and are cleared again after the end
  // word.
  whal_wr(load_ctrl, (whal_rd(load_ctrl) & LOAD_CTRL_KEEP) | LOAD_CTRL_WRITING);
  uint32_t off = start_word;
  for (uint32_t e = 0; e < WHAL_RRI_FUNC_ENTRIES; ++e) {
    const whal_rri_func_entry* f = &c->func_table[e];
    if (f->kind != kind) continue;
    // This has to run before the sub-tables are read, because a class-6 entry may replace the
    // lists of entries 14 and 15.
    const uint32_t mask = class_mask(mac, c, f);
    for (uint32_t n = 0; n < WHAL_RRI_MAX_SUBTABLES && n < f->num_subtables; ++n) {
      // Mask bits at or above num_subtables are never reached, so they are ignored.
      if (!(mask & (1u << n))) continue;
      const whal_rri_subtable* s = &f->subtables[n];
      const uint32_t words = whal_rri_subtable_words(s);
      if (words < HDR_MIN_WORDS) continue;
      // The constant lists are sized to fit; the list and its end word stay in RRI memory.
      A_ASSERT_LINE(off + words < WHAL_RRI_MEM_WORDS, LINE_TOO_LONG);
      wlan_log_write(DBG_LOAD_SUBTABLE, ctl(4), e, n, off, words);
      WLAN_MSG(MSG_LEGACY_MED, "rri load: entry %u sub-table %u at word %u", e, n, off);
      for (uint32_t i = 0; i < words; ++i, ++off) {
        const uint32_t at = mreg(mac, WHAL_RRI_MEM + 4 * off);
        whal_wr(at, s->words[i]);
        // Counted by position in RRI memory, not from the start of the list: the first pause
        // follows word 511. Reading the word back after the pause makes sure the writes have
        // arrived before more are sent.
        if ((off + 1) % LOAD_PAUSE_EVERY == 0) {
          tovu_busywait(LOAD_PAUSE_US);
          (void)whal_rd(at);
        }
      }
    }
  }
  // The end word needs a place of its own. If nothing was selected, it lands at start_word and is
  // the whole list.
  A_ASSERT_LINE(off < WHAL_RRI_MEM_WORDS, LINE_TOO_LONG);
  whal_wr(mreg(mac, WHAL_RRI_MEM + 4 * off), WHAL_RRI_END_WORD);
  whal_wr(load_ctrl, whal_rd(load_ctrl) & LOAD_CTRL_KEEP);
  // The first free word, which the caller passes as the start of the next list.
  return off + 1;
}

void whal_mac_rri_load_tables(whal_mac_ctx* mac, uint32_t kinds) {
  whal_mac_rri_ctxt* c = get_mac_rri_ctxt(mac);
  // A save or restore list left out of this load must not keep the offset of an earlier one.
  c->list_start[0] = c->list_start[1] = 0;
  wlan_log_write(DBG_LOAD_REQ, ctl(3), mac->mac_id, kinds, c->flags);
  // Each call starts at the same word again and overwrites the lists of the previous call, so a
  // save list must have been run before the restore and kind-4 lists are loaded.
  uint32_t next = WHAL_RRI_LIST_START_WORD;
  // A list needs both the caller's request and its flag. With mask 6 the save list is skipped, the
  // restore list takes the first place and the kind-4 list follows right behind it.
  if ((kinds & WHAL_RRI_LOAD_SAVE) && (c->flags & WHAL_RRI_FLAG_SAVE))
    next = whal_mac_rri_load_func_table(mac, WHAL_RRI_KIND_SAVE, next);
  if ((kinds & WHAL_RRI_LOAD_RESTORE) && (c->flags & WHAL_RRI_FLAG_RESTORE))
    next = whal_mac_rri_load_func_table(mac, WHAL_RRI_KIND_RESTORE, next);
  if ((kinds & WHAL_RRI_LOAD_KIND4) && (c->flags & WHAL_RRI_FLAG_KIND4))
    next = whal_mac_rri_load_func_table(mac, WHAL_RRI_KIND_4, next);
  const uint32_t end_byte = next * 4;
  WLAN_MSG(MSG_LEGACY_MED, "rri: save area 0..%u, lists %u..%u", WHAL_RRI_SAVE_AREA_BYTES,
           WHAL_RRI_LIST_START_WORD * 4, end_byte);
  // `next` is one past the end word, so end_byte - 1 is the last byte in use.
  A_ASSERT_LINE(end_byte - 1 <= WHAL_RRI_MEM_LIMIT, LINE_TOO_LONG);
  const uint32_t cfg = pmm_cfg(mac);
  // Bits 0 to 9 are kept, bits 11 to 14 are set and the rest become 0.
  whal_wr(cfg, (whal_rd(cfg) & PMM_CFG_LOADED_KEEP) | PMM_CFG_LOADED);
}

// Runs a loaded save or restore list to its end and does not return if that fails. The list must
// come from the latest whal_mac_rri_load_tables call, since a list left out there has offset 0.
void whal_mac_sw_trigger_rri(whal_mac_ctx* mac, uint32_t kind) {
  whal_mac_rri_ctxt* c = get_mac_rri_ctxt(mac);
  wlan_log_write(DBG_SW_TRIGGER, ctl(2), mac->mac_id, kind);
  WLAN_MSG(MSG_LEGACY_HIGH, "whal_mac_sw_trigger_rri: mac %u kind %u", mac->mac_id, kind);
  clk_ctrl_pulse(mac);
  const uint32_t ctrl = mreg(mac, WHAL_RRI_CTRL);
  whal_wr(ctrl, whal_rd(ctrl) | CTRL_PREP_A);
  whal_wr(ctrl, whal_rd(ctrl) | CTRL_PREP_B);
  whal_wr(mreg(mac, WHAL_RRI_IRQ_MASK), 0xffffffff);
  const uint32_t mode = mreg(mac, WHAL_RRI_MODE);
  whal_wr(mode, (whal_rd(mode) & MODE_KEEP) | MODE_SOFTWARE);
  uint32_t start;
  if (kind == WHAL_RRI_KIND_SAVE && (c->flags & WHAL_RRI_FLAG_SAVE)) start = c->list_start[0];
  else if (kind == WHAL_RRI_KIND_RESTORE && (c->flags & WHAL_RRI_FLAG_RESTORE)) start = c->list_start[1];
  else return;
  whal_wr(mreg(mac, WHAL_RRI_START), start);
  const uint32_t go = mreg(mac, WHAL_RRI_GO);
  // The start address must be written before this pulse of bit 0, which sets the engine going.
  whal_wr(go, whal_rd(go) | 1);
  whal_wr(go, whal_rd(go) & ~1u);

  const uint32_t status_reg = mreg(mac, WHAL_RRI_STATUS);
  uint32_t status = WHAL_RRI_STATUS_BUSY;
  bool done = false;
  // With access refused the status cannot be polled. `status` stays busy and `done` false, so the
  // call ends in the failure path.
  if (!whal_reg_access_allowed()) {
    tovu_busywait(POLL_US);
  } else {
    // At most 1001 reads, 100 microseconds apart, so roughly 100 ms. A status that is neither busy
    // nor done ends the wait early and counts as a failure.
    for (uint32_t i = 0; i < POLL_READS; ++i) {
      status = whal_rd(status_reg) & STATUS_BYTE;
      tovu_busywait(POLL_US);
      if (status == WHAL_RRI_STATUS_DONE) done = true;
      if (status != WHAL_RRI_STATUS_BUSY) break;
    }
  }
  if (done) {
    whal_wr(status_reg, (whal_rd(status_reg) & MODE_KEEP) | WHAL_RRI_STATUS_DONE);
    whal_wr(ctrl, whal_rd(ctrl) | CTRL_DONE);
    tovu_busywait(POLL_US);
    clk_ctrl_pulse(mac);
    wlan_log_write(DBG_SW_DONE, ctl(2), mac->mac_id, kind);
    return;
  }
  wlan_log_write(DBG_SW_FAIL, ctl(1), mac->mac_id);
  wlan_log_write(DBG_SW_FAIL_REGS, ctl(5), whal_rd(mreg(mac, WHAL_TXPCU_BUF_CTRL)) & 3, status,
                 whal_rd(mreg(mac, WHAL_RRI_ERR0)), whal_rd(mreg(mac, WHAL_RRI_ERR2)) & 1, whal_rd(mreg(mac, WHAL_RRI_ERR1)));
  WLAN_MSG(MSG_LEGACY_ERROR, "whal_mac_sw_trigger_rri: mac %u kind %u failed, status %u", mac->mac_id, kind, status);
  const uint32_t chip = halphy_rfa_config_device_GetChipId();
  WLAN_MSG(MSG_LEGACY_ERROR, "rri: rf 0x%x 0x%x 0x%x", whal_rd(win(RF_BUS_CH0 + RF_BUS_ERROR_STATUS)) & 0x7fffffff,
           whal_rd(win(RF_BUS_CH0 + RF_BUS_STATUS)) & 0x3ff, whal_rd(win(RF_BUS_CH0 + RF_BUS_ARB)) & 0x1ff);
  // The second RF channel is read just for chips other than these two.
  if (chip != RF_CHIP_4002 && chip != RF_CHIP_4007)
    WLAN_MSG(MSG_LEGACY_ERROR, "rri: rf1 0x%x 0x%x 0x%x", whal_rd(win(RF_BUS_CH1 + RF_BUS_ERROR_STATUS)),
             whal_rd(win(RF_BUS_CH1 + RF_BUS_STATUS)), whal_rd(win(RF_BUS_CH1 + RF_BUS_ARB)));
  // The dump must come before the assert so that RRI memory is already copied to RAM when the
  // firmware stops.
  whal_mac_rri_dump(mac);
  A_ASSERT_LINE(false, LINE_SW_FAILED);
}

void whal_mac_rri_refresh_enables(whal_mac_ctx* mac) {
  whal_mac_rri_ctxt* c = get_mac_rri_ctxt(mac);
  // Both flags are derived afresh from the counts taken at attach, which undoes an earlier
  // whal_mac_rri_disable_save. The kind-4 flag is left as it is.
  uint32_t f = c->flags & ~(uint32_t)(WHAL_RRI_FLAG_SAVE | WHAL_RRI_FLAG_RESTORE);
  if (c->enables & 0xffff) f |= WHAL_RRI_FLAG_SAVE;
  if (c->enables >> 16) f |= WHAL_RRI_FLAG_RESTORE;
  c->flags = f;
  if (f & (WHAL_RRI_FLAG_SAVE | WHAL_RRI_FLAG_RESTORE)) whal_wr(mreg(mac, WHAL_TXPCU_BUF_CTRL), 1);
}

void whal_mac_rri_set_select(whal_mac_ctx* mac, uint8_t value) { get_mac_rri_ctxt(mac)->select = value; }

void whal_mac_rri_disable_save(whal_mac_ctx* mac) {
  whal_mac_rri_ctxt* c = get_mac_rri_ctxt(mac);
  // `enables` is not touched, so the save list is off only until the next refresh or attach.
  c->flags &= ~(uint32_t)WHAL_RRI_FLAG_SAVE;
  const uint32_t cfg = pmm_cfg(mac);
  // The flag was cleared just above, so the shifted term is 0 and bit 5 of the configuration ends
  // up 0.
  whal_wr(cfg, (whal_rd(cfg) & PMM_CFG_SAVE_KEEP) | (c->flags & WHAL_RRI_FLAG_SAVE) << PMM_CFG_SAVE_SHIFT);
}

uint32_t whal_mac_rri_get_restore_start(whal_mac_ctx* mac) {
  const whal_mac_rri_ctxt* c = get_mac_rri_ctxt(mac);
  // A byte offset in RRI memory. 0 means there is no restore list, either because its flag is
  // clear or because the latest load left it out.
  return (c->flags & WHAL_RRI_FLAG_RESTORE) ? c->list_start[1] : 0;
}

uint32_t whal_mac_rri_get_kind4_start(whal_mac_ctx* mac) {
  const whal_mac_rri_ctxt* c = get_mac_rri_ctxt(mac);
  return (c->flags & WHAL_RRI_FLAG_KIND4) ? c->list_start[2] : 0;
}

void whal_mac_rri_update_restore_value(whal_mac_ctx* mac, uint32_t reg, uint32_t value) {
  whal_mac_rri_ctxt* c = get_mac_rri_ctxt(mac);
  const uint32_t block = mac->mac_id ? WHAL_MAC1_BLOCK : WIN_MAC0_BLOCK;
  // `reg` may be an offset within the MAC's block or an address from the first MAC block upwards;
  // both are reduced to the address bits that list words carry.
  const uint32_t target = (reg >= WIN_MAC0_BLOCK ? reg : block + reg) & WHAL_RRI_ADDR_MASK;
  whal_rri_func_entry* f = &c->func_table[ENTRY_RESTORE_VALUES];
  // A MAC without a sub-table in this entry has nothing to patch, and the call returns silently.
  if (mac->mac_id >= f->num_subtables) return;
  patch_scan(&f->subtables[mac->mac_id], [&](uint32_t w, uint32_t* v) {
    *v = value;
    // Only the address bits are compared, so other bits in the list word do not prevent a match.
    return (w & WHAL_RRI_ADDR_MASK) == target;
  });
}

void whal_mac_rri_table_update_write_only_config(uint32_t value_a, uint32_t value_b, uint32_t value_c) {
  wlan_log_write(DBG_WO_PATCH, ctl(3), value_a, value_b, value_c);
  const auto match = [&](uint32_t w, uint32_t* v) {
    // Here the whole word must equal the register address, unlike the masked comparison in
    // whal_mac_rri_update_restore_value.
    if (w == RFA_LDO_OVR_CTRL_0) *v = value_a;
    else if (w == RFA_LDO_CONFIG_2) *v = value_b;
    else if (w == RFA_LDO_CONFIG_7) *v = value_c;
    else return false;
    return true;
  };
  whal_rri_func_entry* e7 = &whal_mac_rri_func_table[ENTRY_WO_RESTORE];
  whal_rri_func_entry* e8 = &whal_mac_rri_func_table[ENTRY_WO_RESTORE_B];
  // Looks at no more than the first two sub-tables of entry 7 and the first of entry 8, and skips
  // those that do not exist.
  for (uint32_t n = 0; n < 2 && n < e7->num_subtables; ++n) patch_scan(&e7->subtables[n], match);
  if (e8->num_subtables) patch_scan(&e8->subtables[0], match);
}

void whal_mac_rri_dump(whal_mac_ctx* mac) {
  whal_wmac_set_power_ctrl(mac, POWER_CTRL_CLEAR);
  WLAN_MSG(MSG_LEGACY_HIGH, "rri dump: mac %u words 0..%u engine state %u", mac->mac_id, WHAL_RRI_MEM_WORDS,
           whal_rd(mreg(mac, WHAL_TXPCU_BUF_CTRL)) & 3);
  // The guarded reads fill the buffer with 0xdeadbeef if access is refused, so such contents say
  // nothing about the lists.
  for (uint32_t i = 0; i < WHAL_RRI_MEM_WORDS; ++i) whal_mac_rri_dump_buf[i] = whal_rd(mreg(mac, WHAL_RRI_MEM + 4 * i));
}

void whal_mac_rri_debug_dump(whal_mac_ctx* mac) {
  whal_mac_rri_dump(mac);
  // The values read from these error registers are discarded; only RRI memory is kept in the
  // buffer.
  for (uint32_t r : WHAL_AXI_ERR_REGS) (void)whal_rd(win(r));
  for (uint32_t r : WHAL_AXI_ERR_EXTRA) (void)whal_rd(win(r));
}
