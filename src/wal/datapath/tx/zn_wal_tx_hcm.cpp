// The bins of the transmit descriptor budget (see zn_wal_tx_dm.h).
//
// A charge at a leaf first uses the bin's own allowance (`thresh`); past it
// an access-category bin may borrow from its vdev bin while the vdev's usage
// stays below the category's borrowing threshold: the vdev's share minus
// what the other categories keep in reserve and minus what the categories
// ranking above this one use. A checked charge takes up to nine descriptors
// more in advance (the precharge), which the next enqueues of the same bin
// use without walking the tree. The completion credits one descriptor at a
// time along the same chain; an access category's allowance shrinks with
// its queue once only precharged descriptors are left.
#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/wlan_bits.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_dm.h"

CMNOS_ASSERT_FILE("zn_wal_tx_hcm");

namespace {
// Allowance a fresh (or drained) access-category bin starts from: BE, BK, VI, VO.
constexpr uint16_t kStartAllowance[TX_DM_ACS] = {500, 300, 150, 75};

tx_hcm_bin* bin_of(tx_dm_ctx* ctx, uint8_t index) {
  A_ASSERT(ctx && ctx->bins && index != 0 && index < TX_HCM_BINS);
  return &ctx->bins[index];
}
bool is_ac(uint32_t kind) { return kind <= TX_DM_KIND_VO; }

// The packet-info record of a refused borrow (type 10, when that type is
// enabled): used, limit, thresh and pbb_thr of the parent and of the set's
// four access-category bins, then the set index and the bin index.
constexpr uint32_t kBinRecBytes = 8, kBorrowRecBytes = (1 + TX_DM_ACS) * kBinRecBytes + 2;
void log_refused_borrow(tx_dm_ctx* ctx, const tx_hcm_bin* parent, uint32_t set, uint8_t bin) {
  uint8_t rec[kBorrowRecBytes];
  auto put_bin = [&rec](uint32_t at, const tx_hcm_bin* b) {
    wlan_put_le16(rec + at, b->used);
    wlan_put_le16(rec + at + 2, b->limit);
    wlan_put_le16(rec + at + 4, b->thresh);
    wlan_put_le16(rec + at + 6, b->pbb_thr);
  };
  put_bin(0, parent);
  for (uint32_t k = 0; k < TX_DM_ACS; ++k) put_bin((1 + k) * kBinRecBytes, bin_of(ctx, ctx->sets[set][k]));
  rec[kBorrowRecBytes - 2] = (uint8_t)set;
  rec[kBorrowRecBytes - 1] = bin;
  (void)wal_tx_pkt_info_write(WAL_TX_PKT_INFO_REC_DIAG, rec, sizeof rec, 0, 0, 0);
}

// Adds `n` descriptors (n may be negative) to the bin and every ancestor up
// to and including the root.
void add_chain(tx_dm_ctx* ctx, uint8_t index, int32_t n) {
  for (uint8_t i = index; i != 0;) {
    tx_hcm_bin* b = bin_of(ctx, i);
    A_ASSERT((int32_t)b->used + n >= 0 && (int32_t)b->used + n <= 0xffff);
    b->used = (uint16_t)(b->used + n);
    i = b->parent;
  }
}
}  // namespace

void tx_hcm_init(tx_dm_ctx* ctx) {
  A_ASSERT(ctx);
  ctx->bins = static_cast<tx_hcm_bin*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, TX_HCM_BINS * sizeof(tx_hcm_bin)));
  A_ASSERT(ctx->bins);
  memset(ctx->bins, 0, TX_HCM_BINS * sizeof(tx_hcm_bin));
  for (uint32_t i = 1; i < TX_HCM_BINS; ++i) ctx->bins[i].parent = (uint8_t)(i + 1 < TX_HCM_BINS ? i + 1 : 0);
  ctx->free_head = 1;
  ctx->root = 0;
  ctx->precharge_max = TX_HCM_PRECHARGE_MAX;
}

