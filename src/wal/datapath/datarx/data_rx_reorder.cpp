// Receive reorder: the MPDUs of a block-ack TID that arrive ahead of a
// missing sequence number wait here and go on in sequence order once the
// hole is filled, a block-ack request or a newer frame moves the window
// past it, the access category's time-out expires, or the hold records run
// short. One element per (peer, TID) that holds frames; it owns the held
// MSDUs' buffers, checks each MPDU's PN as it leaves, and hands the buffers
// the host side gives back to the remote ring through the refill list.
//
// Slot i of a TID's window stands for sequence number win_start + 1 + i
// (modulo 4096); slot 0 is the next expected MPDU. Everything here runs on
// "WLAN BE".
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_time.h"
#include "os/cmnos_timer.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/datarx/data_rx.h"
#include "wal/datapath/datarx/data_rx_hold.h"
#include "wal/datapath/rx/zn_wal_rx_offload.h"

CMNOS_ASSERT_FILE("data_rx_reorder");

using namespace data_rx_hold;

namespace {
constexpr uint32_t STAGE_MAX = 160;            // MSDUs handed over per deliver call
constexpr uint32_t TRACE_MPDU = 0x100;
constexpr uint32_t FLUSH_FLAG = 2;             // the deliver callback's flush flag for a flush
// The lines the reorder's assert reasons report, named by the check.
enum : uint32_t {
  LINE_ELEM_OVERFREED = 627,        // an element freed more often than allocated
  LINE_MPDU_OVERFREED = 381,        // an MPDU record freed more often than allocated
  LINE_MSDU_FREE = 240,             // an MSDU record freed twice or more often than allocated
  LINE_NOT_MSDU_RECORD = 299,       // a delivered or freed list holds a record that is no MSDU record
  LINE_ELEM_EMPTY = 1271,           // a TID's element that holds no MPDU
  LINE_WAITLIST_NO_ELEM = 86,       // a wait-list removal without an element
  LINE_STORE_UNCHECKED = 745,       // a store the caller did not check first
  LINE_STORE_SLOT = 755,            // a stored MPDU outside the window
  LINE_RELEASE_NO_ELEM = 915,       // a release without the TID's element
  LINE_RELEASE_NO_PEER = 525,       // a release without the peer or its vdev
  LINE_RELEASE_NOTHING = 1094,      // a release with nothing held or the next MPDU already there
  LINE_RELEASE_SLOT = 1141,         // a release walking past the window
  LINE_FLUSH_LEFT = 1248,           // a full flush that left MPDUs held
  LINE_REFILL_NOT_MSDU = 1351,      // a refill-list record that is no MSDU record
};

constexpr uint32_t kReasonWord[6] = {DRX_AC_REL_TIMEOUT, DRX_AC_REL_DELBA, DRX_AC_REL_BAR,
                                     DRX_AC_REL_PEER,    DRX_AC_REL_KEY,   DRX_AC_REL_SHORTAGE};

uint32_t seq_of(const wal_rx_msdu* m) {
  return (wal_rx_status_word(m, WAL_RX_SW_MPDU_START) >> SW3_SEQ_SHIFT) & DATA_RX_SEQ_MASK;
}
uint32_t list_of(uint32_t tid) {
  static constexpr uint8_t kTidList[8] = {0, 1, 1, 0, 2, 2, 3, 3};
  return tid < 8 ? kTidList[tid] : 0;
}
uint32_t* soc_stats() { return g_wal_soc->rx_reorder_stats; }
// The SoC's reorder counters of the record pools (constant, valid indexes).
inline void pool_count(uint32_t which) { ++g_wal_soc->rx_reorder_stats[which]; }

// Pools with their counters; a free never overtakes its allocations.
//
// A freed record goes onto the block's own free list of its pool (up to
// CACHE_MAX records) and the next allocation takes it from there: a
// reordered MSDU takes and gives back an MPDU and an MSDU record, and the
// pool's lock and bookkeeping per record cost more than the rest of its
// store and release. Like the refill list and the wait lists, the free
// lists are only touched on "WLAN BE". The counters count each allocation
// and free as before; a record on a free list counts as freed.

// The free list of `pool` (null without the block).
inline __attribute__((always_inline)) data_rx_record_cache* cache_of(uint32_t which, pool_ctxt* pool) {
  data_rx_block* block = data_rx_get_block();
  if (!block) return nullptr;
  data_rx_record_cache* c = &block->record_cache[which];
  if (__builtin_expect(c->pool != pool, 0)) {
    // A new pool (the SoC was attached again): what the list held belonged to the old one.
    c->pool = pool;
    c->head = nullptr;
    c->count = 0;
  }
  return c;
}
inline __attribute__((always_inline)) void* record_alloc(uint32_t which, pool_ctxt* pool) {
  data_rx_record_cache* c = cache_of(which, pool);
  if (c && c->head) {
    void* p = c->head;
    memcpy(&c->head, p, sizeof c->head);
    --c->count;
    return p;
  }
  return _pool_alloc(pool);
}
// Frees `p` of `pool` onto the free list `c` (as cache_of gives it), or to the pool.
inline __attribute__((always_inline)) void record_free_to(data_rx_record_cache* c, pool_ctxt* pool, void* p) {
  if (c && c->count < CACHE_MAX) {
    memcpy(p, &c->head, sizeof c->head);
    c->head = p;
    ++c->count;
    return;
  }
  _pool_free(pool, p);
}
inline __attribute__((always_inline)) void record_free(uint32_t which, pool_ctxt* pool, void* p) {
  record_free_to(cache_of(which, pool), pool, p);
}

data_rx_reorder_elem* elem_alloc() {
  void* p = record_alloc(CACHE_ELEM, g_wal_soc->rx_reorder_pool40);
  pool_count(p ? DRX_SOC_ELEM_ALLOC : DRX_SOC_ELEM_FAIL);
  return static_cast<data_rx_reorder_elem*>(p);
}
inline __attribute__((always_inline)) data_rx_reorder_mpdu* mpdu_alloc() {
  void* p = record_alloc(CACHE_MPDU, g_wal_soc->rx_reorder_pool32);
  pool_count(p ? DRX_SOC_MPDU_ALLOC : DRX_SOC_MPDU_FAIL);
  return static_cast<data_rx_reorder_mpdu*>(p);
}
inline __attribute__((always_inline)) data_rx_reorder_msdu* msdu_alloc() {
  void* p = record_alloc(CACHE_MSDU, g_wal_soc->rx_reorder_pool24);
  pool_count(p ? DRX_SOC_MSDU_ALLOC : DRX_SOC_MSDU_FAIL);
  return static_cast<data_rx_reorder_msdu*>(p);
}
void data_rx_reorder_tid_free(data_rx_reorder_elem* e) {
  A_ASSERT_LINE(soc_stats()[DRX_SOC_ELEM_FREE] < soc_stats()[DRX_SOC_ELEM_ALLOC], LINE_ELEM_OVERFREED);
  pool_count(DRX_SOC_ELEM_FREE);
  record_free(CACHE_ELEM, g_wal_soc->rx_reorder_pool40, e);
}
// Frees MPDU record `m` onto the MPDU records' free list `c` (cache_of's).
inline __attribute__((always_inline)) void data_rx_reorder_mpdu_free_to(data_rx_record_cache* c, data_rx_reorder_mpdu* m) {
  A_ASSERT_LINE(soc_stats()[DRX_SOC_MPDU_FREE] < soc_stats()[DRX_SOC_MPDU_ALLOC], LINE_MPDU_OVERFREED);
  pool_count(DRX_SOC_MPDU_FREE);
  record_free_to(c, g_wal_soc->rx_reorder_pool32, m);
}
inline __attribute__((always_inline)) void data_rx_reorder_mpdu_free(data_rx_reorder_mpdu* m) {
  data_rx_reorder_mpdu_free_to(cache_of(CACHE_MPDU, g_wal_soc->rx_reorder_pool32), m);
}
// Frees hold record `m` onto the MSDU records' free list `c` (cache_of's).
inline __attribute__((always_inline)) void data_rx_reorder_msdu_free_to(data_rx_record_cache* c, data_rx_reorder_msdu* m) {
  A_ASSERT_LINE(!(m->info & DATA_RX_INFO_KIND), LINE_MSDU_FREE);
  A_ASSERT_LINE(soc_stats()[DRX_SOC_MSDU_FREE] < soc_stats()[DRX_SOC_MSDU_ALLOC], LINE_MSDU_FREE);
  pool_count(DRX_SOC_MSDU_FREE);
  // A record on the free list carries the bit no hold record has: freeing it again asserts above.
  m->info |= DATA_RX_INFO_KIND;
  record_free_to(c, g_wal_soc->rx_reorder_pool24, m);
}
inline __attribute__((always_inline)) void data_rx_reorder_msdu_free(data_rx_reorder_msdu* m) {
  data_rx_reorder_msdu_free_to(cache_of(CACHE_MSDU, g_wal_soc->rx_reorder_pool24), m);
}

// The refill list: hold records whose buffers go back to the remote ring.
void refill_append(data_rx_block* block, data_rx_reorder_msdu* list) {
  while (list) {
    data_rx_reorder_msdu* next = list->next;
    list->next = nullptr;
    *block->refill_tail = list;
    block->refill_tail = &list->next;
    data_rx_soc_count(DRX_SOC_MSDU_TO_REFILL);
    list = next;
  }
}

void elem_unlink_from_peer(data_rx_peer* rp, data_rx_reorder_elem* e) {
  for (data_rx_reorder_elem** l = &rp->reorder_elems; *l; l = &(*l)->next)
    if (*l == e) {
      *l = e->next;
      e->next = nullptr;
      return;
    }
}

// Receive-ring records of the MSDUs a deliver call hands over.
WLAN_BSS wal_rx_msdu data_rx_stage[STAGE_MAX];

// Place n of the stage: the receive-ring record that hold record `m` goes
// to the host side as.
inline __attribute__((always_inline)) void stage_fill(uint32_t n, const data_rx_reorder_msdu* m) {
  wal_rx_msdu& s = data_rx_stage[n];
  memset(&s, 0, sizeof s);
  s.next = &data_rx_stage[n + 1];
  s.paddr_lo = m->buf0;
  s.paddr_hi = m->buf1;
  s.status = status_of(m->info);
  s.flags = (uint8_t)(m->msdu_flags & ~WAL_RX_MSDU_DROP_BITS);
  s.provider = m->provider;
}

// A delivery batch of hold records.
struct batch {
  data_rx_reorder_msdu* head;
  data_rx_reorder_msdu** tail;
  uint32_t count;
};
void batch_init(batch* b) {
  b->head = nullptr;
  b->tail = &b->head;
  b->count = 0;
}
void batch_add(batch* b, data_rx_reorder_msdu* list) {
  for (data_rx_reorder_msdu* m = list; m; m = m->next) {
    *b->tail = m;
    b->tail = &m->next;
    ++b->count;
  }
}

// Hands the batch to the deliver callback (origin 2) through MSDU records of
// the receive ring's form, then takes back what the host side left: records
// whose buffers were handed on are freed, the others go to the refill list.
void batch_deliver(data_rx_block* block, data_rx_peer* rp, uint32_t tid, batch* b, uint32_t flush) {
  if (!b->head) return;
  const uint32_t vdev_id = rp->vdev ? rp->vdev->vdev_id : DATA_RX_VDEV_NONE;
  const uint16_t peer_id = (uint16_t)(rp->word0 & DATA_RX_PEER_ID_MASK);
  data_rx_reorder_msdu* m = b->head;
  while (m) {
    uint32_t n = 0;
    data_rx_reorder_msdu* first = m;
    for (; m && n < STAGE_MAX; m = m->next, ++n) stage_fill(n, m);
    // n >= 1: the loop ran at least once (m was set).
    data_rx_stage[n - 1].next = nullptr;
    wal_rx_msdu* kept = nullptr;
    const uint32_t pdev_id = (first->info >> INFO_PDEV_SHIFT) & 3;
    if (block->deliver_cb)
      block->deliver_cb(pdev_id, peer_id, (uint8_t)vdev_id, (uint8_t)tid, data_rx_stage, n, &kept, DATA_RX_ORIGIN_REORDER);
    (void)flush;
    // What the host side handed on reads poisoned: those records are freed,
    // the others go back to the ring, one by one as in the delivered-list walk.
    data_rx_reorder_msdu* h = first;
    data_rx_record_cache* const free_list = cache_of(CACHE_MSDU, g_wal_soc->rx_reorder_pool24);
    for (uint32_t i = 0; i < n; ++i) {
      data_rx_reorder_msdu* const next = h->next;
      h->next = nullptr;
      A_ASSERT_LINE(!(h->info & DATA_RX_INFO_KIND), LINE_NOT_MSDU_RECORD);
      if (data_rx_stage[i].paddr_lo == WAL_RX_POISON && data_rx_stage[i].paddr_hi == WAL_RX_POISON)
        h->buf0 = h->buf1 = DATA_RX_POISON;
      if (h->buf0 != DATA_RX_POISON && h->buf1 != DATA_RX_POISON)
        refill_append(block, h);
      else
        data_rx_reorder_msdu_free_to(free_list, h);
      h = next;
    }
  }
  batch_init(b);
}

// The PN check of a released MPDU (the element's frames are encrypted): a
// replay is dropped, its buffers go to the refill list. True when it passes.
bool release_pn_ok(data_rx_block* block, data_rx_peer* rp, data_rx_reorder_elem* e, data_rx_reorder_mpdu* mp,
                   uint32_t tid) {
  if (!(e->flags & DATA_RX_ELEM_F_ENCRYPTED) || data_rx_peer_bypass_pn(rp)) return true;
  if (!data_rx_is_replay_error(&mp->pn, &rp->pn[tid], rp->unicast_cipher, mp->key_id, data_rx_pn_role(rp), 1, rp, tid)) {
    rp->pn[tid] = mp->pn;
    rp->word0 |= data_rx_pn_valid_bit(tid);
    return true;
  }
  data_rx_trace(rp, mp, tid, 0, 0, 8, 0, TRACE_MPDU, e->pdev_id);
  refill_append(block, mp->msdus);
  mp->msdus = nullptr;
  data_rx_ac_count(rp->vdev, data_rx_tid_to_ac(tid), DRX_AC_REPLAY);
  return false;
}

// Takes slot 0's MPDU off the element into the batch (or drops it as a
// replay); true when it went into the batch (the caller counts those).
inline __attribute__((always_inline)) bool release_head(data_rx_block* block, data_rx_peer* rp, data_rx_reorder_elem* e,
                                                        uint32_t tid, batch* b,
                                                        data_rx_record_cache* free_list = nullptr) {
  data_rx_reorder_mpdu* mp = e->mpdus;
  A_ASSERT(mp);
  e->mpdus = mp->next;
  if (!e->mpdus) e->mpdus_last = nullptr;
  // Only an encrypted element's MPDUs take the PN check.
  const bool ok = !(e->flags & DATA_RX_ELEM_F_ENCRYPTED) || release_pn_ok(block, rp, e, mp, tid);
  if (ok) batch_add(b, mp->msdus);
  if (free_list)
    data_rx_reorder_mpdu_free_to(free_list, mp);
  else
    data_rx_reorder_mpdu_free(mp);
  return ok;
}

void elem_free(data_rx_peer* rp, data_rx_reorder_elem* e) {
  elem_unlink_from_peer(rp, e);
  data_rx_reorder_tid_free(e);
}

// The oldest element of the wait lists other than `spare`, flushed for shortage.
bool release_oldest_except(const data_rx_reorder_elem* spare) {
  data_rx_block* block = data_rx_get_block();
  if (!block || !g_wal_soc) return false;
  for (uint32_t l = 0; l < WAL_RX_REORDER_LISTS; ++l)
    for (data_rx_reorder_elem* e = g_wal_soc->rx_reorder[l].head; e; e = e->wait_next)
      if (e != spare) {
        data_rx_reorder_tid_flush(block, e->peer, e, e->tid, DATA_RX_REL_SHORTAGE, DATA_RX_WIN_NONE);
        return true;
      }
  return false;
}
}  // namespace

