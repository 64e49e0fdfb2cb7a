// Writes of a peer's software keys through its address search entries, and
// the accessors of the peer's statistics block.
//
// A peer reaches its keys through its entries: the main one (type 0, flag
// 0) and the further ones its peer flags mark present (types 1 and 2 with
// flag 0: bits 10 and 11; type 3 flag 0: bit 12; unless the vdev has flag
// bit 14, type 0 flag 1: bit 13, types 1 and 2 flag 1: bits 14 and 15,
// type 3 flag 1: bit 16). An address slot or a filter bit is written into
// the key each entry points at, and published for the hardware.
//
// A missing entry is refused with a log: the writes run on the peer
// creation of a host command, whose entry may sit under the vdev's own
// address; the key of the main entry is then the peer's own key.
#include <stddef.h>
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_main.h"
#include "whal/whal_regs.h"
#include "os/whal_reg.h"
#include "os/cmnos_time.h"
#include "os/whal_reg_write.h"

CMNOS_ASSERT_FILE("wal_peer_hw_filter");

namespace {
struct further_entry {
  uint32_t flag_bit, type, flag;
  bool own_addr_vdev_skips;   // left out on a vdev with flag bit 14
};
constexpr further_entry kFurther[] = {
    {1u << 10, 1, 0, false}, {1u << 11, 2, 0, false}, {1u << 12, 3, 0, false}, {1u << 13, 0, 1, true},
    {1u << 14, 1, 1, true},  {1u << 15, 2, 1, true},  {1u << 16, 3, 1, true},
};
enum : uint32_t { WMM_HANDLE_HEADER = 32, WMM_AC_RECORD = 16, WMM_AC_FIRST = 2, WMM_AC_LAST = 3 };
// Offsets of the four statistics copies in the peer's block.
constexpr uint32_t kStatsCopyOffset[4] = {0, 96, 180, 276};
constexpr uint32_t kStatsCopyBytes[4] = {WAL_PEER_STATS_COPY_A, WAL_PEER_STATS_COPY_B, WAL_PEER_STATS_COPY_A,
                                         WAL_PEER_STATS_COPY_B};
// The rate statistics of the block: 10 entries of a byte and seven u32
// counters (32 bytes each) from byte 512.
constexpr uint32_t kRateStatsOffset = 512, kRateStatsEntries = 10, kRateStatsEntryBytes = 32, kRateCounters = 7;
enum : uint32_t { GROUP_KEY_FLAG = 1, PATTERN_CIPHER_BITS = 0xf, PATTERN_OPT14 = 1u << 4, PATTERN_OPT12 = 1u << 5 };

wal_ast_table* ast_of(const wal_peer* p) { return p && p->pdev ? static_cast<wal_ast_table*>(p->pdev->ast) : nullptr; }

// The key of the peer's entry (entry address, type, flag): the entry's, or
// for the main entry the key its index leads to (the peer's own key before
// it has one); null (logged) when there is none.
wal_sw_peer_key* entry_key(wal_peer* p, const uint8_t* entry_addr, uint32_t type, uint32_t flag) {
  wal_ast_table* t = ast_of(p);
  uint16_t index = WAL_AST_INDEX_NONE;
  void* k = t && entry_addr ? zn_wal_ast_search_sw_peer_key(t, entry_addr, type, flag, &index) : nullptr;
  if (!k && type == 0 && flag == 0)
    k = t && p->main_ast != WAL_AST_INDEX_NONE ? zn_wal_ast_get_sw_peer_key(t, p->main_ast) : p->key;
  if (!k)
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_peer: peer %u has no key for entry type %u flag %u", p->peer_id, type, flag);
  return static_cast<wal_sw_peer_key*>(k);
}

// Applies fn(type, flag) to the main entry and each further entry present.
template <typename Fn>
void for_each_entry(const wal_peer* p, Fn fn) {
  fn(0u, 0u);
  const bool own = p->vdev && (p->vdev->flags & WAL_VDEV_F_OWN_ADDR_A);
  for (const further_entry& e : kFurther)
    if ((p->peer_flags & e.flag_bit) && !(own && e.own_addr_vdev_skips)) fn(e.type, e.flag);
}
}  // namespace