void tx_hcm_bin_alloc(tx_dm_ctx* ctx, uint16_t thresh, uint16_t limit, uint32_t kind, uint8_t parent, uint8_t* out) {
  A_ASSERT(ctx && out);
  const uint8_t index = ctx->free_head;
  *out = index;
  if (index == 0) return;
  tx_hcm_bin* b = bin_of(ctx, index);
  ctx->free_head = b->parent;
  memset(b, 0, sizeof *b);
  b->thresh = thresh;
  b->limit = limit;
  b->kind = kind;
  b->parent = parent;
  b->index = index;
  if (parent == 0) {
    A_ASSERT(ctx->root == 0);  // one root
    ctx->root = index;
    ctx->watch_count = 0;
  }
}

void tx_hcm_bin_free(tx_dm_ctx* ctx, uint8_t index) {
  tx_hcm_bin* b = bin_of(ctx, index);
  // The precharged descriptors were charged along the same chain.
  add_chain(ctx, index, -(int32_t)b->precharged);
  b->precharged = 0;
  A_ASSERT(b->used == 0);
  if (ctx->root == index) {
    ctx->root = 0;
    ctx->watch_count = 0;
  }
  memset(b, 0, sizeof *b);
  b->parent = ctx->free_head;
  ctx->free_head = index;
}

uint16_t tx_hcm_get_pbb_thr(tx_dm_ctx* ctx, uint32_t kind, uint32_t set) {
  A_ASSERT(ctx && is_ac(kind) && set < TX_DM_SETS);
  const uint8_t* s = ctx->sets[set];
  int32_t reserved = 0;
  for (uint32_t k = 0; k < TX_DM_ACS; ++k) {
    const tx_hcm_bin* b = bin_of(ctx, s[k]);
    if (b->thresh > b->used) reserved += b->thresh - b->used;
    if (b->thresh == b->used && b->thresh != 0 && b->thresh <= ctx->precharge_max) reserved += b->thresh;
  }
  int32_t thr = (int32_t)(ctx->total / TX_DM_SETS) - reserved;
  // The categories that rank above this one: VO above VI above BE above BK.
  const uint16_t vo = bin_of(ctx, s[TX_DM_KIND_VO])->used, vi = bin_of(ctx, s[TX_DM_KIND_VI])->used,
                 be = bin_of(ctx, s[TX_DM_KIND_BE])->used;
  switch (kind) {
    case TX_DM_KIND_VI: thr -= vo; break;
    case TX_DM_KIND_BE: thr -= vi + vo; break;
    case TX_DM_KIND_BK: thr -= be + vi + vo; break;
    default: break;
  }
  return thr > 0 ? (uint16_t)thr : 0;
}

uint16_t tx_hcm_can_alloc_desc(tx_dm_ctx* ctx, uint8_t bin, uint32_t set) {
  for (uint8_t i = bin;;) {
    tx_hcm_bin* b = bin_of(ctx, i);
    if (b->used < b->thresh) return (uint16_t)(b->thresh - b->used);
    // Only an access-category bin of a set borrows, and only from its vdev
    // bin: a video-over-wireless bin (whose parent is the root) and the
    // general bin are refused once their allowance is used up.
    if (b->parent == 0 || b->parent == ctx->root || !is_ac(b->kind) || set >= TX_DM_SETS) {
      ++b->exhausted_count;
      return 0;
    }
    b->pbb_thr = tx_hcm_get_pbb_thr(ctx, b->kind, set);
    const tx_hcm_bin* parent = bin_of(ctx, b->parent);
    if (parent->used >= b->pbb_thr) {
      ++b->exhausted_count;
      WLAN_MSG(MSG_LEGACY_LOW, "tx_hcm: bin %u cannot borrow (parent used %u, threshold %u)", i, parent->used,
               b->pbb_thr);
      log_refused_borrow(ctx, parent, set, i);
      return 0;
    }
    i = b->parent;
  }
}