void data_rx_reorder_init(data_rx_block* block) {
  wal_rx_register_refill_provider(WAL_RX_PROVIDER_REORDER, data_rx_reorder_buff_refill_req, block, &block->refill_done);
  block->refill_head = nullptr;
  block->refill_tail = &block->refill_head;
  wlan_thread_msg_handler_register_var_len_buf(DATA_RX_BAR_MSG, data_rx_reorder_bar_msg_handler);
}

data_rx_reorder_elem* data_rx_reorder_tid_get_elem(data_rx_reorder_elem* head, uint32_t tid) {
  for (data_rx_reorder_elem* e = head; e; e = e->next)
    if (e->tid == tid) {
      A_ASSERT_LINE(e->mpdus, LINE_ELEM_EMPTY);
      return e;
    }
  return nullptr;
}

// ---- wait lists -----------------------------------------------------------------------------

void data_rx_reorder_ac_waitlist_add(data_rx_reorder_elem* e) {
  wal_rx_reorder_ac& l = g_wal_soc->rx_reorder[list_of(e->tid)];
  e->expiry = (uint16_t)(cmnos_timetick_get_time(0) + l.timeout_ms);
  e->wait_next = nullptr;
  e->wait_link = l.tail;
  const bool was_empty = !l.head;
  *l.tail = e;
  l.tail = &e->wait_next;
  if (was_empty) cmnos_timer_arm(&l.timer, (uint64_t)l.timeout_ms * 1000, 0);
}