void zn_wal_peer_set_addr(wal_peer* p, uint32_t slot, const uint8_t* addr, const uint8_t* entry_addr, uint32_t type,
                          uint32_t flag, uint32_t present) {
  if (!present || !p || !addr) return;
  if (wal_sw_peer_key* k = entry_key(p, entry_addr, type, flag)) zn_wal_sw_peer_key_set_addr(k, slot, addr);
}

void wal_peer_set_addr_all(wal_peer* p, uint32_t slot, const uint8_t* addr) {
  if (!p || !addr) return;
  uint8_t entry[6];
  wal_peer_get_mac_addr(p, entry);
  for_each_entry(p, [&](uint32_t type, uint32_t flag) { zn_wal_peer_set_addr(p, slot, addr, entry, type, flag, 1); });
}

void zn_wal_peer_set_keyid_hw_filter(wal_peer* p, uint32_t bit, uint32_t set, const uint8_t* entry_addr, uint32_t type,
                                     uint32_t flag, uint32_t present) {
  if (!present || !p) return;
  if (wal_sw_peer_key* k = entry_key(p, entry_addr, type, flag)) zn_wal_sw_peer_key_set_filter(k, bit, set);
}

void wal_peer_key_set_keyid(wal_peer* p, uint32_t id) {
  if (p && p->key) zn_wal_sw_peer_key_set_keyid(p->key, id);
}

// The filter bit of the TID's queue class, in every key the peer reaches:
// through its entries, or, before it has a main entry, its own keys. The
// bit number is the queue class (the pdev keeps one bit per class).
void zn_wal_peer_set_hw_filter(wal_peer_tid* tid, uint32_t set) {
  if (!tid) return;
  wal_peer* p = tid->peer;
  if (p && p->pdev && p->pdev->ps_hold_word == 1) return;   // the MAC is held by power save
  // Data-stall debug mode 1 holds the BSS peer's filter the debug command set.
  if (p && p->pdev && p->pdev->data_stall.mode == WAL_DATA_STALL_MODE_RX_FILTER) return;
  // TID flag bit 8 records the filter bit set for the TID (the scheduler's
  // command-done hook clears it through here).
  if (set) tid->flags |= WAL_TID_F_HW_FILTER;
  else tid->flags &= ~WAL_TID_F_HW_FILTER;
  if (!p || !p->pdev) return;
  const uint32_t bit = (wal_peer_tid_word(tid) >> 5) & 0xf;
  if (p->main_ast == WAL_AST_INDEX_NONE) {
    if (p->key) zn_wal_sw_peer_key_set_filter(p->key, bit, set);
    if (p->sec_key) zn_wal_sw_peer_key_set_filter(p->sec_key, bit, set);
    return;
  }
  uint8_t entry[6];
  wal_peer_get_mac_addr(p, entry);
  const wal_vdev* v = p->vdev;
  if (v && (v->flags & WAL_VDEV_F_OWN_ADDR_A) && (p->peer_flags & WAL_PEER_F_BSS)) {
    A_ASSERT(p->key);
    memcpy(entry, reinterpret_cast<const uint8_t*>(p->key->hw) + WAL_KEY_ADDR_SLOT0, 6);
  }
  for_each_entry(p, [&](uint32_t type, uint32_t flag) {
    zn_wal_peer_set_keyid_hw_filter(p, bit, set, entry, type, flag, 1);
  });
}

// ---- statistics block and admission control ---------------------------------------------
uint32_t wal_peer_get_stats_word0(const wal_peer* p) {
  if (!p || !p->stats) return 0;
  uint32_t w;
  memcpy(&w, p->stats, 4);
  return w;
}
uint32_t wal_peer_get_stats_word1(const wal_peer* p) {
  if (!p || !p->stats) return 0;
  uint32_t w;
  memcpy(&w, static_cast<const uint8_t*>(p->stats) + 4, 4);
  return w;
}
uint32_t wal_peer_get_stats_word174(const wal_peer* p) {
  if (!p || !p->stats) return 0;
  uint32_t w;
  memcpy(&w, static_cast<const uint8_t*>(p->stats) + 4 * WAL_PEER_STATS_RX_BYTES_WORD, 4);
  return w;
}

