// Address search table.
//
// The receive and transmit engines hash a transmitter or receiver address
// into this table, probe linearly from its home slot and follow the first
// valid entry to the peer's software peer key. The firmware keeps the
// entries (and, where the hardware needs one, a copy for it) plus three
// bitmaps: valid (live or invalidated entries), deferred (freed entries
// whose index the host still holds) and released (the host released an
// index before the firmware freed it).
//
// Flow of a peer's entry: allocate (written, valid-map bit, then bit 31 and
// publish: the hardware never sees a valid bit on a half-written entry) ->
// optionally invalidate (bit 31 cleared first, entry still reserved) ->
// free (released at once, or reserved until the host releases the index
// when deferred deletion is on) -> the host's index release.
//
// WDS entries (addresses learnt behind a peer) carry a 4-bit aging nibble;
// a periodic timer runs while one exists and frees an entry on the third
// tick without a refresh, telling the host with event 0x6009 kind 2.
//
// Host-supplied indices are checked against size + overflow and a second
// release of the same index is refused with a log, never asserted.
#include "wal/core/obj/zn_wal_ast.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_misc.h"
#include "os/plat_mem_region.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "whal/whal_main.h"

CMNOS_ASSERT_FILE("zn_wal_ast");

WLAN_BSS wal_ast_soc_state g_wal_ast_soc;