void data_rx_reorder_ac_waitlist_remove(data_rx_reorder_elem* e) {
  A_ASSERT_LINE(e, LINE_WAITLIST_NO_ELEM);
  if (!e->wait_link) return;
  wal_rx_reorder_ac& l = g_wal_soc->rx_reorder[list_of(e->tid)];
  *e->wait_link = e->wait_next;
  if (e->wait_next)
    e->wait_next->wait_link = e->wait_link;
  else
    l.tail = e->wait_link;
  e->wait_next = nullptr;
  e->wait_link = nullptr;
  if (!l.head) cmnos_timer_disarm(&l.timer);
}

void data_rx_reorder_ac_waitlist_timeout(cmnos_timer*, void* arg) {
  CMNOS_ASSERT_THREAD(WLAN_THREAD_BE);
  auto* l = static_cast<wal_rx_reorder_ac*>(arg);
  data_rx_block* block = data_rx_get_block();
  if (!l || !block) return;
  const uint16_t now = (uint16_t)cmnos_timetick_get_time(0);
  while (l->head && (int16_t)(uint16_t)(l->head->expiry - now) <= 0) {
    data_rx_reorder_elem* e = l->head;
    data_rx_reorder_ac_waitlist_remove(e);
    if (l->timeout_flush) l->timeout_flush(block, e);
  }
  if (l->head) {
    cmnos_timer_disarm(&l->timer);
    cmnos_timer_arm(&l->timer, (uint64_t)(int16_t)(uint16_t)(l->head->expiry - now) * 1000, 0);
  }
}