namespace {
uint32_t per_stats(const wal_peer* p, uint32_t which, void* buf, uint32_t len, uint32_t* out) {
  const auto* block = p ? static_cast<const uint8_t*>(p->stats) : nullptr;
  return zn_wal_peer_copy_stats(block, kStatsCopyOffset[which], kStatsCopyBytes[which], buf, len, out);
}
}  // namespace
uint32_t wal_peer_get_per_stats_a(const wal_peer* p, void* buf, uint32_t len, uint32_t* out) {
  return per_stats(p, 0, buf, len, out);
}
uint32_t wal_peer_get_per_stats_b(const wal_peer* p, void* buf, uint32_t len, uint32_t* out) {
  return per_stats(p, 1, buf, len, out);
}
uint32_t wal_peer_get_per_stats_c(const wal_peer* p, void* buf, uint32_t len, uint32_t* out) {
  return per_stats(p, 2, buf, len, out);
}
uint32_t wal_peer_get_per_stats_d(const wal_peer* p, void* buf, uint32_t len, uint32_t* out) {
  return per_stats(p, 3, buf, len, out);
}

namespace {
// The statistics reports read the block's words from byte 1248 on.
constexpr uint32_t kReportedTail = 1248;
constexpr uint32_t kRatePktsOffset[2] = {WAL_PEER_STATS_TX_RATE_PKTS, WAL_PEER_STATS_RX_RATE_PKTS};
static_assert(WAL_PEER_STATS_TX_RATE_PKTS >= kRateStatsOffset + kRateStatsEntries * kRateStatsEntryBytes &&
                  WAL_PEER_STATS_TX_RATE_PKTS + sizeof(wal_peer_rate_pkts) <= kReportedTail &&
                  WAL_PEER_STATS_RX_RATE_PKTS + sizeof(wal_peer_rate_pkts) == WAL_PEER_STATS_BLOCK_BYTES,
              "the rate packet counts sit in free parts of the block");
}  // namespace
uint32_t wal_peer_get_rate_pkts(const wal_peer* p, uint32_t dir, wal_peer_rate_pkts* out) {
  if (!out) return 0;
  memset(out, 0, sizeof *out);
  if (!p || !p->stats || dir > WAL_PEER_RATE_RX) return 0;
  memcpy(out, static_cast<const uint8_t*>(p->stats) + kRatePktsOffset[dir], sizeof *out);
  return 1;
}
void wal_peer_count_rate_pkts(wal_peer* p, uint32_t dir, uint32_t kind, uint32_t nss, uint32_t bw, uint32_t idx,
                              uint32_t n) {
  if (!p || !p->stats || dir > WAL_PEER_RATE_RX) return;
  uint32_t at;
  if (kind == WAL_PEER_RATE_KIND_HT && nss < WAL_PEER_RATE_NSS && bw < WAL_PEER_RATE_BWS && idx < WAL_PEER_RATE_MCS)
    at = (uint32_t)offsetof(wal_peer_rate_pkts, ht) + 4 * ((nss * WAL_PEER_RATE_BWS + bw) * WAL_PEER_RATE_MCS + idx);
  else if (kind == WAL_PEER_RATE_KIND_OFDM && idx < WAL_PEER_RATE_OFDM)
    at = (uint32_t)offsetof(wal_peer_rate_pkts, ofdm) + 4 * idx;
  else if (kind == WAL_PEER_RATE_KIND_CCK && idx < WAL_PEER_RATE_CCK)
    at = (uint32_t)offsetof(wal_peer_rate_pkts, cck) + 4 * idx;
  else
    return;
  uint8_t* w = static_cast<uint8_t*>(p->stats) + kRatePktsOffset[dir] + at;
  uint32_t v;
  memcpy(&v, w, 4);
  v += n;
  memcpy(w, &v, 4);
}

void* wal_wmmac_get_ac_entry(const wal_peer* p, uint32_t ac) {
  if (!p || !p->wmm_ac || ac < WMM_AC_FIRST || ac > WMM_AC_LAST) return nullptr;
  return static_cast<uint8_t*>(p->wmm_ac) + WMM_HANDLE_HEADER + (ac - WMM_AC_FIRST) * WMM_AC_RECORD;
}

// The byte and the seven counters of each of the ten rate entries.
void zn_wal_peer_reset_rate_stats(wal_peer* p) {
  if (!p || !p->stats) return;
  auto* b = static_cast<uint8_t*>(p->stats) + kRateStatsOffset;
  for (uint32_t e = 0; e < kRateStatsEntries; ++e) {
    uint8_t* entry = b + e * kRateStatsEntryBytes;
    entry[0] = 0;
    memset(entry + 4, 0, kRateCounters * 4);
  }
}