namespace {
WLAN_BSS const wal_ast_host_ops* ast_host_ops;
constexpr uint32_t kNoIndex = 0xffff;

bool map_test(const uint8_t* m, uint32_t i) { return (m[i >> 3] >> (i & 7)) & 1; }
void map_set(uint8_t* m, uint32_t i) { m[i >> 3] = (uint8_t)(m[i >> 3] | 1u << (i & 7)); }
void map_clr(uint8_t* m, uint32_t i) { m[i >> 3] = (uint8_t)(m[i >> 3] & ~(1u << (i & 7))); }

uint32_t entries_of(const wal_ast_table* t) { return (uint32_t)t->table_size + t->overflow_count; }
wal_ast_table* table_of(wal_pdev* pdev) { return static_cast<wal_ast_table*>(pdev->ast); }

uint32_t entry_type(const wal_ast_entry& e) { return (e.w[1] & WAL_AST_W1_TYPE) >> WAL_AST_W1_TYPE_SHIFT; }
uint32_t entry_flag(const wal_ast_entry& e) { return (e.w[1] & WAL_AST_W1_SECONDARY) ? 1 : 0; }
bool entry_addr_is(const wal_ast_entry& e, const uint8_t* mac) {
  return e.w[0] == wlan_get_le32(mac) && (e.w[1] & WAL_AST_W1_MAC45) == wlan_get_le16(mac + 4);
}

// Every change of an entry reaches the hardware through here: a copy by
// word accesses into the hardware array, or a cache clean of the entry.
void publish(wal_ast_table* t, uint32_t i) {
  if (t->separate_copy) cmnos_copy_bytes_word_access(&t->hw_entries[i], &t->entries[i], sizeof(wal_ast_entry));
  else cmnos_cache_clean((uintptr_t)&t->entries[i], sizeof(wal_ast_entry));
}

// The owning peer of an entry's key; 0 without a key. A key address that no
// memory region holds is a broken entry: fatal.
uintptr_t entry_owner(const wal_ast_entry& e) {
  const uintptr_t key = zn_wal_ast_entry_key(&e);
  if (!key) return 0;
  return (uintptr_t) reinterpret_cast<const wal_sw_peer_key*>(key)->owner;
}

void hist(uint32_t kind, const wal_ast_table* t, const uint8_t* mac, uint32_t index, uintptr_t owner, bool hint) {
  wal_ast_hist_ring& r = g_wal_ast_soc.hist[kind];
  r.size = WAL_AST_HIST_RECS;
  wal_ast_hist_rec& h = r.rec[r.next];
  r.next = (uint8_t)((r.next + 1) % WAL_AST_HIST_RECS);
  h.seq = ++g_wal_ast_soc.seq;
  h.timestamp = 0;  // the debug timestamp switch is off
  h.kind = kind;
  h.peer = (uint32_t)owner;
  h.mac_lo = mac ? wlan_get_le32(mac) : 0;
  uint32_t w = (h.word & 0xf0000000u) | (mac ? wlan_get_le16(mac + 4) : 0);
  if (index < entries_of(t)) {
    w |= (index & 0xff) << WAL_AST_HIST_IDX_SHIFT;
    if (t->entries[index].w[1] & WAL_AST_W1_VALID) w |= WAL_AST_HIST_VALID;
    if (map_test(t->valid_map, index)) w |= WAL_AST_HIST_IN_VALID_MAP;
    if (map_test(t->deferred_map, index)) w |= WAL_AST_HIST_IN_DEFERRED_MAP;
  } else {
    w |= 0xffu << WAL_AST_HIST_IDX_SHIFT;
  }
  if (hint) w |= WAL_AST_HIST_MISS_HINT;
  h.word = w;
}

void entry_mac(const wal_ast_entry& e, uint8_t* mac) {
  wlan_put_le32(mac, e.w[0]);
  wlan_put_le16(mac + 4, (uint16_t)(e.w[1] & WAL_AST_W1_MAC45));
}

// The largest distance of a reserved entry (valid or deferred) from its home slot.
void recompute_max_probe(wal_ast_table* t) {
  int32_t best = 0;
  for (uint32_t i = 0; i < entries_of(t); ++i) {
    if (!map_test(t->valid_map, i) && !map_test(t->deferred_map, i)) continue;
    uint8_t mac[6];
    entry_mac(t->entries[i], mac);
    const int32_t d = (int32_t)i - (int32_t)zn_wal_ast_hash(t, mac, entry_type(t->entries[i]),
                                                             entry_flag(t->entries[i]));
    if (d > best) best = d;
  }
  t->max_probe = (int16_t)best;
}

bool deferred_deletion(void) { return g_wal_ast_soc.features & WAL_AST_FEATURE_DEFER_DELETE; }

// Releases the slot now, or reserves it until the host releases its index.
// Returns the history kind.
uint32_t release_or_reserve(wal_ast_table* t, uint32_t i) {
  map_clr(t->valid_map, i);
  if (deferred_deletion() && !map_test(t->released_map, i)) {
    map_set(t->deferred_map, i);
    return WAL_AST_HIST_DEFER;
  }
  map_clr(t->released_map, i);
  recompute_max_probe(t);
  return WAL_AST_HIST_FREE;
}

uint32_t find_index(const wal_ast_table* t, const uint8_t* mac, uint32_t type, uint32_t flag) {
  const uint32_t home = zn_wal_ast_hash(t, mac, type, flag);
  const uint32_t last = home + (uint32_t)(t->max_probe > 0 ? t->max_probe : 0);
  for (uint32_t i = home; i <= last && i < entries_of(t); ++i) {
    const wal_ast_entry& e = t->entries[i];
    if (map_test(t->valid_map, i) && entry_addr_is(e, mac) && entry_type(e) == type && entry_flag(e) == flag)
      return i;
  }
  return kNoIndex;
}

void set_aging(wal_ast_table* t, uint32_t i, uint32_t nibble) {
  if (!t->wds_aging) return;
  const uint32_t shift = 4 * (i % 8);
  t->wds_aging[i / 8] = (t->wds_aging[i / 8] & ~(0xfu << shift)) | (nibble & 0xf) << shift;
}
uint32_t aging_of(const wal_ast_table* t, uint32_t i) {
  return t->wds_aging ? (t->wds_aging[i / 8] >> (4 * (i % 8))) & 0xf : 0;
}

// The key of entry `src` for entry `dst` (word 2 and bits 22-26).
void copy_key(wal_ast_entry& dst, const wal_ast_entry& src) {
  dst.w[2] = src.w[2];
  dst.w[1] = (dst.w[1] & ~WAL_AST_W1_KEY_HI) | (src.w[1] & WAL_AST_W1_KEY_HI);
}
}  // namespace