void data_rx_reorder_ac_timeout_flush(void* b, data_rx_reorder_elem* e) {
  CMNOS_ASSERT_THREAD(WLAN_THREAD_BE);
  auto* block = static_cast<data_rx_block*>(b);
  data_rx_ac_count(e->peer->vdev, data_rx_tid_to_ac(e->tid), DRX_AC_TIMEOUTS);
  data_rx_reorder_tid_flush(block, e->peer, e, e->tid, DATA_RX_REL_TIMEOUT, DATA_RX_WIN_NONE);
}

void data_rx_reorder_release_oldest(void) { release_oldest_except(nullptr); }

// ---- store -------------------------------------------------------------------------------------

namespace {
// A new element for (peer, TID), its first MPDU `first`: on its wait list
// and at the tail of the peer's elements. Null when no record is left even
// after the oldest element was released.
__attribute__((noinline)) data_rx_reorder_elem* elem_create(data_rx_peer* rp, uint32_t tid, const wal_rx_msdu* first) {
  data_rx_reorder_elem* e = elem_alloc();
  if (!e) {
    release_oldest_except(nullptr);
    e = elem_alloc();
  }
  if (!e) return nullptr;
  memset(e, 0, sizeof *e);
  e->peer = rp;
  e->tid = (uint8_t)tid;
  e->pdev_id = (uint8_t)((first->status & WAL_RX_MSDU_PDEV_MASK) >> WAL_RX_MSDU_PDEV_SHIFT);
  if (WAL_RX_SW3_ENCRYPTED.get(wal_rx_status_word(first, WAL_RX_SW_MPDU_START))) e->flags |= DATA_RX_ELEM_F_ENCRYPTED;
  data_rx_reorder_ac_waitlist_add(e);
  data_rx_reorder_elem** l = &rp->reorder_elems;
  while (*l) l = &(*l)->next;
  *l = e;
  return e;
}

// A second try at a record once the oldest element other than `e` (the
// one being stored into) was released; null when none could be.
__attribute__((noinline)) data_rx_reorder_mpdu* mpdu_alloc_after_release(const data_rx_reorder_elem* e) {
  return release_oldest_except(e) ? mpdu_alloc() : nullptr;
}
__attribute__((noinline)) data_rx_reorder_msdu* msdu_alloc_after_release(const data_rx_reorder_elem* e) {
  return release_oldest_except(e) ? msdu_alloc() : nullptr;
}

// Undoes a store that ran out of records: the MPDU record `mp` (if any)
// leaves the element, the buffers already moved into hold records go back
// through the refill list, and an element left empty is freed.
__attribute__((noinline)) uint32_t store_undo(data_rx_peer* rp, data_rx_reorder_elem* e, data_rx_reorder_mpdu* mp) {
  if (mp) {
    data_rx_reorder_mpdu** l = &e->mpdus;
    data_rx_reorder_mpdu* prev = nullptr;
    while (*l && *l != mp) {
      prev = *l;
      l = &(*l)->next;
    }
    if (*l) *l = mp->next;
    if (e->mpdus_last == mp) e->mpdus_last = prev;
    refill_append(data_rx_get_block(), mp->msdus);
    mp->msdus = nullptr;
    data_rx_reorder_mpdu_free(mp);
  }
  if (!e->mpdus) {
    data_rx_reorder_ac_waitlist_remove(e);
    elem_free(rp, e);
  }
  return DATA_RX_STORE_NO_RECORD;
}
}  // namespace