// ---- group keys --------------------------------------------------------------------------
uint32_t wal_peer_get_group_key_pattern(wal_peer* p, uint32_t key_type, uint32_t set, whal_pattern_set* out) {
  wal_ast_table* t = ast_of(p);
  if (!t || !out || p->main_ast == WAL_AST_INDEX_NONE) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_peer_get_group_key_pattern: peer %u has no main entry", p ? p->peer_id : 0xffffu);
    return 1;
  }
  uint8_t mac[6];
  zn_wal_ast_get_mac_addr(t, p->main_ast, mac);
  uint16_t index = WAL_AST_INDEX_NONE;
  const auto* k = static_cast<const wal_sw_peer_key*>(zn_wal_ast_search_sw_peer_key(t, mac, key_type, GROUP_KEY_FLAG, &index));
  if (!k) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_peer_get_group_key_pattern: peer %u has no group key of type %u", p->peer_id,
             key_type);
    return 1;
  }
  *out = {};
  out->set = set;
  out->mode = key_type;
  memcpy(out->words, &k->hw[WAL_KEY_MATERIAL_WORD], sizeof out->words);
  out->ctrl = ((k->hw[0] & WAL_KEY_W0_CIPHER) >> WAL_KEY_W0_CIPHER_SHIFT) |
              ((k->hw[WAL_KEY_W14] & WAL_KEY_W14_PATTERN_OPT) ? PATTERN_OPT14 : 0u) |
              ((k->hw[WAL_KEY_W12] & WAL_KEY_W12_PATTERN_OPT) ? PATTERN_OPT12 : 0u);
  return 0;
}

void wal_peer_program_group_keys(wal_peer* p, uint32_t enable) {
  if (!p || !p->pdev || !p->pdev->mac_ctx) return;
  whal_mac_ctx* mac = p->pdev->mac_ctx;
  WLAN_MSG(MSG_LEGACY_MED, "wal_peer_program_group_keys: peer %u enable %u", p->peer_id, enable);
  if (enable && (p->frame_type & WAL_PEER_FRAME_TYPE_KEYED)) {
    for (uint32_t slot = 0; slot < 2; ++slot) {
      if (!p->group_key_present[slot]) continue;
      whal_pattern_set rec;
      if (wal_peer_get_group_key_pattern(p, p->group_key_type[slot], slot, &rec) == 0) whalProgramPatternSet(mac, &rec);
    }
  } else {
    for (uint32_t set = 0; set < 2; ++set) {
      whal_pattern_set empty{};
      empty.set = set;
      empty.ctrl = WAL_KEY_CIPHER_NONE;
      whalProgramPatternSet(mac, &empty);
    }
  }
  if (!whal_reg_access_allowed()) return;
  const uint32_t reg = mac->mac_regs + WHAL_PATTERN_CTRL;
  const uint32_t mode = p->vdev ? p->vdev->key_search_mode & WAL_KEY_W12_SEARCH_MODE : 0;
  whal_wr(reg, (whal_rd(reg) & WAL_PATTERN_CTRL_KEEP) | mode << WAL_PATTERN_CTRL_SEARCH_SHIFT);
  cmnos_delay_us(1);
}

// ---- TID history -------------------------------------------------------------------------
void wal_peer_tid_history_record(wal_pdev* pdev, const wal_peer_tid* tid, const uint8_t* bytes16) {
  if (!pdev || !tid || !bytes16) return;
  const uint32_t cls = (wal_peer_tid_word(tid) >> 5) & 0xf;
  if (cls >= WAL_TID_HIST_RINGS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_peer_tid_history_record: queue class %u has no ring", cls);
    return;
  }
  wal_tid_hist_ring& r = pdev->tid_history[cls];
  const uint32_t i = r.next < WAL_TID_HIST_RECS ? r.next : 0;
  wal_tid_hist_rec& rec = r.rec[i];
  rec.seq = pdev->tid_history_seq++;
  rec.tid_ctx = (uint32_t)(uintptr_t)tid;
  memcpy(rec.data, bytes16, WAL_TID_HIST_BYTES);
  r.next = (uint8_t)((i + 1) % WAL_TID_HIST_RECS);
  if (r.size < WAL_TID_HIST_RECS) ++r.size;
}
