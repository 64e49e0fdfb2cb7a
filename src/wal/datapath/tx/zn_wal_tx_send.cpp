// Transmit descriptors: the SoC's descriptor pool, carved once at SoC
// attach, and the list operations on it.
//
// Sizing: with c1, c2, c3 the MAC core configuration parameters 1-3 and N
// the host descriptor count, thread 0 gets c2/2 + c3 - c1/4 + c1
// descriptors and thread 1 N + c2/2 + c1/4 + 68; the local descriptors are
// c1 (general), c2 (BE), c3 (management) and 68 (reserved). Descriptors are
// numbered from 1 in array order, thread 0's first; each array is carved
// with one element in front of it, so that element i lies at base + i x size
// and index 0 means none. Each list belongs to one thread and takes no
// lock; the in-use counts check that no descriptor is lost or doubled.
#include "wal/datapath/tx/zn_wal_tx_send.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/plat_mem_region.h"
#include "os/wlan_fw_config.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "whal/whal_main.h"

CMNOS_ASSERT_FILE("zn_wal_tx_send");

namespace {
constexpr uint32_t kAlignSlack = 4;
constexpr uint32_t kBankEntryKind = 12;
constexpr uint16_t kBankFlags = 0;

// A zeroed, 4-byte aligned array of `count` + 1 elements of `size` bytes
// (element 0 unused) from `arena`.
uintptr_t carve(uint32_t arena, uint32_t count, uint32_t size) {
  const uint32_t bytes = (count + 1) * size;
  void* p = cmnos_allocram_base(arena, bytes + kAlignSlack);
  A_ASSERT(p);
  const uintptr_t base = ((uintptr_t)p + (kAlignSlack - 1)) & ~(uintptr_t)(kAlignSlack - 1);
  memset(reinterpret_cast<void*>(base), 0, bytes);
  return base;
}

// Asserts in the name of the public operation the step belongs to.
inline void check(bool ok, const char* fn, uint32_t line) {
  if (__builtin_expect(!ok, 0)) cmnos_assert(cmnos_assert_file_, fn, line);
}

inline wal_tx_desc* desc_or_null(const wal_tx_desc_pool* pool, uint32_t index) {
  return index ? wal_tx_desc_at(pool, index) : nullptr;
}
inline wal_local_frag_desc* local_or_null(const wal_tx_desc_pool* pool, uint32_t index) {
  return index ? wal_local_frag_desc_at(pool, index) : nullptr;
}

// Links descriptors first..last (inclusive) in index order as one free list.
wal_tx_desc* link_descs(wal_tx_desc_pool* pool, uint32_t first, uint32_t last) {
  for (uint32_t i = first; i <= last; ++i) {
    wal_tx_desc* d = wal_tx_desc_at(pool, i);
    d->index = (uint16_t)i;
    d->word[0] = i < last ? i + 1 : 0;
  }
  return first <= last ? wal_tx_desc_at(pool, first) : nullptr;
}
wal_local_frag_desc* link_locals(wal_tx_desc_pool* pool, uint32_t first, uint32_t count) {
  for (uint32_t i = first; i < first + count; ++i) wal_local_frag_desc_at(pool, i)->link = i + 1 < first + count ? i + 1 : 0;
  return count ? wal_local_frag_desc_at(pool, first) : nullptr;
}

wal_tx_desc_list& list_of(wal_tx_desc_pool* pool, uint32_t thread, uint32_t* limit, const char* fn) {
  if (thread == WAL_TX_THREAD_RT) {
    *limit = pool->t0_count;
    return pool->t0;
  }
  check(thread == WAL_TX_THREAD_BE, fn, __LINE__);
  *limit = pool->t1_count;
  return pool->t1;
}

// Takes the head of the thread's list while more than `keep` descriptors
// are left in it.
wal_tx_desc* take(wal_tx_desc_pool* pool, uint32_t thread, uint32_t keep) {
  static const char fn[] = "tx_send_alloc_wal_tx_desc";
  check(pool != nullptr, fn, __LINE__);
  uint32_t limit = 0;
  wal_tx_desc_list& l = list_of(pool, thread, &limit, fn);
  wal_tx_desc* d = l.head;
  if (!d) {
    check(l.in_use == limit, fn, __LINE__);  // else a descriptor went missing
    return nullptr;
  }
  check(l.in_use < limit, fn, __LINE__);  // else the list holds more than it was built with
  if (l.in_use + keep >= limit) return nullptr;
  l.head = desc_or_null(pool, d->word[0] & WAL_TX_DESC_W0_NEXT_MASK);
  ++l.in_use;
  return d;
}

// The local list the calling thread uses: BE on "WLAN BE", else general.
// Before any WLAN thread runs (the start-up, and the single-threaded test
// and fuzz rigs) the caller stands where "WLAN RT" will: the general list.
uint32_t local_list_of_caller(const char* fn) {
  if (!cmnos_thread_started_count()) return WAL_TX_LOCAL_GENERAL;
  const int32_t self = cmnos_thread_self_id();
  check(self >= 0 && self < (int32_t)WAL_TX_LOCAL_THREAD_LIMIT, fn, __LINE__);
  return self == (int32_t)WAL_TX_THREAD_BE ? WAL_TX_LOCAL_BE : WAL_TX_LOCAL_GENERAL;
}

wal_local_frag_desc* local_pop(wal_tx_desc_pool* pool, uint32_t which, const char* fn) {
  check(pool != nullptr, fn, __LINE__);
  wal_local_frag_list& l = pool->local[which];
  wal_local_frag_desc* d = l.head;
  if (!d) return nullptr;
  check(l.in_use < pool->local_counts[which], fn, __LINE__);
  l.head = local_or_null(pool, d->link);
  d->link = 0;
  ++l.in_use;
  return d;
}

void local_push(wal_tx_desc_pool* pool, uint32_t which, wal_local_frag_desc* d, const char* fn) {
  check(pool && d, fn, __LINE__);
  // Only a descriptor of this pool, at an element boundary, comes back.
  const uintptr_t at = (uintptr_t)d - pool->local_base;
  check(at % sizeof(wal_local_frag_desc) == 0 && at / sizeof(wal_local_frag_desc) - 1 < pool->local_count, fn, __LINE__);
  wal_local_frag_list& l = pool->local[which];
  check(l.in_use != 0, fn, __LINE__);
  d->link = l.head ? tx_send_desc_index(pool, l.head) : 0;
  l.head = d;
  --l.in_use;
}
}  // namespace