uint32_t data_rx_reorder_tid_store(data_rx_peer* rp, data_rx_reorder_elem* e, uint32_t tid, wal_rx_msdu* first,
                                   uint32_t* msdu_count, uint32_t check) {
  A_ASSERT_LINE(check, LINE_STORE_UNCHECKED);
  const uint32_t s = seq_of(first);
  const uint32_t diff = (s - rp->win_start[tid]) & DATA_RX_SEQ_MASK;
  const uint32_t slot = diff ? diff - 1 : 0;
  A_ASSERT_LINE(slot < rp->win_size[tid] && slot < 64, LINE_STORE_SLOT);
  if (!e) {
    e = elem_create(rp, tid, first);
    if (!e) return DATA_RX_STORE_NO_RECORD;
  }
  const uint64_t bit = 1ull << slot;
  if (e->bitmap & bit) {
    data_rx_ac_count(rp->vdev, data_rx_tid_to_ac(tid), DRX_AC_STORE_DUP);
    return DATA_RX_STORE_DUP;
  }
  // The shortage releases below never take the element being stored into.
  data_rx_reorder_mpdu* mp = mpdu_alloc();
  if (__builtin_expect(!mp, 0)) mp = mpdu_alloc_after_release(e);
  if (!mp) return store_undo(rp, e, nullptr);
  const uint64_t held = e->bitmap;
  const uint32_t h = held ? 64u - (uint32_t)__builtin_clzll(held) : 0;
  hold_link_mpdu(e, mp, first, slot, held, h);
  data_rx_reorder_msdu** tail = &mp->msdus;
  wal_rx_msdu* const end = first->chain_end;
  uint32_t stored = 0;
  for (wal_rx_msdu* m = first; m && m != end; m = m->next) {
    data_rx_reorder_msdu* hr = msdu_alloc();
    if (__builtin_expect(!hr, 0)) hr = msdu_alloc_after_release(e);
    if (!hr) {
      if (msdu_count) *msdu_count += stored;
      return store_undo(rp, e, mp);
    }
    ++stored;
    hold_fill(hr, m);
    *tail = hr;
    tail = &hr->next;
  }
  if (msdu_count) *msdu_count += stored;
  e->bitmap |= bit;
  if (slot > h) data_rx_ac_count(rp->vdev, data_rx_tid_to_ac(tid), DRX_AC_HOLES, slot - h);
  return DATA_RX_STORE_OK;
}