void wal_ast_register_host_ops(const wal_ast_host_ops* ops) { ast_host_ops = ops; }

uintptr_t zn_wal_ast_entry_key(const wal_ast_entry* e) {
  const uint64_t phys = (uint64_t)((e->w[1] & WAL_AST_W1_KEY_HI) >> WAL_AST_W1_KEY_HI_SHIFT) << 32 | e->w[2];
  if (!phys) return 0;
  const uintptr_t v = convert_phys_to_virt(phys);
  A_ASSERT(v != PLAT_MEM_REGION_NO_VIRT);
  return v;
}

void wal_ast_init(void** slot, const wal_ast_cfg* cfg) {
  if (!slot || !cfg) return;
  const uint32_t size = cfg->table_size;
  if (size == 0 || size > WAL_AST_MAX_SIZE || (size & (size - 1))) return;
  auto* t = static_cast<wal_ast_table*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wal_ast_table)));
  memset(t, 0, sizeof *t);
  t->table_size = (uint16_t)size;
  t->hash_mask = size - 1;
  t->overflow_count = cfg->overflow_count;
  t->hash_options = cfg->hash_seed | (uint32_t)(cfg->rotation & 0xf) << WAL_AST_OPT_ROT_SHIFT |
                    (cfg->short_hash ? 0 : WAL_AST_OPT_FULL_HASH);
  const uint32_t n = entries_of(t);
  t->entries = static_cast<wal_ast_entry*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, n * sizeof(wal_ast_entry)));
  memset(t->entries, 0, n * sizeof(wal_ast_entry));
  // The hardware reads the software array itself on the listed versions;
  // the others get a copy of their own in memory shared with it.
  t->separate_copy = whal_hw_version_in_list() ? 0 : 1;
  if (t->separate_copy) {
    t->hw_entries = static_cast<wal_ast_entry*>(cmnos_allocram_base(CMNOS_ARENA_SHARED, n * sizeof(wal_ast_entry)));
    for (uint32_t i = 0; i < n; ++i) cmnos_copy_bytes_word_access(&t->hw_entries[i], &t->entries[i], 12);
  }
  const uint32_t bytes = (n + 7) / 8;
  t->valid_bytes = t->deferred_bytes = t->released_bytes = bytes;
  uint8_t* maps = static_cast<uint8_t*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, 3 * bytes));
  memset(maps, 0, 3 * bytes);
  t->valid_map = maps;
  t->deferred_map = maps + bytes;
  t->released_map = maps + 2 * bytes;
  *slot = t;
}

uint32_t zn_wal_ast_hash(const wal_ast_table* t, const uint8_t* mac, uint32_t type, uint32_t flag) {
  const uint32_t opt = t->hash_options;
  uint32_t x = (uint32_t)wlan_get_le16(mac + 4) << 9 | (type & 3) << 5 | (flag & 1) << 4;
  if (opt & WAL_AST_OPT_FULL_HASH) x += wlan_get_le32(mac);
  x = x + (x >> 16);
  x = (x ^ opt) & 0xffff;
  x = x ^ (x >> 8);
  const uint32_t r = (opt & WAL_AST_OPT_ROT) >> WAL_AST_OPT_ROT_SHIFT;
  if (r) x = ((x | x << 16) >> r) & 0xffff;
  return x & t->hash_mask;
}

