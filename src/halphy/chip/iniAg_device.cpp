// Initial register value tables: choosing the chip's tables and writing what
// a channel needs.
//
// At a reset whose flags ask for it, the tables are chosen for the fitted RF
// chip (its family row) and its revision (exact, else the nearest lower
// listed revision). Each application then writes, per phy, the bulk
// baseband values, the band and bandwidth values and the half/quarter-rate
// units, and once the address lists merged with the board-selected value
// units; and per chain the common set, the band/bandwidth values and the
// frequency values with their front-end overrides. Caches of what was last
// applied keep a reset to the same channel from rewriting anything, and a
// change within the band and bandwidth to the frequency units.
#include "halphy/chip/iniAg_device.h"

#include <initializer_list>

#include "halphy/halphy_bdf.h"
#include "halphy/halphy_rfa.h"
#include "halphy/chip/kelvra_phy.h"
#include "halphy/halphy_regs.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/whal_reg.h"
#include "rfa/rfa_api.h"
#include "tovu.h"

WLAN_BSS halphy_ini_selection halphy_ini_sel;
WLAN_BSS halphy_ini_state halphy_ini;

namespace {

constexpr char kIniFile[] = "iniAg_device";

enum : uint32_t {
  INI_ENABLE_BIT_1 = 1u << 8,
  INI_ENABLE_BIT_2 = 1u << 9,
  INI_ENABLE_CLEAR = 0x3fu << 26,
  MODES_5G = 0xc751,
  MODES_160 = 0xc000,
  CHAN_FLAG_HALF = 1u << 0,
  CHAN_FLAG_QUARTER = 1u << 1,
  CHAN_FLAG_KEEP_CTRL = 1u << 2,   // extra groups written; two control registers left alone
  CHAN_FLAG_REQ = 1u << 9,
  CACHE_UNSET_BAND = 2,
  CACHE_UNSET_HQ = 3,
  CACHE_UNSET_FREQ = 0xffff,
  FAMILY_END = 0xffffffff,
};

uint32_t chip_id() { return halphy_rfa_config_device_GetChipId(); }
bool is_5g(uint32_t mode) { return mode < 32 && (MODES_5G >> mode & 1); }
uint32_t bw_class(const halphy_channel* c) {
  if (c->flags & CHAN_FLAG_HALF) return 6;
  if (c->flags & CHAN_FLAG_QUARTER) return 5;
  const uint32_t m = c->phy_mode;
  if (m >= 32) return 0;
  if (0x93fu >> m & 1) return 0;
  if (0x12c0u >> m & 1) return 1;
  if (0x2400u >> m & 1) return 2;
  if (MODES_160 >> m & 1) return 3;
  return 0;
}
// Bandwidth column: the class on 2 GHz, the class plus 2 on 5 GHz.
uint32_t bw_column(uint32_t band, uint32_t cls) { return band ? cls + 2 : cls; }
bool soc_family4_device_in(std::initializer_list<uint32_t> devices) {
  const uint32_t v = whal_reg_read_offset(SOC_HW_VERSION_REG);
  if (v >> 28 != 4) return false;
  for (uint32_t d : devices)
    if ((v >> 16 & 0xfff) == d) return true;
  return false;
}

// The half/quarter-rate skip tag: the variant that is not wanted.
int8_t hq_skip_tag(uint32_t hq) {
  return hq == 1 ? (int8_t)HALPHY_INI_TAG_QUARTER : hq == 2 ? (int8_t)HALPHY_INI_TAG_HALF : (int8_t)0;
}

const halphy_ini_unit* chain_list(uint32_t s, uint32_t a, uint32_t b, uint32_t c) {
  const halphy_ini_selection& q = halphy_ini_sel;
  if (s < 1 || s > HALPHY_INI_CHAIN_SELECTORS || !q.chain || c >= q.chains) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ini: no per-chain list for selector %u chain %u", s, c);
    return nullptr;
  }
  return q.chain[c + (q.rev_index + q.rev_count * (s - 1 + 6 * b + 12 * a)) * q.chains];
}
const halphy_ini_unit* value_list(uint32_t s, uint32_t a) {
  const halphy_ini_selection& q = halphy_ini_sel;
  if ((s != 7 && s != 8) || !q.value) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ini: no value list for selector %u", s);
    return nullptr;
  }
  return q.value[q.rev_index + q.rev_count * (s - 7 + 2 * a)];
}
const halphy_ini_unit* phy_group(uint32_t g, uint32_t phy) {
  if (chip_id() == RFA_CHIP_4019) return halphy_ini_phy_groups_4019[g];
  return halphy_ini_phy_groups[g][phy];
}

