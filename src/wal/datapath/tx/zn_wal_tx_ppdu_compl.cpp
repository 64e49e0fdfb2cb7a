// PPDU completion: which MPDUs of a completed PPDU were delivered, which go
// back into their TID queue in transmission order and which are given up;
// the TID's window moves past the finished positions; the finished MPDUs
// reach the TID's thread in software status records, where the purge ends
// their lives. The hardware status entries are released through the hole
// map, so that entries settled out of order free the ring in order.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_time.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_seq.h"
#include "whal/whal_hwsch.h"
#include "whal/whal_main.h"

CMNOS_ASSERT_FILE("zn_wal_tx_send");

namespace {
constexpr uint32_t kBits = 64, kSeqMod = 4096;
constexpr uint32_t kTidFlushing = 1u << 4;  // TID flag: a flush is under way
constexpr uint32_t kBaTidMax = 15;          // the TIDs of block-ack agreements

inline wal_tx_desc* at(const wal_tx_desc_pool* pool, uint32_t i) { return wal_tx_desc_at(pool, i); }
inline uint64_t low_bits(uint32_t n) { return n >= kBits ? ~0ull : (1ull << n) - 1; }

void append(wal_tx_mpdu_list* l, wal_tx_desc* d) {
  d->word[12] = 0;
  *l->tail = d->index;
  l->tail = &d->word[12];
}

// The completion-pending list of a completion status.
uint32_t pending_list(uint32_t status) {
  switch (status) {
    case TX_COMPL_ST_OK: return 0;
    case TX_COMPL_ST_FAILED: return 2;
    default: return 1;
  }
}
}  // namespace

// ---- PN slots and the transmit-completion event --------------------------------------------------
void tx_send_update_pn_completion(wal_peer_tid* t, const wal_tx_ppdu* p, uint64_t finished) {
  A_ASSERT(cmnos_rmutex_held_by_me(&t->lock));
  constexpr uint32_t kWordBits = 64, kSlots = TX_SEND_PN_SLOTS;
  const int32_t e = tx_send_pn_step_exp(t);
  // The PPDU's slots were counted from its own first PN; the TID's window
  // may have moved on since (never past a slot still held).
  const uint64_t moved = t->fpn_lo - p->pn_lo;
  const uint64_t shift = e >= 0 ? (e < 64 ? moved >> e : 0) : (-e < 64 ? moved << -e : kSlots);
  uint32_t k = 0;
  for (uint32_t w = 0; w < TX_SEND_PN_WORDS; ++w) {
    for (uint64_t bits = p->pn_slots[w]; bits; bits &= bits - 1, ++k) {
      if (!((finished >> k) & 1)) continue;
      const uint64_t slot = (uint64_t)w * kWordBits + (uint64_t)__builtin_ctzll(bits);
      if (slot < shift || slot - shift >= kSlots)
        cmnos_assert(cmnos_assert_file_, "tx_send_update_pn_completion", __LINE__);
      const uint64_t s = slot - shift;
      t->pn_bitmap[s / kWordBits] &= ~(1ull << (s % kWordBits));
    }
  }
  tx_send_pn_window_realign(t);
}

void tx_send_pn_window_realign(wal_peer_tid* t) {
  A_ASSERT(cmnos_rmutex_held_by_me(&t->lock));
  constexpr uint32_t kWordBits = 64, kSlots = TX_SEND_PN_SLOTS;
  const int32_t e = tx_send_pn_step_exp(t);
  // The window starts again at its first held slot; an empty window keeps
  // no PN (the next reservation starts from the peer's).
  uint32_t first = kSlots;
  for (uint32_t w = 0; w < TX_SEND_PN_WORDS && first == kSlots; ++w)
    if (t->pn_bitmap[w]) first = w * kWordBits + (uint32_t)__builtin_ctzll(t->pn_bitmap[w]);
  if (first == kSlots) {
    t->fpn_hi = t->lpn_hi;
    t->fpn_lo = t->lpn_lo;
    return;
  }
  if (first == 0) return;
  const uint64_t step = e >= 0 ? (uint64_t)first << e : (uint64_t)first >> -e;
  const uint64_t was = t->fpn_lo;
  t->fpn_lo += step;
  if (t->fpn_lo < was) ++t->fpn_hi;
  const uint32_t ws = first / kWordBits, bs = first % kWordBits;
  for (uint32_t w = 0; w < TX_SEND_PN_WORDS; ++w) {
    const uint64_t lo = w + ws < TX_SEND_PN_WORDS ? t->pn_bitmap[w + ws] : 0;
    const uint64_t hi = w + ws + 1 < TX_SEND_PN_WORDS ? t->pn_bitmap[w + ws + 1] : 0;
    t->pn_bitmap[w] = bs ? (lo >> bs) | (hi << (kWordBits - bs)) : lo;
  }
}