uint16_t zn_wal_ast_search_index(wal_ast_table* t, void*, const uint8_t* mac) {
  const uint32_t home = zn_wal_ast_hash(t, mac, 0, 0);
  const uint32_t last = home + (uint32_t)(t->max_probe > 0 ? t->max_probe : 0);
  uint32_t hit = kNoIndex;
  for (uint32_t i = home; i <= last && i < entries_of(t); ++i) {
    const wal_ast_entry& e = t->entries[i];
    if (map_test(t->valid_map, i) && entry_addr_is(e, mac) && entry_type(e) == 0) {
      if (e.w[1] & WAL_AST_W1_VALID) hit = i;
      break;
    }
  }
  uintptr_t owner = 0;
  if (hit != kNoIndex) {
    g_wal_ast_soc.dbg_entry = t->entries[hit];
    owner = entry_owner(t->entries[hit]);
    g_wal_ast_soc.dbg_owner = owner;
  }
  const wal_ast_entry& he = t->entries[home];
  const bool hint = hit == kNoIndex && entry_addr_is(he, mac) && entry_type(he) == 0;
  hist(WAL_AST_HIST_SEARCH, t, mac, hit, owner, hint);
  return (uint16_t)hit;
}

void zn_wal_ast_get_by_index(wal_ast_table* t, uint32_t index, wal_peer** peer, uint32_t* flags) {
  if (index >= entries_of(t)) {
    *peer = nullptr;
    return;
  }
  const wal_ast_entry& e = t->entries[index];
  if (!(e.w[1] & WAL_AST_W1_VALID)) {
    *peer = nullptr;
    *flags = WAL_AST_FLAG_INVALID;
    return;
  }
  const bool wds = e.w[1] & WAL_AST_W1_WDS;
  if (wds && !(*flags & WAL_AST_FLAG_NO_REFRESH))
    set_aging(t, index, (aging_of(t, index) & ~WAL_AST_AGE_BITS) | WAL_AST_AGE_FRESH);
  *flags = wds ? WAL_AST_FLAG_WDS : 0;
  *peer = reinterpret_cast<wal_peer*>(entry_owner(e));
}

void wal_ast_find_peer_by_mac(wal_pdev* pdev, const uint8_t* mac, wal_peer** peer, uint32_t* flags) {
  wal_ast_table* t = table_of(pdev);
  const uint16_t i = zn_wal_ast_search_index(t, pdev->soc, mac);
  if (i == kNoIndex) {
    *peer = nullptr;
    *flags = WAL_AST_FLAG_INVALID;
    return;
  }
  zn_wal_ast_get_by_index(t, i, peer, flags);
}

void* zn_wal_ast_search_sw_peer_key(wal_ast_table* t, const uint8_t* mac, uint32_t type, uint32_t flag,
                                    uint16_t* index) {
  const uint32_t i = find_index(t, mac, type, flag);
  if (i == kNoIndex) return nullptr;
  if (index) *index = (uint16_t)i;
  return reinterpret_cast<void*>(zn_wal_ast_entry_key(&t->entries[i]));
}