// ---- release and flush -------------------------------------------------------------------------

void data_rx_reorder_tid_release(data_rx_block* block, data_rx_peer* rp, data_rx_reorder_elem* e, uint32_t tid) {
  CMNOS_ASSERT_THREAD(WLAN_THREAD_BE);
  A_ASSERT_LINE(e, LINE_RELEASE_NO_ELEM);
  A_ASSERT_LINE(rp && rp->vdev, LINE_RELEASE_NO_PEER);
  data_rx_reorder_ac_waitlist_remove(e);
  data_rx_trace(rp, nullptr, tid, 0, 0, 7, 0, TRACE_MPDU, e->pdev_id);
  batch b;
  batch_init(&b);
  uint32_t passed = 0;
  // The window start and the bitmap move in registers and are written back
  // at each slot; a delivery to the host side in between reads them anew.
  data_rx_record_cache* const free_list = cache_of(CACHE_MPDU, g_wal_soc->rx_reorder_pool32);
  uint64_t bm = e->bitmap;
  uint16_t ws = rp->win_start[tid];
  while (bm & 1) {
    passed += release_head(block, rp, e, tid, &b, free_list);
    ws = (uint16_t)((ws + 1) & DATA_RX_SEQ_MASK);
    rp->win_start[tid] = ws;
    bm >>= 1;
    e->bitmap = bm;
    if (b.count > DATA_RX_DELIVER_BATCH) {
      batch_deliver(block, rp, tid, &b, 0);
      bm = e->bitmap;
      ws = rp->win_start[tid];
    }
  }
  batch_deliver(block, rp, tid, &b, 0);
  if (passed) data_rx_ac_count(rp->vdev, data_rx_tid_to_ac(tid), DRX_AC_PASSED, passed);
  if (e->mpdus)
    data_rx_reorder_ac_waitlist_add(e);
  else
    elem_free(rp, e);
  data_rx_trace(rp, nullptr, tid, 0, 0, 9, 0, TRACE_MPDU, 0);
}

void data_rx_reorder_tid_flush(data_rx_block* block, data_rx_peer* rp, data_rx_reorder_elem* e, uint32_t tid,
                               uint32_t reason, uint32_t win_end) {
  A_ASSERT(e && rp && reason < 6);
  data_rx_reorder_ac_waitlist_remove(e);
  const bool all = win_end == DATA_RX_WIN_NONE;
  const uint32_t target = all ? 0 : (win_end - rp->win_size[tid]) & DATA_RX_SEQ_MASK;
  A_ASSERT_LINE(e->mpdus && !(e->bitmap & 1), LINE_RELEASE_NOTHING);
  data_rx_trace(rp, nullptr, tid, 0, reason, 10, 0, TRACE_MPDU, e->pdev_id);
  batch b;
  batch_init(&b);
  const uint32_t ac = data_rx_tid_to_ac(tid);
  uint32_t i = 0, passed = 0;
  while (e->mpdus && (all || rp->win_start[tid] != target)) {
    A_ASSERT_LINE(i < rp->win_size[tid] && i < 64, LINE_RELEASE_SLOT);
    if (e->bitmap & 1) {
      // Every release is PN-checked, in order as in the in-order release:
      // a flush must not let a replay through.
      passed += release_head(block, rp, e, tid, &b);
    } else {
      data_rx_ac_count(rp->vdev, ac, DRX_AC_HOLES_SKIPPED);
    }
    rp->win_start[tid] = (uint16_t)((rp->win_start[tid] + 1) & DATA_RX_SEQ_MASK);
    e->bitmap >>= 1;
    ++i;
    if (b.count > DATA_RX_DELIVER_BATCH) batch_deliver(block, rp, tid, &b, FLUSH_FLAG);
  }
  batch_deliver(block, rp, tid, &b, FLUSH_FLAG);
  if (passed) data_rx_ac_count(rp->vdev, ac, kReasonWord[reason], passed);
  if (all) A_ASSERT_LINE(!e->mpdus, LINE_FLUSH_LEFT);
  if (e->mpdus) {
    // The MPDUs beyond a window end: in order ones are the caller's to release.
    i = 0;
    data_rx_reorder_ac_waitlist_add(e);
  } else {
    elem_free(rp, e);
  }
  data_rx_trace(rp, nullptr, tid, 0, reason, 11, 0, TRACE_MPDU, 0);
}