// The counts of the configuration: thread-0 and thread-1 descriptors, locals.
namespace {
struct pool_counts {
  uint32_t c1, c2, c3;
  uint16_t t0, t1, total, locals;
};
pool_counts counts_for(uint16_t host_desc) {
  pool_counts k{};
  k.c1 = (uint32_t)wal_get_mac_core_config_param(WAL_MAC_CORE_CFG_1, 0);
  k.c2 = (uint32_t)wal_get_mac_core_config_param(WAL_MAC_CORE_CFG_2, 0);
  k.c3 = (uint32_t)wal_get_mac_core_config_param(WAL_MAC_CORE_CFG_3, 0);
  k.t0 = (uint16_t)(k.c2 / 2 + k.c3 - k.c1 / 4 + k.c1);
  k.t1 = (uint16_t)(host_desc + k.c2 / 2 + k.c1 / 4 + WAL_TX_T1_EXTRA);
  k.total = (uint16_t)(k.t0 + k.t1);
  k.locals = (uint16_t)(k.c1 + k.c2 + k.c3 + WAL_TX_LOCAL_RESERVED_COUNT);
  return k;
}
// The rate query's view of a TID's first queued MPDU (its descriptor words).
const uint32_t* first_queued_desc(wal_peer_tid* t) {
  wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  if (!pool || !t || t->q_head == 0 || t->q_head > pool->total) return nullptr;
  return wal_tx_desc_at(pool, t->q_head)->word;
}
// The fixed-rate word of the first queued frame of a TID: the rate its
// local sender gave it (none for other frames and frames given by reference).
uint32_t first_queued_fixed_rate(wal_peer_tid* t) {
  constexpr uint32_t kEncapBits = 3u << 16;  // word 0 bits 16-17
  const uint32_t* w = first_queued_desc(t);
  if (!w || !(w[4] & WAL_TX_DESC_W4_LOCAL) || (w[0] & kEncapBits)) return WAL_RC_FIXED_NONE;
  wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  const uint32_t index = wal_tx_desc_msdu_id(wal_tx_desc_at(pool, t->q_head));
  if (index == 0 || index > pool->local_count) return WAL_RC_FIXED_NONE;
  const wal_local_frag_desc* l = wal_local_frag_desc_at(pool, index);
  if (l->kind != WAL_TX_DESC_KIND_LOCAL_FRAG || l->by_ref) return WAL_RC_FIXED_NONE;
  return l->rate;
}
}  // namespace