uint32_t zn_wal_ast_alloc(wal_pdev* pdev, const uint8_t* mac, void* sw_peer_key, uint16_t* index, uint32_t type,
                          uint32_t flag, uint32_t wds, uint32_t own_addr, uint32_t fast_aging) {
  A_ASSERT(sw_peer_key != nullptr);
  wal_ast_table* t = table_of(pdev);
  const uint32_t home = zn_wal_ast_hash(t, mac, type, flag);
  uint32_t i = kNoIndex;
  for (uint32_t d = 0; d < t->overflow_count && home + d < entries_of(t); ++d) {
    if (!map_test(t->valid_map, home + d) && !map_test(t->deferred_map, home + d)) {
      i = home + d;
      break;
    }
  }
  if (i == kNoIndex) {
    *index = (uint16_t)kNoIndex;
    WLAN_MSG(MSG_LEGACY_ERROR, "zn_wal_ast_alloc: no free slot from home %u over %u", home, t->overflow_count);
    return WAL_AST_STATUS_FULL;
  }
  wal_ast_entry& e = t->entries[i];
  memset(&e, 0, sizeof e);
  if (t->separate_copy) memset(&t->hw_entries[i], 0, sizeof e);
  const uint64_t phys = convert_virt_to_phys((uintptr_t)sw_peer_key);
  e.w[2] = (uint32_t)phys;
  e.w[0] = wlan_get_le32(mac);
  e.w[1] = (uint32_t)((phys >> 32) & 0x1f) << WAL_AST_W1_KEY_HI_SHIFT | wlan_get_le16(mac + 4) |
           (type & 3) << WAL_AST_W1_TYPE_SHIFT | (flag ? WAL_AST_W1_SECONDARY : 0) | (wds ? WAL_AST_W1_WDS : 0) |
           WAL_AST_W1_WRITTEN | (own_addr ? WAL_AST_W1_OWN_ADDR : 0);
  publish(t, i);
  map_set(t->valid_map, i);
  e.w[1] |= WAL_AST_W1_VALID;
  publish(t, i);
  const uint32_t dist = i - home;
  A_ASSERT(dist <= t->overflow_count);
  if ((int32_t)dist > t->max_probe) t->max_probe = (int16_t)dist;
  if (wds) {
    if (t->wds_count == 0) {
      cmnos_timer_arm(&pdev->wds_aging_timer, fast_aging ? WAL_AST_WDS_AGING_FAST_US : WAL_AST_WDS_AGING_US, 1);
      t->aging_pdev = pdev;
    }
    ++t->wds_count;
    set_aging(t, i, (aging_of(t, i) & ~WAL_AST_AGE_BITS) | WAL_AST_AGE_FRESH);
  }
  *index = (uint16_t)i;
  hist(WAL_AST_HIST_ALLOC, t, mac, i, (uintptr_t) static_cast<wal_sw_peer_key*>(sw_peer_key)->owner, false);
  return WAL_AST_STATUS_OK;
}

uint32_t wal_ast_add_peer_entry(wal_pdev* pdev, const uint8_t* mac, void* sw_peer_key, uint16_t* index,
                                uint32_t flag, uint32_t type, uint32_t own_addr) {
  if (find_index(table_of(pdev), mac, type, flag) != kNoIndex) return WAL_AST_STATUS_EXISTS;
  return zn_wal_ast_alloc(pdev, mac, sw_peer_key, index, type, flag, 0, own_addr, 0);
}

void zn_wal_peer_free_ast_entry(wal_pdev* pdev, wal_peer* peer, const uint8_t* mac, uint32_t type, uint32_t flag,
                                uint32_t present, uint32_t invalidate_only) {
  if (!present) return;
  wal_ast_table* t = table_of(pdev);
  uint16_t i = (uint16_t)kNoIndex;
  auto* key = static_cast<wal_sw_peer_key*>(zn_wal_ast_search_sw_peer_key(t, mac, type, flag, &i));
  A_ASSERT(i != kNoIndex);
  wal_ast_entry& e = t->entries[i];
  WLAN_MSG(MSG_LEGACY_MED, "zn_wal_peer_free_ast_entry: peer 0x%x mode %u index %u", (uint32_t)(uintptr_t)peer,
           invalidate_only, i);
  WLAN_MSG(MSG_LEGACY_MED, "zn_wal_peer_free_ast_entry: mac %08x valid map byte 0x%x", e.w[0],
           t->valid_map[i >> 3]);
  if (invalidate_only) {
    wal_pdev_event ev = {};
    ev.type = WAL_AST_PDEV_EVENT_INVALIDATE;
    ev.data[0] = i;
    ev.data[1] = (uint32_t)(uintptr_t)peer;
    zn_wal_phy_dev_deliver_event(pdev, &ev, WAL_AST_PDEV_EVENT_INVALIDATE);
    A_ASSERT(map_test(t->valid_map, i) && !map_test(t->deferred_map, i) && (e.w[1] & WAL_AST_W1_VALID));
    e.w[1] &= ~WAL_AST_W1_VALID;
    hist(WAL_AST_HIST_INVALIDATE, t, mac, i, (uintptr_t)peer, false);
    publish(t, i);
    return;
  }
  A_ASSERT(i < entries_of(t) && map_test(t->valid_map, i) && !map_test(t->deferred_map, i));
  const uintptr_t owner = entry_owner(e);
  A_ASSERT(owner != 0);
  (void)key;
  // The valid bit goes first, so the hardware stops following the key
  // before its address is cleared.
  e.w[1] &= ~WAL_AST_W1_VALID;
  publish(t, i);
  e.w[2] = 0;
  e.w[1] &= ~WAL_AST_W1_KEY_HI;
  const uint32_t kind = release_or_reserve(t, i);
  WLAN_MSG(MSG_LEGACY_MED, "zn_wal_ast_free_index defer_ast_entry_deletion %d         sw_peer 0x%x ast_trace_type %d",
           deferred_deletion() ? 1 : 0, (uint32_t)(uintptr_t)key, kind);
  hist(kind, t, mac, i, owner, false);
  publish(t, i);
}