void data_rx_reorder_peer_free_all(data_rx_block* block, data_rx_peer* rp) {
  CMNOS_ASSERT_THREAD(WLAN_THREAD_BE);
  while (data_rx_reorder_elem* e = rp->reorder_elems) {
    data_rx_reorder_ac_waitlist_remove(e);
    while (data_rx_reorder_mpdu* mp = e->mpdus) {
      e->mpdus = mp->next;
      refill_append(block, mp->msdus);
      data_rx_reorder_mpdu_free(mp);
    }
    e->mpdus_last = nullptr;
    elem_free(rp, e);
  }
}

// ---- the host side's returns and the refill ---------------------------------------------------------

void data_rx_reorder_msdu_process_delivered_list(data_rx_block* block, data_rx_reorder_msdu* list) {
  CMNOS_ASSERT_THREAD(WLAN_THREAD_BE);
  while (list) {
    data_rx_reorder_msdu* next = list->next;
    list->next = nullptr;
    A_ASSERT_LINE(!(list->info & DATA_RX_INFO_KIND), LINE_NOT_MSDU_RECORD);
    if (list->buf0 != DATA_RX_POISON && list->buf1 != DATA_RX_POISON) {
      // Not handed on: its buffers go back to the ring.
      refill_append(block, list);
    } else {
      data_rx_reorder_msdu_free(list);
    }
    list = next;
  }
}

uint32_t data_rx_reorder_buff_refill_req(void* b, uint64_t* dest, uint32_t max, uint32_t* out_count, void* ring) {
  CMNOS_ASSERT_THREAD(WLAN_THREAD_BE);
  auto* block = static_cast<data_rx_block*>(b);
  uint32_t n = 0;
  while (block && dest && n < max && block->refill_head) {
    data_rx_reorder_msdu* m = block->refill_head;
    block->refill_head = m->next;
    if (!block->refill_head) block->refill_tail = &block->refill_head;
    A_ASSERT_LINE(!(m->info & DATA_RX_INFO_KIND), LINE_REFILL_NOT_MSDU);
    // The buffer goes back to the ring as its owner's.
    if (m->provider) wal_rx_ring_set_entry_owner(ring, &dest[n], m->provider);
    dest[n++] = (uint64_t)m->buf1 << 32 | m->buf0;
    data_rx_reorder_msdu_free(m);
    data_rx_soc_count(DRX_SOC_MSDU_REFILLED);
  }
  if (out_count) *out_count = n;
  return n;
}

// ---- block-ack request (thread message 78) ------------------------------------------------------------

void data_rx_reorder_bar_msg_handler(void*, void* buf, uint16_t len) {
  CMNOS_ASSERT_THREAD(WLAN_THREAD_BE);
  data_rx_block* block = data_rx_get_block();
  data_rx_bar_msg m;
  if (!buf || len < sizeof m) {
    WLAN_MSG(MSG_LEGACY_ERROR, "data_rx: block-ack request message of %u bytes ignored", len);
    return;
  }
  memcpy(&m, buf, sizeof m);
  if (!block || !m.peer) return;
  if (!(m.peer->addr_flags & WAL_PEER_ADDR_AUTHORIZED) || (m.peer->rx_flags & WAL_PEER_RX_F_BAR_BYPASS)) {
    WLAN_MSG(MSG_LEGACY_MED, "data_rx: block-ack request of an unauthorised or bypassing peer ignored", 0);
    return;
  }
  data_rx_peer* rp = data_rx_peer_of(m.peer);
  if (!rp) return;
  if (m.tid > DATA_RX_TID_NON_QOS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "data_rx: block-ack request for TID %u ignored", m.tid);
    return;
  }
  const uint32_t tid = m.tid, ssn = m.ssn & DATA_RX_SEQ_MASK;
  const uint16_t before = (uint16_t)((ssn + DATA_RX_SEQ_MOD - 1) & DATA_RX_SEQ_MASK);
  data_rx_reorder_elem* e = data_rx_reorder_tid_get_elem(rp->reorder_elems, tid);
  if (rp->win_start[tid] == DATA_RX_WIN_NONE) {
    if (!e) rp->win_start[tid] = before;
    return;
  }
  const uint32_t d = (ssn - rp->win_start[tid] - 1) & DATA_RX_SEQ_MASK;
  if (d > DATA_RX_SEQ_AHEAD_MAX) {
    WLAN_MSG(MSG_LEGACY_MED, "data_rx: block-ack request SSN %u behind the window start %u ignored", ssn,
             rp->win_start[tid]);
    return;
  }
  if (!e) {
    rp->win_start[tid] = before;
    return;
  }
  if (d >= rp->win_size[tid]) {
    data_rx_reorder_tid_flush(block, rp, e, tid, DATA_RX_REL_BAR, DATA_RX_WIN_NONE);
    rp->win_start[tid] = before;
  } else {
    data_rx_reorder_tid_flush(block, rp, e, tid, DATA_RX_REL_BAR, (ssn + rp->win_size[tid] - 1) & DATA_RX_SEQ_MASK);
  }
  e = data_rx_reorder_tid_get_elem(rp->reorder_elems, tid);
  if (e && (e->bitmap & 1)) data_rx_reorder_tid_release(block, rp, e, tid);
}