// Writes a group's address lists merged with a value list, pair by pair.
void write_merged(const halphy_ini_unit* group, const halphy_ini_unit* vals, uint32_t col, int8_t skip) {
  if (!group || !vals) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ini: merge without a list (%u %u)", group != nullptr, vals != nullptr);
    return;
  }
  uint32_t pairs = 0;
  for (;; ++group, ++vals, ++pairs) {
    if (!group->addrs && !vals->addrs) break;
    if (!group->values && !vals->values) break;
    halphy_ini_unit copy[2] = {*vals, {}};
    if (!group->addr_list && group->values && vals->addrs && !vals->values) {
      copy[0].values = group->values;
    } else if (group->addrs && !group->values && vals->values && !vals->addrs) {
      copy[0].addrs = group->addrs;
      copy[0].addr_list = group->addr_list;
    } else {
      WLAN_MSG(MSG_LEGACY_ERROR, "ini: merge mismatch at pair %u", pairs);
    }
    if (group->count == vals->count || copy[0].addr_list) {
      halphy_ini_WriteUnits(copy, col, skip);
    } else if (group->count > vals->count) {
      WLAN_MSG(MSG_LEGACY_ERROR, "ini: group unit of %u rows over %u values: skipped", group->count, vals->count);
    } else {
      WLAN_MSG(MSG_LEGACY_HIGH, "ini: group unit of %u rows of %u values", group->count, vals->count);
      copy[0].count = group->count;
      halphy_ini_WriteUnits(copy, col, skip);
    }
  }
  WLAN_MSG(MSG_LEGACY_LOW, "ini: %u merged pairs", pairs);
}

void reset_caches() {
  for (halphy_ini_phy_cache& p : halphy_ini.phy) {
    p.group0_written = 0;
    p.band = p.bw_col = CACHE_UNSET_BAND;
    p.hq = CACHE_UNSET_HQ;
    p.masks[0] = p.masks[1] = 0;
  }
}

// The revision index for `rev`: an exact match, else the largest listed
// revision not above the key (only the key's own low nibble competes when
// that nibble is above 9), else 0.
uint32_t choose_revision(uint32_t rev, const uint32_t* revs, uint32_t n) {
  const uint32_t key = (rev & 0x0e) > 9 ? (rev & 0xffff) : (rev >> 4 & 0xff);
  for (uint32_t i = 0; i < n; ++i)
    if (revs[i] == key) {
      WLAN_MSG(MSG_LEGACY_HIGH, "ini: revision 0x%x is index %u", key, i);
      return i;
    }
  int32_t best = -1;
  const uint32_t low = key & 0xf;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t cand = revs[i], k = key;
    if (low > 9) {
      if ((cand & 0xf) != low) continue;
      cand >>= 4;
      k >>= 4;
    }
    if (cand <= k && (best < 0 || cand > (low > 9 ? revs[best] >> 4 : revs[best]))) best = (int32_t)i;
  }
  if (best < 0) {
    WLAN_MSG(MSG_LEGACY_HIGH, "ini: no revision below key 0x%x: index 0", key);
    return 0;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "ini: key 0x%x takes 0x%x, index %u", key, revs[best], (uint32_t)best);
  return (uint32_t)best;
}