wal_tx_desc_pool* wal_tx_desc_pool_get(void) { return g_wal_soc ? g_wal_soc->tx_soc : nullptr; }

void wal_tx_soc_init(wal_tx_desc_pool** slot, uint16_t host_desc) {
  A_ASSERT(slot);
  // The descriptor budget comes first.
  tx_cong_ctrl_attach(g_wal_soc);
  tx_dm_init(g_wal_soc, host_desc);

  const pool_counts k = counts_for(host_desc);
  const uint32_t c1 = k.c1, c2 = k.c2, c3 = k.c3;
  const uint16_t t0 = k.t0, t1 = k.t1, total = k.total, locals = k.locals;
  // The hardware names a descriptor in 14 bits.
  A_ASSERT(total != 0 && total <= (WAL_TX_DESC_W3_MSDU_ID_MASK >> WAL_TX_DESC_W3_MSDU_ID_SHIFT));

  auto* pool = static_cast<wal_tx_desc_pool*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wal_tx_desc_pool)));
  A_ASSERT(pool);
  memset(pool, 0, sizeof *pool);
  // The descriptor array is the largest block: on this machine, whose WAL
  // records are larger than the target's, it goes to the large arena (1)
  // beside the bank while that has room, so that the general arena still
  // holds the largest host configuration.
  pool->desc_base = carve(CMNOS_ARENA_LARGE | CMNOS_ALLOCRAM_FALLBACK, total, sizeof(wal_tx_desc));
  pool->msdu_bank_base = carve(CMNOS_ARENA_LARGE | CMNOS_ALLOCRAM_FALLBACK, total, WAL_TX_MSDU_BANK_ENTRY_BYTES);
  pool->local_base = carve(CMNOS_ARENA_LARGE | CMNOS_ALLOCRAM_FALLBACK, locals, sizeof(wal_local_frag_desc));

  pool->total = total;
  pool->local_count = locals;
  pool->t1_count = t1;
  pool->t0_count = t0;
  pool->host_desc = host_desc;
  pool->local_counts[WAL_TX_LOCAL_GENERAL] = (uint8_t)c1;
  pool->local_counts[WAL_TX_LOCAL_BE] = (uint8_t)c2;
  pool->local_counts[WAL_TX_LOCAL_MGMT] = (uint8_t)c3;
  pool->local_counts[WAL_TX_LOCAL_RESERVED] = WAL_TX_LOCAL_RESERVED_COUNT;

  pool->t0.head = link_descs(pool, 1, t0);
  pool->t1.head = link_descs(pool, (uint32_t)t0 + 1, total);
  uint32_t next = 1;
  for (uint32_t k = 0; k < WAL_TX_LOCAL_LISTS; ++k) {
    pool->local[k].head = link_locals(pool, next, pool->local_counts[k]);
    next += pool->local_counts[k];
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_tx_soc_init: %u thread-0, %u thread-1 transmit descriptors, %u local", t0, t1, locals);
  *slot = pool;
  wal_rc_register_first_desc_op(first_queued_desc);
  wal_rc_register_first_fixed_rate_op(first_queued_fixed_rate);
}

wal_tx_desc* tx_send_alloc_wal_tx_desc(wal_tx_desc_pool* pool, uint32_t thread) {
  return take(pool, thread, thread == WAL_TX_THREAD_BE ? (uint32_t)WAL_TX_DISCARD_RESERVE : 0u);
}

wal_tx_desc* tx_send_alloc_wal_tx_desc_for_discard(wal_tx_desc_pool* pool, uint32_t thread) {
  return take(pool, thread, 0);
}

void tx_send_free_wal_tx_desc(wal_tx_desc_pool* pool, wal_tx_desc* d, uint32_t thread) {
  static const char fn[] = "tx_send_free_wal_tx_desc";
  check(pool && d && d->index >= 1 && d->index <= pool->total && wal_tx_desc_at(pool, d->index) == d, fn, __LINE__);
  d->word[0] = 0;
  d->word[5] &= ~WAL_TX_DESC_W5_PARAMS;
  d->word[11] = 0;
  d->word[4] &= ~WAL_TX_DESC_W4_FREE_CLEAR;
  uint32_t limit = 0;
  wal_tx_desc_list& l = list_of(pool, thread, &limit, fn);
  check(l.in_use != 0, fn, __LINE__);
  check(l.in_use <= limit, fn, __LINE__);
  d->word[0] = l.head ? l.head->index : 0;
  l.head = d;
  --l.in_use;
}