uint32_t wal_ast_index_delete(wal_pdev* pdev, uint32_t index) {
  wal_ast_table* t = table_of(pdev);
  if (index >= entries_of(t)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_ast_index_delete: index %u beyond the table (%u entries), refused", index,
             entries_of(t));
    return 1;
  }
  if (!map_test(t->valid_map, index) && map_test(t->deferred_map, index)) {
    // The record shows the reserved slot the host lets go (deferred-map
    // bit still set); the slot is released after it.
    uint8_t mac[6];
    entry_mac(t->entries[index], mac);
    hist(WAL_AST_HIST_FREE, t, mac, index, 0, false);
    map_clr(t->deferred_map, index);
    recompute_max_probe(t);
    return 0;
  }
  if (map_test(t->released_map, index)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_ast_index_delete: index %u already released, refused", index);
    return 1;
  }
  map_set(t->released_map, index);
  return 0;
}

void zn_wal_ast_free_wds_entry(wal_pdev* pdev, uint32_t index) {
  wal_ast_table* t = table_of(pdev);
  A_ASSERT(index < entries_of(t) && t->wds_count > 0);
  wal_ast_entry& e = t->entries[index];
  --t->wds_count;
  e.w[1] &= ~WAL_AST_W1_VALID;
  publish(t, index);
  A_ASSERT(map_test(t->valid_map, index) && !map_test(t->deferred_map, index));
  e.w[1] &= ~WAL_AST_W1_WDS;
  const uint32_t kind = release_or_reserve(t, index);
  uint8_t mac[6];
  entry_mac(e, mac);
  WLAN_MSG(MSG_LEGACY_MED, "zn_wal_ast_free_wds_entry: index %u mac %08x kind %u", index, e.w[0], kind);
  hist(kind, t, mac, index, 0, false);
  set_aging(t, index, 0);
  if (t->wds_count == 0) {
    for (uint32_t w = 0; w < t->wds_aging_words; ++w) A_ASSERT(t->wds_aging[w] == 0);
    // The timer that runs is the one armed with the first entry, which may
    // be another pdev's than the one this entry goes through.
    cmnos_timer_disarm(&(t->aging_pdev ? t->aging_pdev : pdev)->wds_aging_timer);
    t->aging_pdev = nullptr;
  }
  static const uint8_t kZero[6] = {};
  wal_ast_wds_send_host_event(WAL_AST_WDS_FREED, &e, kZero, mac);
  publish(t, index);
}