void tx_send_handle_completion(wal_peer_tid* t, const tx_send_isr_rec* rec, const wal_tx_desc* mpdu,
                               uint32_t status) {
  constexpr uint32_t kEncapBits = 3u << 16;       // word 0 bits 16-17
  constexpr uint32_t kQosDataMask = 0x8c, kQosData = 0x88, kQosOffset = 24, kQosEnd = 26;
  wal_peer* peer = t ? t->peer : nullptr;
  if (!peer || !mpdu) return;
  const uint32_t tidnum = wal_peer_tid_num(t);
  const bool local = (mpdu->word[4] & WAL_TX_DESC_W4_LOCAL) && !(mpdu->word[0] & kEncapBits);
  uint32_t fc = 0, qos = 0;
  if (local) {
    // A local frame's MSDU id is the index of its local descriptor, which
    // keeps the frame's header as its sender built it.
    const wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
    const uint32_t id = wal_tx_desc_msdu_id(mpdu);
    if (pool && id && id <= pool->local_count) {
      const wal_local_frag_desc* l = wal_local_frag_desc_at(pool, id);
      fc = l->frame_control;
      const uint32_t len = l->len_word >> 16;
      if (l->frame && len >= kQosEnd && (l->frame[0] & kQosDataMask) == kQosData)
        qos = (uint32_t)l->frame[kQosOffset] | (uint32_t)l->frame[kQosOffset + 1] << 8;
    }
  }
  uint32_t ev[WAL_PEER_DATA_EV_RECORD_WORDS] = {};
  ev[TX_COMPL_EV_WORD_EVENT] = TX_COMPL_PEER_EV_TX_DONE;
  ev[TX_COMPL_EV_WORD_FC] = fc;
  ev[TX_COMPL_EV_WORD_QOS] = tidnum < WAL_TID_NON_QOS ? qos : 0;
  ev[TX_COMPL_EV_WORD_KIND] = rec ? rec->ts.result : 0;
  ev[TX_COMPL_EV_WORD_FAILED] = status == TX_COMPL_ST_OK ? 0u : (uint32_t)TX_COMPL_EV_NOT_DELIVERED;
  ev[TX_COMPL_EV_WORD_TID] = tidnum;
  ev[TX_COMPL_EV_WORD_LOCAL] = local ? 1 : 0;
  ev[TX_COMPL_EV_WORD_STATUS] = status;
  zn_wal_peer_deliver_event(peer, ev, TX_COMPL_PEER_EV_TX_DONE);
}

// ---- transmit-status packet-info records ----------------------------------------------------------
WLAN_BSS uint32_t g_wal_tx_pkt_types;
namespace {
WLAN_BSS const wal_tx_pkt_info_ops* g_tx_pkt_info_ops;
WLAN_BSS uint32_t g_tx_pkt_info_dropped;  // records that found no buffer

// The record flags of a PPDU: self-generated, a local frame's, a host frame's.
uint32_t pkt_info_flags(const wal_tx_ppdu* p) {
  if (p && (p->user[0].ctrl & TX_PPDU_CTRL_SELFGEN)) return WAL_TX_PKT_INFO_F_SELFGEN;
  if (p && p->user[0].mpdu_list.head) {
    const wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
    if (pool && (at(pool, p->user[0].mpdu_list.head)->word[4] & WAL_TX_DESC_W4_LOCAL)) return WAL_TX_PKT_INFO_F_LOCAL;
  }
  return WAL_TX_PKT_INFO_F_HOST;
}
}  // namespace

void wal_tx_register_pkt_info_ops(const wal_tx_pkt_info_ops* ops) {
  __atomic_store_n(&g_tx_pkt_info_ops, ops, __ATOMIC_RELEASE);
}
void wal_tx_set_pkt_types(uint32_t types) { __atomic_store_n(&g_wal_tx_pkt_types, types, __ATOMIC_RELAXED); }
uint32_t wal_tx_pkt_info_write(uint32_t type, const void* payload, uint32_t len, uint32_t flags, uint32_t tag,
                               uint32_t mac_id) {
  const wal_tx_pkt_info_ops* ops = __atomic_load_n(&g_tx_pkt_info_ops, __ATOMIC_ACQUIRE);
  uint8_t* buf = nullptr;
  if (!ops || !ops->reserve || !ops->record || !ops->reserve(&buf, type, len) || !buf) return 0;
  memcpy(buf, payload, len);
  ops->record(buf, type, len, flags, tag, mac_id);
  return 1;
}