void tx_send_free_wal_tx_desc_run(wal_tx_desc_pool* pool, wal_tx_desc* first, uint32_t n, uint32_t thread) {
  static const char fn[] = "tx_send_free_wal_tx_desc";
  if (n == 0) return;
  check(pool != nullptr, fn, __LINE__);
  uint32_t limit = 0;
  wal_tx_desc_list& l = list_of(pool, thread, &limit, fn);
  // What each single free checks of the list, for the whole run at once.
  check(l.in_use >= n, fn, __LINE__);
  check(l.in_use <= limit, fn, __LINE__);
  check(first && first->index >= 1 && first->index <= pool->total && wal_tx_desc_at(pool, first->index) == first,
        fn, __LINE__);
  wal_tx_desc* d = first;
  wal_tx_desc* head = l.head;
  uint32_t head_idx = head ? head->index : 0;
  for (uint32_t k = 0;;) {
    const uint32_t next = d->word[0] & WAL_TX_DESC_W0_NEXT_MASK;
    d->word[5] &= ~WAL_TX_DESC_W5_PARAMS;
    d->word[11] = 0;
    d->word[4] &= ~WAL_TX_DESC_W4_FREE_CLEAR;
    d->word[0] = head_idx;
    head = d;
    head_idx = d->index;
    if (++k == n) break;
    // The next of the run is the descriptor at its index: the single free's
    // check of the descriptor's own index against its place in the pool.
    check(next >= 1 && next <= pool->total, fn, __LINE__);
    d = wal_tx_desc_at(pool, next);
    check(d->index == next, fn, __LINE__);
  }
  l.head = head;
  l.in_use -= n;
}

wal_local_frag_desc* tx_send_alloc_local_frag_desc(wal_tx_desc_pool* pool) {
  static const char fn[] = "tx_send_alloc_local_frag_desc";
  return local_pop(pool, local_list_of_caller(fn), fn);
}

void tx_send_free_local_frag_desc(wal_tx_desc_pool* pool, wal_local_frag_desc* d) {
  static const char fn[] = "tx_send_free_local_frag_desc";
  local_push(pool, local_list_of_caller(fn), d, fn);
}

wal_local_frag_desc* tx_send_alloc_mgmt_frag_desc(wal_tx_desc_pool* pool) {
  return local_pop(pool, WAL_TX_LOCAL_MGMT, "tx_send_alloc_mgmt_frag_desc");
}

void tx_send_free_mgmt_frag_desc(wal_tx_desc_pool* pool, wal_local_frag_desc* d) {
  local_push(pool, WAL_TX_LOCAL_MGMT, d, "tx_send_free_mgmt_frag_desc");
}

wal_local_frag_desc* tx_send_pop_free_desc(wal_tx_desc_pool* pool) {
  return local_pop(pool, WAL_TX_LOCAL_RESERVED, "tx_send_pop_free_desc");
}

uint32_t tx_send_desc_index(const wal_tx_desc_pool* pool, const wal_local_frag_desc* d) {
  A_ASSERT(pool && d);
  return (uint32_t)(((uintptr_t)d - pool->local_base) / sizeof(wal_local_frag_desc));
}

void wal_tx_msdu_bank_write(const wal_tx_desc_pool* pool, const wal_tx_desc* d) {
  memcpy(wal_tx_msdu_bank_entry(pool, d->index), d->word, WAL_TX_MSDU_BANK_ENTRY_BYTES);
}

void wal_tx_config_msdu_bank(wal_pdev* pdev, const wal_tx_desc_pool* pool) {
  A_ASSERT(pdev && pool && pdev->mac_ctx);
  whal_msdu_bank_cfg cfg{};
  cfg.kind = kBankEntryKind;
  // The base lies one entry before entry 1 (the slack element in front).
  cfg.phys_addr = convert_virt_to_phys(pool->msdu_bank_base + WAL_TX_MSDU_BANK_ENTRY_BYTES) - WAL_TX_MSDU_BANK_ENTRY_BYTES;
  cfg.field_a = kBankFlags;
  cfg.field_b = pool->total;
  whal_config_msdu_bank(pdev->mac_ctx, &cfg);
}