void zn_wal_ast_wds_aging_fn(cmnos_timer*, void* arg) {
  auto* pdev = static_cast<wal_pdev*>(arg);
  wal_ast_table* t = table_of(pdev);
  A_ASSERT(t->wds_count > 0);
  for (uint32_t w = 0; w < t->wds_aging_words; ++w) {
    for (uint32_t k = 0; k < 8; ++k) {
      const uint32_t i = w * 8 + k;
      const uint32_t nib = aging_of(t, i);
      if (!nib || (nib & WAL_AST_AGE_NEVER) || i >= entries_of(t)) continue;
      A_ASSERT(t->entries[i].w[1] & WAL_AST_W1_WDS);
      const uint32_t age = nib & WAL_AST_AGE_BITS;
      if (age == 1) zn_wal_ast_free_wds_entry(pdev, i);
      else if (age > 1) set_aging(t, i, (nib & ~WAL_AST_AGE_BITS) | (age - 1));
      if (t->wds_count == 0) return;
    }
  }
}

uint32_t wal_ast_update_wds_addr(wal_pdev* pdev, const uint8_t* peer_mac, const uint8_t* wds_mac,
                                 uint32_t aging_class) {
  wal_ast_table* t = table_of(pdev);
  static const uint8_t kZero[6] = {};
  const uint32_t nibble = WAL_AST_AGE_FRESH | (aging_class & 3) << 2;
  wal_peer* peer = nullptr;
  uint16_t peer_idx = (uint16_t)kNoIndex;
  const bool have_peer = peer_mac && memcmp(peer_mac, kZero, 6) != 0;
  if (have_peer) {
    uint32_t flags = 0;
    peer_idx = zn_wal_ast_search_index(t, pdev->soc, peer_mac);
    if (peer_idx == kNoIndex) return 0;
    zn_wal_ast_get_by_index(t, peer_idx, &peer, &flags);
    if (!peer) return 0;
    // A peer being deleted takes no more addresses: its own went with the
    // start of its deletion, and its keys leave with it.
    if (peer->peer_flags & WAL_PEER_F_DELETING) return 0;
  }
  if (wds_mac && memcmp(wds_mac, kZero, 6) != 0) {
    wal_peer* owner = nullptr;
    uint32_t flags = WAL_AST_FLAG_NO_REFRESH;
    const uint16_t wi = zn_wal_ast_search_index(t, pdev->soc, wds_mac);
    if (wi == kNoIndex) return 0;
    zn_wal_ast_get_by_index(t, wi, &owner, &flags);
    if (!owner) return 0;
    const uint32_t i = find_index(t, wds_mac, entry_type(t->entries[wi]), 0);
    if (i == kNoIndex) return 0;
    set_aging(t, i, nibble);
    if (have_peer) copy_key(t->entries[i], t->entries[peer_idx]);
    WLAN_MSG(MSG_LEGACY_MED, "wal_ast_update_wds_addr: index %u nibble %u", i, nibble);
    publish(t, i);
    return 0;
  }
  for (uint32_t i = 0; i < entries_of(t); ++i) {
    const wal_ast_entry& e = t->entries[i];
    if (!map_test(t->valid_map, i) || !(e.w[1] & WAL_AST_W1_VALID) || !(e.w[1] & WAL_AST_W1_WDS)) continue;
    const uintptr_t owner = entry_owner(e);
    A_ASSERT(owner != 0);
    if (have_peer && owner != (uintptr_t)peer) continue;
    set_aging(t, i, nibble);
    WLAN_MSG(MSG_LEGACY_MED, "wal_ast_update_wds_addr: index %u nibble %u", i, nibble);
  }
  return 0;
}