void tx_send_proc_pkt_info(wal_pdev* pdev, const tx_send_isr_rec* rec, const uint8_t* const* entries) {
  constexpr uint32_t kRec = WAL_TX_PKT_INFO_REC_BYTES, kEntry = WAL_TX_PKT_INFO_ENTRY_BYTES;
  constexpr uint32_t kTwoEntriesMax = 4;
  const wal_tx_pkt_info_ops* ops = __atomic_load_n(&g_tx_pkt_info_ops, __ATOMIC_ACQUIRE);
  if (!ops || !ops->reserve || !ops->record || !pdev || !rec) return;
  const uint32_t n = entries ? (rec->n_entries >= 2 && rec->n_entries <= kTwoEntriesMax ? 2u : rec->n_entries ? 1u : 0u)
                             : 0u;
  const uint32_t len = kRec + n * kEntry;
  uint8_t* buf = nullptr;
  if (!ops->reserve(&buf, WAL_TX_PKT_INFO_REC_STATUS, len) || !buf) {
    // No room in the packet log: the record is lost, the completion goes on.
    ++g_tx_pkt_info_dropped;
    return;
  }
  // The completion record's fields, without the firmware's pointers (the
  // MPDU lists are given by their first descriptor index).
  struct __attribute__((packed)) {
    uint32_t head_a, a_words[3], head_b, b_words[3];
    whal_tx_status ts;
    uint16_t first_idx;
    uint8_t n_entries;
    uint32_t flags;
    uint16_t cmd_tag;
    uint8_t queue, user;
    uint16_t win_base;
    uint64_t positions, acked, tried, pn[6];
    uint16_t ring_idx;
  } r;
  static_assert(sizeof r <= kRec, "the completion record fits its packet-info block");
  r.head_a = rec->list_a.head;
  memcpy(r.a_words, rec->a_words, sizeof r.a_words);
  r.head_b = rec->list_b.head;
  memcpy(r.b_words, rec->b_words, sizeof r.b_words);
  r.ts = rec->ts;
  r.first_idx = rec->first_idx;
  r.n_entries = n ? rec->n_entries : 0;
  r.flags = rec->flags;
  r.cmd_tag = rec->cmd_tag;
  r.queue = rec->queue;
  r.user = rec->user;
  r.win_base = rec->win_base;
  r.positions = rec->positions;
  r.acked = rec->acked;
  r.tried = rec->tried;
  memcpy(r.pn, rec->pn, sizeof r.pn);
  r.ring_idx = rec->ring_idx;
  memset(buf, 0, kRec);
  memcpy(buf, &r, sizeof r);
  for (uint32_t k = 0; k < n; ++k) memcpy(buf + kRec + k * kEntry, entries[k], kEntry);
  ops->record(buf, WAL_TX_PKT_INFO_REC_STATUS, len, pkt_info_flags(rec->ppdu), rec->cmd_tag, pdev->pdev_id);
}

void tx_send_diag_pkt_info(wal_pdev* pdev, const void* rec, uint32_t len) {
  if (!pdev || !rec) return;
  if (!wal_tx_pkt_info_write(WAL_TX_PKT_INFO_REC_DIAG, rec, len, 0, 0, pdev->pdev_id)) ++g_tx_pkt_info_dropped;
}