void select_tables() {
  uint32_t rev = halphy_rfa_config_device_GetChipRev(), rev_word = 0;
  halphy_rfa_efuse_device_DetectChipVariant(&rev_word);
  if (rev_word & 0xffff) rev = rev_word & 0xffff;
  const uint32_t id = chip_id();
  reset_caches();
  halphy_ini_ForgetApplied();
  const halphy_ini_family* f = nullptr;
  for (const halphy_ini_family& row : halphy_ini_family_table) {
    if (row.chip_id == FAMILY_END) break;
    if (row.chip_id == id) {
      f = &row;
      break;
    }
  }
  if (!f) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ini: RF chip 0x%x has no tables: the selection is kept", id);
    return;
  }
  halphy_ini_selection& q = halphy_ini_sel;
  const halphy_ini_sets& sets = halphy_ini_family_sets[f->family];
  q.common = sets.common;
  q.chain = sets.chain;
  q.value = sets.value;
  q.chains = f->chains;
  q.rev_count = f->rev_count;
  q.revs = f->revs;
  q.chip_id = id;
  q.rev = rev;
  WLAN_MSG(MSG_LEGACY_HIGH, "device index %d for Chip family 0x%x ID 0x%x\n", (uint32_t)(f - halphy_ini_family_table), id,
           rev & 0xffff);
  q.rev_index = choose_revision(rev, f->revs, f->rev_count);
}

void txfe_step(uint32_t selector, uint32_t a, uint32_t b, uint32_t c, uint32_t col, uint32_t table) {
  const uint32_t id = chip_id();
  if (id == RFA_CHIP_4019) return;
  if (selector == 2) {
    if (id == 0x4001 && (halphy_ini_sel.rev & 0xfff0) == 0x4320 && a == 0 && b == 1 && c < 2) {
      WLAN_MSG(MSG_LEGACY_HIGH, "RF_LOAD_TXFE_UMC_OVERRIDE chain %d freqIdx %d fcsTable %d", c, col, table);
      for (const halphy_ini_txfe_row& r : halphy_ini_txfe_umc[c][table & 1])
        if (col < HALPHY_INI_FREQ_COLUMNS) halphy_ini_RegWriteMasked(r.mask, 0, r.value[col], r.offset, wlan_hwio_base);
    }
    if (halphy_bdf_GetModalIniTableSel(b == 0)) halphy_ini_ApplyChipTxfe(col);
    if (b == 1 && a == 1 && c == 1 && halphy_phy_list.hw_mode == 1) {
      const uint32_t n = halphy_bdf_CallOp56(0);
      if (n) halphy_ini_ApplyTxfeOverride(n - 1, col, b);
    }
    return;
  }
  const uint32_t n = halphy_bdf_CallOp54(b == 0, b ? col - 2 : col);
  if (n) {
    WLAN_MSG(MSG_LEGACY_HIGH, "ini: override table %u on chain %u", n - 1, c);
    halphy_ini_ApplyOverrideTable(n - 1, c);
  }
}

void per_chain_step(uint32_t b, uint32_t cls, uint16_t f1, uint16_t f2, uint32_t hq, uint32_t table) {
  const uint32_t idx[2] = {halphy_rfa_config_Op4(f1), f1 == f2 ? halphy_rfa_config_Op4(f1) : halphy_rfa_config_Op4(f2)};
  const uint32_t k = bw_column(b, cls);
  const uint32_t m = halphy_bdf_GetModalCfgMode(b == 0);
  if (!halphy_ini.common_written && halphy_ini_sel.common) {
    halphy_ini_WriteUnits(halphy_ini_sel.common[halphy_ini_sel.rev_index], 0, 0);
    halphy_ini.common_written = 1;
  }
  for (uint32_t c = 0; c < HALPHY_INI_CHAINS; ++c) {
    if (!(halphy_ini.applied_chains >> c & 1)) continue;
    halphy_ini_chain_cache& s = halphy_ini.chain[c];
    const uint32_t a = c == 0 ? (m != 0 && m != 2) : (m != 0 && m != 3);
    const uint16_t f = c == 0 ? f1 : f2;
    const uint32_t fi = idx[c ? 1 : 0];
    if (hq == 0) {
      const bool base_changed = !s.valid || s.band != b || s.hq != hq || s.bw_col != k;
      if (base_changed) {
        halphy_ini_WriteUnits(chain_list(1, a, b, c), k, 0);
        txfe_step(1, a, b, c, k, table);
      }
      if (base_changed || s.alt != a || s.freq != f || s.freq_idx != fi || s.hw_mode != halphy_phy_list.hw_mode ||
          s.table_freq[table & 1] != f) {
        halphy_ini_WriteUnits(chain_list(2, a, b, c), fi, table ? (int8_t)HALPHY_INI_TAG_TABLE0 : (int8_t)HALPHY_INI_TAG_TABLE1);
        txfe_step(2, a, b, c, fi, table);
      }
    } else {
      halphy_ini_WriteUnits(chain_list(3, a, b, c), 0, 0);
    }
    s.valid = 1;
    s.band = (uint8_t)b;
    s.alt = (uint8_t)a;
    s.bw_col = (uint8_t)k;
    s.hq = (uint8_t)hq;
    s.freq = f;
    s.freq_idx = fi;
    s.hw_mode = halphy_phy_list.hw_mode;
    s.table_freq[table & 1] = f;
  }
}