uint32_t tx_hcm_charge_desc(tx_dm_ctx* ctx, uint8_t bin, uint32_t flags, uint32_t set) {
  tx_hcm_bin* b = bin_of(ctx, bin);
  uint32_t pre = 0;
  if (flags & TX_HCM_CHARGE_NO_CHECK) {
    // One descriptor, no check.
  } else if (set < TX_DM_SETS &&
             (bin == ctx->sets[set][TX_DM_KIND_HOST_FLOW] || bin == ctx->sets[set][TX_DM_KIND_GROUP])) {
    if (b->used >= b->limit) return 0;
  } else {
    // A bin whose allowance fell to what it holds starts again from its
    // category's allowance; a bin that cannot borrow (a video-over-wireless
    // bin under the root, the general bin) from its own limit, which is
    // its whole allowance.
    if (b->used <= ctx->precharge_max && b->used == b->thresh) {
      if (is_ac(b->kind) && b->parent != ctx->root)
        b->thresh = kStartAllowance[b->kind];
      else
        b->thresh = b->limit;
    }
    const uint16_t room = tx_hcm_can_alloc_desc(ctx, bin, set);
    if (room == 0) return 0;
    pre = room - 1u < ctx->precharge_max - 1u ? room - 1u : ctx->precharge_max - 1u;
  }
  // The enqueue charges only a bin without precharged descriptors; an
  // unchecked charge keeps any it has.
  b->precharged = (uint8_t)(b->precharged + pre);
  add_chain(ctx, bin, (int32_t)pre + 1);
  if (pre != 0 && b->used == ctx->precharge_max) b->thresh = ctx->precharge_max;
  return 1;
}

void tx_hcm_credit_desc(tx_dm_ctx* ctx, uint8_t bin) {
  if (bin == 0) return;
  // Once per credit, not per level: the walk runs for every completed MSDU.
  A_ASSERT(ctx && ctx->bins);
  tx_hcm_bin* const bins = ctx->bins;
  const uint8_t root = ctx->root;
  for (uint8_t i = bin; i != 0;) {
    A_ASSERT(i < TX_HCM_BINS);
    tx_hcm_bin* b = &bins[i];
    A_ASSERT(b->used != 0);  // a credit without its charge
    --b->used;
    if (i == root) break;
    if (b->precharged >= b->used) {
      if (is_ac(b->kind)) {
        b->thresh = b->used;  // the allowance shrinks with the queue
      } else if (b->kind == TX_DM_KIND_HOST_FLOW) {
        if (b->link_count > b->link_peak) b->link_peak = b->link_count;
        WLAN_MSG(MSG_LEGACY_MED, "tx_hcm: host-flow bin %u drained (used %u, link %u)", i, b->used, b->link_count);
        WLAN_MSG(MSG_LEGACY_MED, "tx_hcm: host-flow bin %u link peak %u", i, b->link_peak);
        b->link_count = 0;
      }
    }
    i = b->parent;
  }
}

void tx_hcm_credit_descs(tx_dm_ctx* ctx, uint8_t bin, uint32_t n) {
  if (bin == 0 || n == 0) return;
  A_ASSERT(ctx && ctx->bins);
  tx_hcm_bin* const bins = ctx->bins;
  const uint8_t root = ctx->root;
  // A host-flow bin that drains logs each credit: those go one at a time.
  bool one_by_one = n == 1;
  for (uint8_t i = bin; i != 0 && i != root && !one_by_one;) {
    A_ASSERT(i < TX_HCM_BINS);
    const tx_hcm_bin* b = &bins[i];
    A_ASSERT(b->used >= n);  // credits without their charges
    one_by_one = b->kind == TX_DM_KIND_HOST_FLOW && b->precharged >= b->used - n;
    i = b->parent;
  }
  if (one_by_one) {
    for (uint32_t k = 0; k < n; ++k) tx_hcm_credit_desc(ctx, bin);
    return;
  }
  for (uint8_t i = bin; i != 0;) {
    A_ASSERT(i < TX_HCM_BINS);
    tx_hcm_bin* b = &bins[i];
    A_ASSERT(b->used >= n);
    b->used = (uint16_t)(b->used - n);
    if (i == root) break;
    // The last of the single credits leaves the allowance at the final use.
    if (b->precharged >= b->used && is_ac(b->kind)) b->thresh = b->used;
    i = b->parent;
  }
}

void tx_hcm_set_watch(tx_dm_ctx* ctx, uint8_t id, uint16_t value) {
  A_ASSERT(ctx);
  for (uint32_t i = 0; i < ctx->watch_count; ++i)
    if (ctx->watch_id[i] == id) {
      ctx->watch_val[i] = value;
      return;
    }
  if (ctx->watch_count >= TX_DM_WATCHES) return;
  ctx->watch_id[ctx->watch_count] = id;
  ctx->watch_val[ctx->watch_count] = value;
  ++ctx->watch_count;
}