void tx_send_post_pkt_info(wal_pdev* pdev, wal_txq* q, wal_tx_ppdu* p, const wal_peer_tid* t) {
  const wal_tx_pkt_info_ops* ops = __atomic_load_n(&g_tx_pkt_info_ops, __ATOMIC_ACQUIRE);
  if (!ops || !ops->reserve || !ops->record || !pdev || !q || !p || !p->desc) return;
  constexpr uint32_t kLen = sizeof(whal_ppdu_desc);
  constexpr uint32_t kWordsAt = WAL_TX_PKT_INFO_SW_TAG_BYTES;
  static_assert(kWordsAt + 4 * WAL_TX_PKT_INFO_SW_WORDS <= WHAL_PPDU_SW_AREA_BYTES, "the words fit the software area");
  uint8_t* buf = nullptr;
  if (!ops->reserve(&buf, WAL_TX_PKT_INFO_REC_PPDU, kLen) || !buf) {
    ++g_tx_pkt_info_dropped;
    return;
  }
  // The software area: the command's tag (posting filled it), then how the
  // PPDU was built.
  uint32_t w[WAL_TX_PKT_INFO_SW_WORDS] = {};
  const uint16_t tag = (uint16_t)p->desc->cmd[0];
  const wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  if (pool && p->user[0].mpdu_list.head)
    memcpy(&w[WAL_TX_PKT_INFO_SW_MPDU], &at(pool, p->user[0].mpdu_list.head)->word[7], 4 * sizeof(uint32_t));
  const tx_send_seq* seq = p->seq;
  if (seq) {
    constexpr uint32_t kCountBits = 0xfffff;
    const auto* next = static_cast<const tx_send_seq*>(seq->next);
    w[WAL_TX_PKT_INFO_SW_SEQ] = (seq->policy & 0xf) << 28 | (seq->kind & 0xf) << 24 |
                                (seq->cmds_posted & kCountBits) << 4 | (next ? 1u << 2 : 0u) |
                                (next && t && next->user[0].tid == t ? 1u : 0u);
  }
  if (t) {
    w[WAL_TX_PKT_INFO_SW_LIMITS] = (seq ? seq->mpdu_limit & 0xffff : 0u) | (uint32_t)t->win_size << 16 |
                                   (uint32_t)t->free_slots << 24;
    w[WAL_TX_PKT_INFO_SW_TID_FLAGS] = t->sched_flags;
    w[WAL_TX_PKT_INFO_SW_PN] = (uint32_t)t->pn_bitmap[0];
    w[WAL_TX_PKT_INFO_SW_PN + 1] = (uint32_t)(t->pn_bitmap[0] >> 32);
  }
  w[WAL_TX_PKT_INFO_SW_PDEV] = pdev->tx_ppdus;
  w[WAL_TX_PKT_INFO_SW_Q_OUT] = (uint32_t)(int32_t)q->outstanding;
  w[WAL_TX_PKT_INFO_SW_Q_DONE] = q->end_count;
  w[WAL_TX_PKT_INFO_SW_BURST] = q->burst;
  uint8_t* area = p->desc->sw_area;
  memset(area, 0, WHAL_PPDU_SW_AREA_BYTES);
  wlan_put_le16(area, tag);
  for (uint32_t i = 0; i < WAL_TX_PKT_INFO_SW_WORDS; ++i) wlan_put_le32(area + kWordsAt + 4 * i, w[i]);
  // Where the MAC's status writer stood when the PPDU went in.
  p->reg_snapshot = whal_hwsch_get_status_hw_idx(static_cast<wal_tx_pdev*>(pdev->tx_send)->mac);
  memcpy(buf, p->desc, kLen);
  ops->record(buf, WAL_TX_PKT_INFO_REC_PPDU, kLen, pkt_info_flags(p), tag, pdev->pdev_id);
}

// ---- hole map and ISR records ----------------------------------------------------------------------
void tx_send_track_holes_and_fwd_hw_tail_idx(wal_pdev* pdev, uint32_t idx, uint32_t count, tx_send_isr_rec*,
                                             uint32_t) {
  auto* ctx = static_cast<wal_tx_pdev*>(pdev->tx_send);
  const uint32_t n = ctx->status.entries;
  if (idx >= n || count == 0 || count > n) cmnos_assert(cmnos_assert_file_, "tx_send_track_holes_and_fwd_hw_tail_idx", __LINE__);
  tx_send_compl& c = ctx->cmpl;
  cmnos_rmutex_lock(&c.lock);
  const uint32_t tail = g_whal_hwsch_ring[ctx->mac->mac_id & 1][WHAL_HWSCH_STATUS_RING].cons_idx % n;
  if (tail != idx) {
    // Out of order: the entries wait in the hole map for the tail.
    for (uint32_t k = 0; k < count; ++k) c.hole_map |= 1u << ((idx + k) % n);
    cmnos_rmutex_unlock(&c.lock);
    return;
  }
  uint32_t total = count;
  for (uint32_t i = (idx + count) % n; c.hole_map & (1u << i); i = (i + 1) % n) {
    c.hole_map &= ~(1u << i);
    ++total;
  }
  whal_hwsch_status_fwd_tail_idx(ctx->mac, total);
  cmnos_rmutex_unlock(&c.lock);
}