void per_phy_step(uint32_t phy, uint32_t b, uint32_t cls, uint32_t hq) {
  halphy_ini_phy_cache& p = halphy_ini.phy[phy & 1];
  const uint32_t k = bw_column(b, cls);
  const bool first = !p.group0_written;
  const bool hq_changed = p.hq != hq, band_changed = p.band != b;
  if (first || hq_changed) halphy_ini_WriteUnits(phy_group(0, phy), 0, 0);
  if (band_changed || hq_changed) halphy_ini_WriteUnits(phy_group(1, phy), b, 0);
  if (band_changed || hq_changed || p.bw_col != k) halphy_ini_WriteUnits(phy_group(2, phy), k, 0);
  if (hq) {
    halphy_ini_WriteUnits(phy_group(3, phy), 0, hq_skip_tag(hq));
    halphy_ini_WriteUnits(phy_group(4, phy), 0, hq_skip_tag(hq));
  }
  if (first) {
    const uint32_t sel = halphy_bdf_GetModalIniTableSel(0);
    const uint32_t s = sel == 1 ? 5 : sel == 2 ? 6 : 4;
    for (uint32_t band = 0; band < 2; ++band) {
      const uint32_t m = halphy_bdf_GetModalCfgMode(band == 0);
      write_merged(phy_group(5, phy), chain_list(s, m != 0 && m != 2, band, 0), 0,
                   band ? (int8_t)HALPHY_INI_TAG_2G : (int8_t)HALPHY_INI_TAG_5G);
      write_merged(phy_group(6, phy), value_list(7, halphy_bdf_GetModalCfgMode2(band == 0) == 1), 0,
                   band ? (int8_t)HALPHY_INI_TAG_2G : (int8_t)HALPHY_INI_TAG_5G);
    }
  }
  if (band_changed || hq_changed)
    write_merged(phy_group(7, phy), value_list(8, halphy_bdf_GetModalCfgMode2(b == 0) == 1), b,
                 first ? (int8_t)HALPHY_INI_TAG_2G : hq_skip_tag(hq));
  if (phy < HALPHY_MAX_PHYS) {
    p.band = (uint8_t)b;
    p.bw_col = (uint8_t)k;
    p.hq = (uint8_t)hq;
    p.group0_written = 1;
  }
}

}  // namespace

// ---- the unit writer --------------------------------------------------------------------------

// The posted-write delay of this file, like its writes' settle wait: none
// while the platform's no-wait flag is set.
void halphy_ini_Delay1us(void) {
  if (!whal_reg_nowait) tovu_busywait(WHAL_REG_SETTLE_US);
}

void halphy_ini_RegWriteMasked(uint32_t mask, uint32_t old, uint32_t value, uint32_t offset, uintptr_t base) {
  (void)old;
  const uintptr_t addr = base + offset;
  if (mask == 0xffffffffu) {
    halphy_device_RegWrite(addr, value);
    return;
  }
  const uint32_t r = whal_reg_access_allowed() ? whal_reg_read((uint32_t)addr) : (uint32_t)HALPHY_INI_READ_BLOCKED;
  halphy_device_RegWrite(addr, (r & ~mask) | (value & mask));
}