// ---- delivery of frames the receive offload inspected ----------------------------------------

namespace {
constexpr uint32_t INFO_ONE_BUF = 1u << INFO_BUFS_SHIFT;
constexpr uint32_t INFO_W6_MARKED = 1u << 28;
}  // namespace

// The staged record of an inspected frame: its own, not the release's, since
// the offload decides inside a delivery that may be walking a release's
// staged records.
WLAN_BSS static wal_rx_msdu data_rx_offload_stage;

int data_rx_offload_deliver_msdu(const uint8_t* rec) {
  CMNOS_ASSERT_THREAD(WLAN_THREAD_BE);
  data_rx_block* block = data_rx_get_block();
  if (!block || !rec || !g_wal_soc) return -1;
  data_rx_reorder_msdu* m = msdu_alloc();
  if (!m) {
    // Let the reorder buffers give elements back, then once more.
    ++block->offload_elem_miss;
    release_oldest_except(nullptr);
    m = msdu_alloc();
    if (!m) return -1;
  }
  ++block->offload_elems;
  const uint32_t w3 = wlan_get_le32(rec + 12), w4 = wlan_get_le32(rec + 16);
  const uint32_t w6 = wlan_get_le32(rec + 24);
  m->next = nullptr;
  m->buf0 = wlan_get_le32(rec + 4);
  m->buf1 = wlan_get_le32(rec + 8);
  const uint32_t pdev_id = RX_OFFLOAD_W3_PDEV.get(w3);
  m->info = RX_OFFLOAD_W3_MSDU_LEN.get(w3) << INFO_LEN_SHIFT | INFO_ONE_BUF |
            RX_OFFLOAD_W6_DECISION.get(w6) << INFO_CLASS_SHIFT | (pdev_id & 3) << INFO_PDEV_SHIFT |
            (RX_OFFLOAD_W4_FLAG30.get(w4) ? INFO_S8 : 0) | (RX_OFFLOAD_W4_CODE.get(w4) ? INFO_MARK : 0) |
            (RX_OFFLOAD_W6_FLAG4.get(w6) ? INFO_S15 : 0) | (RX_OFFLOAD_W6_MARKED.get(w6) ? INFO_W6_MARKED : 0);
  m->msdu_flags = (uint8_t)RX_OFFLOAD_W3_BYTE.get(w3);
  m->provider = 0;
  m->status7 = wlan_get_le32(rec + 20);
  // One staged record of the ring's form, as a reorder release hands them.
  wal_rx_msdu& s = data_rx_offload_stage;
  memset(&s, 0, sizeof s);
  s.paddr_lo = m->buf0;
  s.paddr_hi = m->buf1;
  s.status = RX_OFFLOAD_W3_MSDU_LEN.get(w3) << WAL_RX_MSDU_LEN_SHIFT | 1u << 16 |
             RX_OFFLOAD_W6_DECISION.get(w6) << WAL_RX_MSDU_CLASS_SHIFT | (pdev_id & 3) << WAL_RX_MSDU_PDEV_SHIFT |
             (RX_OFFLOAD_W4_CODE.get(w4) ? (uint32_t)WAL_RX_MSDU_MARK : 0u);
  s.flags = (uint8_t)(m->msdu_flags & ~WAL_RX_MSDU_DROP_BITS);
  wal_rx_msdu* kept = nullptr;
  if (block->deliver_cb)
    block->deliver_cb(pdev_id, (uint16_t)RX_OFFLOAD_W4_VAL16.get(w4), (uint8_t)RX_OFFLOAD_W4_VAL5.get(w4),
                      (uint8_t)RX_OFFLOAD_W4_TID.get(w4), &s, 1, &kept, DATA_RX_ORIGIN_REORDER);
  if (s.paddr_lo == WAL_RX_POISON && s.paddr_hi == WAL_RX_POISON) m->buf0 = m->buf1 = DATA_RX_POISON;
  data_rx_reorder_msdu_process_delivered_list(block, m);
  return 0;
}