void tx_send_reclaim_isr_status(wal_tx_pdev* ctx, tx_send_isr_ring* ring) {
  if (!ring || !ring->base || ring->rd == ring->wr) cmnos_assert(cmnos_assert_file_, "tx_send_reclaim_isr_status", __LINE__);
  const tx_send_isr_rec& r = ring->base[ring->rd];
  if (r.list_a.head || r.list_b.head)
    WLAN_MSG(MSG_LEGACY_ERROR, "tx_send_reclaim_isr_status: record %u still holds MPDUs", ring->rd);
  (void)ctx;
  ring->rd = (uint16_t)((ring->rd + 1) % ring->size);
}

// ---- requeue and window ----------------------------------------------------------------------------
uint32_t tx_send_requeue_mpdus_at_head(wal_peer_tid* t, wal_tx_mpdu_list* list, uint32_t retry_flag) {
  const wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  if (!list->head) return 0;
  // After the MPDUs requeued before (they carry the retry flag and sit at
  // the head), before everything queued since: transmission order.
  uint32_t* link = &t->q_head;
  while (*link && (at(pool, *link)->word[4] & WAL_TX_DESC_W4_RETRY)) link = &at(pool, *link)->word[12];
  uint32_t n = 0, last = 0;
  for (uint32_t i = list->head; i; i = at(pool, i)->word[12]) {
    if (retry_flag) at(pool, i)->word[4] |= WAL_TX_DESC_W4_RETRY;
    last = i;
    ++n;
  }
  const uint32_t rest = *link;
  *link = list->head;
  at(pool, last)->word[12] = rest;
  if (!rest) t->q_tail = &at(pool, last)->word[12];
  list->head = 0;
  list->tail = &list->head;
  return n;
}

uint32_t tx_send_merge_reque_mpdus(wal_tx_mpdu_list* list, wal_peer_tid* t, uint64_t requeue, uint32_t retry_flag) {
  const wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  wal_tx_mpdu_list kept{0, nullptr}, back{0, nullptr};
  kept.tail = &kept.head;
  back.tail = &back.head;
  uint32_t bit = 0;
  for (uint32_t i = list->head; i;) {
    wal_tx_desc* d = at(pool, i);
    i = d->word[12];
    append((requeue >> bit & 1) ? &back : &kept, d);
    ++bit;
  }
  *list = kept.head ? kept : wal_tx_mpdu_list{0, &list->head};
  if (!kept.head) list->tail = &list->head;
  return tx_send_requeue_mpdus_at_head(t, &back, retry_flag);
}

void tx_send_update_win_completion(wal_peer_tid* t, uint64_t done, uint64_t requeue) {
  const uint32_t z = t->win_size ? t->win_size : 1;
  const uint64_t mask = low_bits(z);
  // Finished positions leave the outstanding set; requeued ones are free
  // again, so that the retried MPDUs take their old positions (their
  // sequence numbers) first.
  // Only positions that come back free count as free slots: an MPDU
  // requeued without a position of its own gives none back.
  const uint64_t back = requeue & mask & ~t->win_bitmap;
  t->out_bitmap &= ~(done | requeue);
  t->win_bitmap = (t->win_bitmap | back) & mask;
  uint32_t f = t->free_slots + (uint32_t)__builtin_popcountll(back);
  const uint64_t finished = ~(t->win_bitmap | t->out_bitmap) & mask;
  uint32_t adv = 0;
  while (adv < z && (finished >> adv & 1)) ++adv;
  if (adv) {
    t->win_start = (uint16_t)((t->win_start + adv) % kSeqMod);
    t->out_bitmap = adv >= kBits ? 0 : t->out_bitmap >> adv;
    t->win_bitmap = ((adv >= kBits ? 0 : t->win_bitmap >> adv) | (low_bits(adv) << (z - adv))) & mask;
    f += adv;
  }
  t->free_slots = (uint8_t)(f > z ? z : f);
}