void halphy_ini_WriteUnits(const halphy_ini_unit* units, uint32_t col, int8_t skip_tag) {
  if (!units) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ini: no unit list");
    return;
  }
  for (const halphy_ini_unit* u = units; u->addrs || u->values; ++u) {
    if (skip_tag && u->tag && u->tag == skip_tag) {
      WLAN_MSG(MSG_LEGACY_LOW, "ini: unit tagged %d skipped", u->tag);
      continue;
    }
    const uint32_t c = u->masked ? col + 1 : col;
    if (u->values) {
      if (!u->addrs) continue;
      const uint32_t vc = c < u->columns ? c : u->masked;
      for (uint32_t k = 0; k < u->count; ++k) whal_wr(u->addrs[k], u->values[k * u->columns + vc]);
      continue;
    }
    const uint32_t v = c + 1 < u->columns ? c + 1 : u->masked ? 2u : 1u;
    // The unit's shape in locals: the writes are calls, after which the
    // compiler would load it again for every row.
    const uint32_t* row = u->addrs;
    const uint32_t columns = u->columns, count = u->count;
    if (!u->masked) {
      for (uint32_t k = 0; k < count; ++k, row += columns) whal_wr(row[0], row[v]);
      continue;
    }
    for (uint32_t k = 0; k < count; ++k, row += columns) {
      halphy_ini_RegWriteMasked(row[1], 0, row[v], row[0], wlan_hwio_base);
      halphy_ini_Delay1us();
    }
  }
}

void halphy_ini_ForgetApplied(void) {
  for (halphy_ini_chain_cache& c : halphy_ini.chain) {
    c = {};
    c.band = CACHE_UNSET_BAND;
    c.freq = CACHE_UNSET_FREQ;
    c.table_freq[0] = c.table_freq[1] = CACHE_UNSET_FREQ;
  }
  halphy_ini.common_written = 0;
}

void halphy_ini_ApplyOverrideTable(uint32_t index, uint32_t chain) {
  if (index >= HALPHY_INI_OVERRIDE_TABLES || chain > 1) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ini: no override table %u for chain %u", index, chain);
    return;
  }
  for (const halphy_ini_mrow& r : halphy_ini_override_tables[index][chain])
    halphy_ini_RegWriteMasked(r.mask, 0, r.value, r.offset, wlan_hwio_base);
}

void halphy_ini_ApplyTxfeOverride(uint32_t chain, uint32_t freq_idx, uint32_t band) {
  WLAN_MSG(MSG_LEGACY_HIGH, "ini: front-end override chain %u freqIdx %u band %u", chain, freq_idx, band);
  if (chain > 1 || freq_idx >= HALPHY_INI_FREQ_COLUMNS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ini: front-end override refused: chain %u freqIdx %u", chain, freq_idx);
    return;
  }
  for (const halphy_ini_txfe_row& r : halphy_ini_txfe_override[chain][band ? 1 : 0])
    halphy_ini_RegWriteMasked(r.mask, 0, r.value[freq_idx], r.offset, wlan_hwio_base);
}

void halphy_ini_ApplyChipTxfe(uint32_t col) {
  const uint32_t id = chip_id();
  const halphy_ini_unit* set = id == 0x4001 ? halphy_ini_chip_txfe[(halphy_ini_sel.rev & 0xfff0) == 0x4320 ? 0 : 1]
                               : id == RFA_CHIP_4002 ? halphy_ini_chip_txfe[2]
                               : id == RFA_CHIP_4007 ? halphy_ini_chip_txfe[3]
                                                     : nullptr;
  if (!set) {
    WLAN_MSG(MSG_LEGACY_ERROR, "data_unit returning NULL pointer");
    return;
  }
  halphy_ini_WriteUnits(set, col, 0);
}

// ---- the channel application and the reset step -----------------------------------------------