void wal_ast_free_wds_addr(wal_pdev* pdev, const uint8_t* mac) {
  wal_ast_table* t = table_of(pdev);
  if (t->wds_count == 0) return;
  wal_peer* owner = nullptr;
  uint32_t flags = WAL_AST_FLAG_NO_REFRESH;
  const uint16_t si = zn_wal_ast_search_index(t, pdev->soc, mac);
  if (si == kNoIndex) return;
  zn_wal_ast_get_by_index(t, si, &owner, &flags);
  if (!owner) return;
  // The host names the address: an entry of the lookup's type without the
  // flag-0 twin is refused, not asserted.
  const uint32_t i = find_index(t, mac, entry_type(t->entries[si]), 0);
  if (i == kNoIndex) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_ast_free_wds_addr: no primary entry for %08x (index %u), refused",
             t->entries[si].w[0], si);
    return;
  }
  if (t->entries[i].w[1] & WAL_AST_W1_WDS) zn_wal_ast_free_wds_entry(pdev, i);
}

void wal_ast_free_peer_wds_entries(wal_pdev* pdev, const wal_peer* peer) {
  wal_ast_table* t = table_of(pdev);
  // A WDS entry points at the key of the peer it was learnt behind; the key
  // leaves with the peer, so its entries must not outlive it.
  for (uint32_t i = 0; i < entries_of(t) && t->wds_count > 0; ++i) {
    const wal_ast_entry& e = t->entries[i];
    if (!map_test(t->valid_map, i) || !(e.w[1] & WAL_AST_W1_WDS)) continue;
    const uintptr_t owner = entry_owner(e);
    A_ASSERT(owner != 0);
    if (owner == (uintptr_t)peer) zn_wal_ast_free_wds_entry(pdev, i);
  }
}

void* zn_wal_ast_get_sw_peer_key(wal_ast_table* t, uint32_t index) {
  A_ASSERT(index < entries_of(t) && map_test(t->valid_map, index));
  return reinterpret_cast<void*>(zn_wal_ast_entry_key(&t->entries[index]));
}

void zn_wal_ast_get_mac_addr(wal_ast_table* t, uint32_t index, uint8_t* mac) {
  A_ASSERT(index < entries_of(t) && map_test(t->valid_map, index));
  entry_mac(t->entries[index], mac);
}

wal_peer* zn_wal_get_peer_ucast(wal_ast_table* t, uint32_t index) {
  if (index >= entries_of(t)) return nullptr;
  const wal_ast_entry& e = t->entries[index];
  if (!(e.w[1] & WAL_AST_W1_VALID) || (e.w[1] & WAL_AST_W1_SECONDARY)) return nullptr;
  g_wal_ast_soc.ucast_idx[g_wal_ast_soc.ucast_next] = (uint16_t)index;
  g_wal_ast_soc.ucast_next = (uint8_t)((g_wal_ast_soc.ucast_next + 1) % WAL_AST_HIST_RECS);
  return reinterpret_cast<wal_peer*>(entry_owner(e));
}

void wal_ast_get_peer_by_index(wal_pdev* pdev, uint32_t index, wal_peer** peer, uint32_t* flags) {
  zn_wal_ast_get_by_index(table_of(pdev), index & 0xffff, peer, flags);
}

void wal_ast_wds_send_host_event(uint32_t kind, const wal_ast_entry*, const uint8_t* peer_mac,
                                 const uint8_t* wds_mac) {
  if (!ast_host_ops || !ast_host_ops->send_event) return;
  uint8_t b[WAL_AST_WDS_EVENT_LEN];
  wlan_put_le32(b, WAL_AST_WDS_EVENT_TAG << 16 | (WAL_AST_WDS_EVENT_LEN - 4));
  wlan_put_le32(b + 4, kind);
  wlan_put_le32(b + 8, wlan_get_le32(peer_mac));
  wlan_put_le32(b + 12, wlan_get_le16(peer_mac + 4));
  wlan_put_le32(b + 16, wlan_get_le32(wds_mac));
  wlan_put_le32(b + 20, wlan_get_le16(wds_mac + 4));
  memset(b + 24, 0, sizeof b - 24);
  ast_host_ops->send_event(WAL_AST_WDS_EVENTID, b, sizeof b);
}