// ---- software status records --------------------------------------------------------------------------
uint32_t tx_send_generate_tx_status(wal_pdev* pdev, wal_peer_tid* tid, const tx_send_isr_rec* rec, uint32_t thread,
                                    wal_tx_mpdu_list* done, wal_tx_mpdu_list* second, uint32_t flags,
                                    uint32_t status) {
  if (thread > WAL_TX_THREAD_BE) cmnos_assert(cmnos_assert_file_, "tx_send_generate_tx_status", __LINE__);
  auto* ctx = static_cast<wal_tx_pdev*>(pdev->tx_send);
  tx_send_sw_ring& r = ctx->cmpl.sw[thread];
  tx_send_sw_status* s = tx_send_get_tx_status_head(&r);
  if (!s) {
    // The DSR stage checks for room before each record: this is a fault.
    WLAN_MSG(MSG_LEGACY_ERROR, "tx_send_generate_tx_status: thread %u ring full", thread);
    cmnos_assert_soft(cmnos_assert_file_, "tx_send_generate_tx_status", __LINE__);
    return 0;
  }
  s->tid = tid;
  if (rec) s->ts = rec->ts;
  s->status = status;
  s->flags = flags;
  if (done && done->head) {
    s->list1 = *done;
    if (done->tail == &done->head) s->list1.tail = &s->list1.head;
    done->head = 0;
    done->tail = &done->head;
  }
  if (second && second->head) {
    s->list2 = *second;
    second->head = 0;
    second->tail = &second->head;
  }
  __atomic_store_n(&r.wr, (uint16_t)((r.wr + 1) % r.size), __ATOMIC_RELEASE);
  tx_send_sw_status_posted(pdev, thread);
  return 1;
}