void halphy_ini_ApplyChannel(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t phy_chains,
                             uint32_t chain_chains) {
  if (phy->phy_id >= HALPHY_MAX_PHYS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "ini: no tables for phy %u", phy->phy_id);
    return;
  }
  const uint32_t b = is_5g(chan->phy_mode) ? 1 : 0, cls = bw_class(chan);
  uint16_t f1 = chan->band_center_freq1, f2 = f1;
  bool contiguous160 = false;
  if (chan->phy_mode == 14 || chan->phy_mode == 15) {
    f2 = chan->band_center_freq2;
    contiguous160 = (f1 > f2 ? f1 - f2 : f2 - f1) == 80;
  }
  const uint32_t hq = chan->flags & CHAN_FLAG_HALF ? 1 : chan->flags & CHAN_FLAG_QUARTER ? 2 : 0;
  const uint32_t id = phy->phy_id;
  if (chain_chains) {
    halphy_ini.applied_chains = chain_chains;
    per_chain_step(b, cls, f1, f2, hq, halphy_phy_state[id & 1].fcs_table);
  }
  if (phy_chains) {
    if (id < HALPHY_MAX_PHYS) halphy_ini.phy[id].masks[0] = halphy_ini.phy[id].masks[1] = phy_chains;
    per_phy_step(id, b, cls, hq);
  }
  if ((chan->flags & CHAN_FLAG_REQ) && halphy_bdf_GetModalCfgMode2(1) == 0) {
    if (b) {
      WLAN_MSG(MSG_LEGACY_HIGH, "ini: no 2 GHz alternate table on a 5 GHz mode");
    } else if (id < HALPHY_MAX_PHYS) {
      for (const halphy_ini_pair& r : halphy_ini_alt_2g[id]) whal_wr(r.offset, r.value);
    }
  }
  if ((chan->flags & CHAN_FLAG_KEEP_CTRL) && id < HALPHY_MAX_PHYS) {
    const int8_t skip = contiguous160 ? (int8_t)0 : (int8_t)HALPHY_INI_TAG_160;
    halphy_ini_WriteUnits(halphy_ini_extra_groups[0][id], 0, skip);
    halphy_ini_WriteUnits(halphy_ini_extra_groups[1][id], b, skip);
    halphy_ini_WriteUnits(halphy_ini_extra_groups[2][id], bw_column(b, cls), skip);
  }
  halphy_reset_device_ConfigCoexAgcGainTables(phy, halphy_phy_state[id & 1].btcoex_intf_level);
  halphy_reset_device_ProgRxCtrlBit(phy);
  halphy_reset_device_ProgSocRxCfg(phy);
  if (chip_id() == RFA_CHIP_4019) halphy_reset_device_ProgChannel4019(chan);
}

void halphy_reset_ProgIniTables(halphy_phy_handle* phy, const halphy_channel* chan, uint32_t reset_flags) {
  if (phy->phy_id > 1) {
    cmnos_assert(kIniFile, "halphy_reset_ProgIniTables", __LINE__);
    return;
  }
  const uint32_t en = phy->phy_id ? PMM_CFG_MAC1 : PMM_CFG_MAC0;
  whal_wr_keep(en, ~(INI_ENABLE_CLEAR | INI_ENABLE_BIT_1), INI_ENABLE_BIT_1);
  whal_wr_keep(en, ~(INI_ENABLE_CLEAR | INI_ENABLE_BIT_2), INI_ENABLE_BIT_2);
  if (reset_flags & 0xffff) select_tables();
  const uint32_t cap = halphy_reset_GetTxChainMaskCap(phy);
  halphy_lock_phy(phy->phy_id);
  halphy_ini_ApplyChannel(phy, chan, cap, cap);
  halphy_unlock_phy(phy->phy_id);
  const uint32_t b = phy->phy_regs;
  if (!(chan->flags & CHAN_FLAG_KEEP_CTRL)) {
    whal_wr_keep(b + RET_REQ_REG, 0x7ffffff6, 0);
    whal_wr_keep(b + RET_REQ_REG2, 0x31ff3f, 0xff800000);
  }
  halphy_lock_phy(phy->phy_id);
  if (!soc_family4_device_in({0, 1})) {
    whal_wr_keep(b + PHY_CHAN_FIX_A, 0xbc000f, PHY_CHAN_FIX_A_BIT22.mask());
    whal_wr(b + PHY_CHAN_FIX_B, 8);
    whal_wr_keep(b + PHY_CHAN_FIX_C, 0x3ff, 0x1800);
    whal_wr_keep(b + PHY_CHAN_FIX_D, 0xfff, 0x72000);
  }
  halphy_unlock_phy(phy->phy_id);
}