// ---- the PPDU completion ---------------------------------------------------------------------------
void tx_send_dsr_proc_ppdu_done(wal_pdev* pdev, tx_send_isr_rec* rec) {
  if (!rec->seq) cmnos_assert(cmnos_assert_file_, "tx_send_dsr_proc_ppdu_done", __LINE__);
  wal_peer_tid* t = rec->tid;
  wal_tx_ppdu* p = rec->ppdu;
  wal_tx_mpdu_list& mpdus = p->user[0].mpdu_list;
  if (!t) {
    mpdus.head = 0;
    mpdus.tail = &mpdus.head;
    return;
  }
  const uint32_t kind = rec->ts.result;
  const bool flushing = (t->sched_flags & kTidFlushing) != 0;
  uint32_t status = TX_COMPL_ST_FAILED;
  if (kind == TX_STATUS_KIND_OK)
    status = TX_COMPL_ST_OK;
  else if (flushing)
    status = TX_COMPL_ST_FLUSHED;
  else if (kind == TX_STATUS_KIND_TXOP)
    status = TX_COMPL_ST_TXOP;
  const wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  // The ISR stage placed the bitmaps against the window as it was then; a
  // record settled before this one may have moved it on since (never past
  // a position of this PPDU).
  cmnos_rmutex_lock(&t->lock);
  const uint32_t moved = (uint32_t)(t->win_start - rec->win_base) % kSeqMod;
  cmnos_rmutex_unlock(&t->lock);
  if (moved) {
    rec->positions = moved >= kBits ? 0 : rec->positions >> moved;
    rec->acked = moved >= kBits ? 0 : rec->acked >> moved;
    rec->tried = moved >= kBits ? 0 : rec->tried >> moved;
    rec->win_base = (uint16_t)((rec->win_base + moved) % kSeqMod);
  }
  const bool success = rec->acked != 0;
  // The receiver acknowledged data of the host: the peer's transmit
  // activity, once per PPDU (the firmware's own frames, such as the null
  // frames of power save and keepalive, are no traffic of the link).
  const uint32_t tidnum = wal_peer_tid_num(t);
  if (success && t->peer && tidnum <= WAL_TID_NON_QOS && mpdus.head &&
      !(at(pool, mpdus.head)->word[4] & WAL_TX_DESC_W4_LOCAL)) {
    wal_peer_stamp_activity(t->peer, 0, wal_tid_to_ac(tidnum), cmnos_get_time_us64());
  }
  // The failure that reaches the TID's retry limit gives up the MPDUs
  // still unacknowledged.
  const uint32_t limit = t->retry_limit ? (uint32_t)t->retry_limit : (uint32_t)TX_COMPL_RETRY_DEFAULT;
  // A frame the firmware retries itself goes by its own lifetime and retries.
  const bool own_retry = (rec->flags & TX_ISR_F_SW_RETRY) != 0;
  const bool give_up = flushing || (rec->flags & TX_ISR_F_GIVE_UP) ||
                       (!success && !own_retry && t->sw_retry_fail + 1u >= limit);
  // The PPDU's first MPDU: its length and whether it was on its first attempt.
  const wal_tx_desc* head = mpdus.head ? at(pool, mpdus.head) : nullptr;
  const uint32_t head_len = head ? wal_tx_desc_mpdu_len(head) : 0;
  const bool head_first_try = head && !(head->word[4] & WAL_TX_DESC_W4_RETRY);
  wal_tx_mpdu_list done{0, nullptr}, failed{0, nullptr}, back{0, nullptr};
  done.tail = &done.head;
  failed.tail = &failed.head;
  back.tail = &back.head;
  uint64_t fin = 0, req = 0, pos = rec->positions, fin_order = 0;
  uint32_t requeued = 0, k = 0;
  const uint32_t fail_status = status == TX_COMPL_ST_OK ? (uint32_t)TX_COMPL_ST_FAILED : status;
  for (uint32_t i = mpdus.head; i; ++k) {
    wal_tx_desc* d = at(pool, i);
    i = d->word[12];
    const uint64_t b = pos & (~pos + 1);  // this MPDU's window position
    pos &= pos - 1;
    const bool acked = (b & rec->acked) != 0;
    if (acked || give_up) {
      // A frame whose completion is tracked tells its peer's notifiers now,
      // before the TID's thread frees its descriptor.
      if (d->word[4] & TX_COMPL_W4_TRACKED) tx_send_handle_completion(t, rec, d, acked ? TX_COMPL_ST_OK : fail_status);
      append(acked ? &done : &failed, d);
      fin |= b;
      if (k < kBits) fin_order |= 1ull << k;
    } else {
      append(&back, d);
      req |= b;
      ++requeued;
    }
  }
  mpdus.head = 0;
  mpdus.tail = &mpdus.head;
  cmnos_rmutex_lock(&t->lock);
  tx_send_requeue_mpdus_at_head(t, &back, 1);
  tx_send_update_win_completion(t, fin, req);
  if ((p->user[0].flags[1] & TX_PPDU_F3_PN_TRACK) && fin_order) tx_send_update_pn_completion(t, p, fin_order);
  t->queued = (uint16_t)(t->queued + requeued);
  if (!own_retry) {
    if (success || give_up) t->sw_retry_fail = 0;
    if (!success && !give_up) ++t->sw_retry_fail;
  }
  cmnos_rmutex_unlock(&t->lock);
  // The finished MPDUs go to their owner's thread: "WLAN BE" for host
  // frames; a local frame to its TID's thread, "WLAN RT" for the firmware's
  // own TIDs (whose purge frees the descriptors to that thread's list,
  // where their enqueue took them).
  const uint32_t first = done.head ? done.head : failed.head;
  const bool local = first && (at(pool, first)->word[4] & WAL_TX_DESC_W4_LOCAL);
  const uint32_t th = local ? wal_tx_tid_thread(t) : (uint32_t)WAL_TX_THREAD_BE;
  // Both records ask the TID's thread for the scheduler's wake-up while
  // frames remain queued: a frame enqueued behind these MPDUs (the TID not
  // empty, so the enqueue posted no wake-up) may have come after the
  // scheduler found the TID empty and took it off its list.
  const bool gave_up = failed.head != 0;
  constexpr uint32_t kRecFlags = TX_SW_F_WINDOW | TX_SW_F_WAKE;
  if (done.head) tx_send_generate_tx_status(pdev, t, rec, th, &done, nullptr, kRecFlags, TX_COMPL_ST_OK);
  if (failed.head) tx_send_generate_tx_status(pdev, t, rec, th, &failed, nullptr, kRecFlags, fail_status);
  // A TXOP abort for coexistence on the first attempt of a block-ack TID
  // whose first MPDU is too long to fit what is left of the TXOP: the TID's
  // thread runs its status-4 hook (its A-MSDUs are split), once per sequence.
  if (kind == TX_STATUS_KIND_TXOP && tx_send_is_coex_flush(&rec->ts)) {
    tx_send_seq* seq = rec->seq;
    WLAN_PRINTF(MSG_LEGACY_HIGH, "TXOP ABORT-pdev=%d,vdev=%d,peer=0x%x,tid=0x%x (flags=0x%x),consecutive failure=%d,misc=0x%x ",
                pdev->pdev_id, t->peer && t->peer->vdev ? t->peer->vdev->vdev_id : 0u,
                (uint32_t)(uintptr_t)t->peer, wal_peer_tid_num(t), t->sched_flags, t->sw_retry_fail, head_len);
    if (seq && seq->abort_state == TX_SEQ_ABORT_NONE && head_first_try && (t->sched_flags & TX_SEND_TID_F_BA) &&
        head_len > TX_COMPL_TXOP_SPLIT_BYTES) {
      rec->flags &= ~TX_ISR_F_FIRST_ABORT;
      tx_send_generate_tx_status(pdev, t, rec, WAL_TX_THREAD_BE, nullptr, nullptr, 0, TX_COMPL_ST_HOOK);
      seq->abort_state = TX_SEQ_ABORT_TXOP_SPLIT;
      t->sw_retry_fail = 0;
    }
  }
  // MPDUs given up under an agreement: the window moved past positions the
  // recipient never acknowledged, and it holds what follows behind them
  // until a block-ack request moves its window too (a flush marks its own).
  if (gave_up && !flushing && (t->sched_flags & TX_SEND_TID_F_BA) && !(t->sched_flags & TX_SEND_TID_F_BAR_DUE) &&
      wal_peer_tid_num(t) <= kBaTidMax) {
    WLAN_PRINTF(MSG_LEGACY_HIGH, " MAX AGG retries reached %d, tid_num:%d, non_agg_sw_retry_failure %d set BAR ", limit,
                wal_peer_tid_num(t), t->sw_retry_fail);
    t->sched_flags |= TX_SEND_TID_F_BAR_DUE;
  }
  // Block-ack mismatch: a block-ack request moves the peer's window.
  if (kind == TX_STATUS_KIND_MISMATCH && (t->sched_flags & TX_SEND_TID_F_BA)) {
    ++static_cast<wal_tx_pdev*>(pdev->tx_send)->cmpl.mismatches;
    t->sched_flags |= TX_SEND_TID_F_BAR_DUE;
  }
  if ((kind == TX_STATUS_KIND_OK || kind == TX_STATUS_KIND_FAILED) && wal_peer_tid_num(t) <= WAL_TID_NON_QOS)
    wal_tx_send_check_tx_ppdu_fail_threshold(pdev, t, rec, success);
}

// ---- the purge on the TID's thread ------------------------------------------------------------------
uint32_t tx_send_purge_mpdus(wal_pdev* pdev, wal_peer_tid* t, wal_tx_mpdu_list* l1, wal_tx_mpdu_list* l2,
                             uint32_t status) {
  wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  int verdict = -1;
  uint32_t consumed = 0;
  wal_tx_mpdu_list* const lists[2] = {l1, l2};
  for (wal_tx_mpdu_list* l : lists) {
    uint32_t* link = &l->head;
    while (*link) {
      wal_tx_desc* d = at(pool, *link);
      // Host frames (no local mark) are the local-frame completion's first refusal: tested here.
      const uint32_t v =
          (d->word[4] & WAL_TX_DESC_W4_LOCAL) && local_frame_handle_completion(pdev, t, nullptr, 0, d, status) ? 1 : 0;
      if (verdict >= 0 && (uint32_t)verdict != v) cmnos_assert(cmnos_assert_file_, "tx_send_purge_mpdus", __LINE__);
      verdict = (int)v;
      if (!v) {
        link = &d->word[12];
        continue;
      }
      *link = d->word[12];
      for (uint32_t k = d->index; k;) {
        wal_tx_desc* x = at(pool, k);
        k = x->word[0] & WAL_TX_DESC_W0_NEXT_MASK;
        tx_send_free_wal_tx_desc(pool, x, wal_tx_tid_thread(t));
      }
      ++consumed;
    }
    l->tail = link;
  }
  // The TID's counts are read by the transmit thread under the TID lock.
  cmnos_rmutex_lock(&t->lock);
  if (consumed) {
    if (t->pending_descs < consumed) cmnos_assert(cmnos_assert_file_, "tx_send_purge_mpdus", __LINE__);
    t->pending_descs = (uint16_t)(t->pending_descs - consumed);
    if (t->pending_descs < t->queued) cmnos_assert(cmnos_assert_file_, "tx_send_purge_mpdus", __LINE__);
  }
  if (verdict != 0) {
    cmnos_rmutex_unlock(&t->lock);
    return 0;
  }
  if (status > TX_COMPL_ST_TXOP) cmnos_assert(cmnos_assert_file_, "tx_send_purge_mpdus", __LINE__);
  const uint32_t list = pending_list(status);
  tx_send_queue_comp_pending_descs(pdev, t, l1, list, nullptr);
  tx_send_queue_comp_pending_descs(pdev, t, l2, list, nullptr);
  cmnos_rmutex_unlock(&t->lock);
  return 1;
}
