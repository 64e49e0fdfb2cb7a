// TID flush. A flush empties the transmit queue of one TID, of chosen TIDs
// of a peer or of every TID of a vdev's peers. Requests come from any
// thread and travel as thread message 30 to the transmit thread of the pdev
// that owns the queues; each request waits as a flush record on its TID,
// peer or vdev until every TID it names has been flushed, and its
// completion travels back as thread message 31 to the thread that asked.
//
// A TID with sequences in flight (or held by another path) is not flushed
// at once: its scheduler flags remember the flush (bit 4, and bit 15 tried
// only or bit 16 full) and the scheduler asks again when the TID's last
// sequence completes. A tried-only flush takes the frames at the head of
// the queue that were transmitted once and failed, completes them as
// failed and marks a block-ack request due, so that the receiver moves its
// window past them; a full flush completes every queued frame as flushed.
// The frames go to the TID's thread through the software status ring, like
// any other completion.
//
// Two shortages keep a request instead of losing it: with all 200 flush
// records in use the request waits in a small kept list and is served when
// a record comes back; with the status ring too full for the flushed
// frames the TID waits for the ring to drain and is flushed from the
// completion DSR.
#include <stddef.h>
#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "os/wlan_thread.h"
#include "tovu.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_connection_pause.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_flush.h"

CMNOS_ASSERT_FILE("zn_wal_tx_flush");

namespace {
enum : uint32_t {
  kRecords = 200,
  kKept = 64,                        // requests kept while every record is in use
  kRoomWait = 32,                    // TIDs per pdev waiting for status-ring room
  kPoolFlags = 1,
  kLogPost = 9731,
  kLogPeerPost = 9811,
  kLogFlushDone = 41424,
  kLogModule = 18,
  kTidHwFilter = 1u << 8,            // scheduler flag: the peer is filtered while the flush waits
  kPeerEventQueueEmpty = 8,
  kW4PnMarked = 1u << 28,
  kMaxDataTid = WAL_TID_NON_QOS,
  kThreadTac0 = 2,
  kThreadTac1 = 3,
  kPdevs = 2,
  kRingWaitPolls = 100000,           // 10 us apart: a second for the requester to drain its ring
  kRingWaitUs = 10,
};

struct flush_rec {
  flush_rec* next;
  wal_tx_flush_req req;
};
}  // namespace

struct wal_tx_flush_module;
struct wal_tx_flush_tid_ctx {
  flush_rec* head;
  flush_rec** tail;
  wal_tx_flush_module* module;
};
struct wal_tx_flush_peer_ctx {
  flush_rec* head;
  flush_rec** tail;
  wal_tx_flush_module* module;
  uint32_t vdev_wait;                // TIDs of this peer that vdev flushes still wait for
};
struct wal_tx_flush_vdev_ctx {
  flush_rec* head[2];                // requests served on "WLAN TAC0" and "WLAN TAC1"
  flush_rec** tail[2];
  wal_tx_flush_module* module;
};
namespace {
struct room_wait {
  wal_peer_tid* tid;
  uint8_t tried, filter, clear;
};
}  // namespace
struct wal_tx_flush_module {
  pool_ctxt* records;
  pool_ctxt* tids;
  pool_ctxt* peers;
  pool_ctxt* vdevs;
  // Requests kept while no record is free (both transmit threads: under
  // the interrupt lock), served in order as records come back.
  wal_tx_flush_req kept[kKept];
  uint8_t kept_thread[kKept];        // the thread that received each kept request
  uint32_t kept_count;
  uint32_t kept_total, kept_lost;
  uint8_t serving_kept[4];           // per transmit thread: kept requests are being served
  // TIDs whose flush waits for room in the pdev's status ring (each pdev's
  // transmit thread only).
  room_wait room[kPdevs][kRoomWait];
  uint32_t room_count[kPdevs];
};

WLAN_BSS wal_tx_flush_module* g_wal_tx_flush;

namespace {
void fail(const char* fn, uint32_t line) {
  WLAN_ERR("%s: broken flush state (line %u)", fn, line);
  cmnos_assert(cmnos_assert_file_, fn, line);
}
#define FLUSH_CHECK(cond, fn) \
  do {                        \
    if (!(cond)) fail(fn, __LINE__); \
  } while (0)

wal_tx_flush_module* module_of_soc() {
  return g_wal_soc ? static_cast<wal_tx_flush_module*>(g_wal_soc->tx_flush) : g_wal_tx_flush;
}

uint32_t pdev_slot(const wal_pdev* pdev) { return pdev && pdev->pdev_id ? 1 : 0; }

// The thread a request is served on: the caller's, or, before the threads
// run, the transmit thread of the pdev it names.
uint32_t serving_thread(const wal_pdev* pdev) {
  const int32_t self = cmnos_thread_self_id();
  if (cmnos_thread_started_count() && self >= 0) return (uint32_t)self;
  return pdev ? pdev->pause_thread : kThreadTac0;
}

// Sends `req` as message 30 to the transmit thread of `pdev`, or handles it
// in place while no thread runs.
void post_req(wal_pdev* pdev, const wal_tx_flush_req& req) {
  wlan_log_write(kLogPost, wlan_log_ctl(kLogModule, WLAN_LOG_LEVEL_ALWAYS, 3), req.kind, tx_hist_addr_word(req.obj),
                 req.options);
  WLAN_MSG(MSG_LEGACY_LOW, "%x %x %x", req.kind, tx_hist_addr_word(req.obj), req.options);
  if (!cmnos_thread_started_count()) {
    wal_tx_flush_req copy = req;
    wal_tx_flush_msg_hdlr(nullptr, &copy, sizeof copy);
    return;
  }
  cmnos_thread_ctxt* th = wlan_thread_get(pdev->pause_thread);
  FLUSH_CHECK(th, "tx_send_flush_tid");
  void* buf = cmnos_thread_msg_buf_alloc(th, WAL_TX_FLUSH_TIDS_MSG, sizeof req);
  memcpy(buf, &req, sizeof req);
  cmnos_thread_msg_buf_send(th);
}

wal_tx_flush_req make_req(uint32_t kind, void* obj, uint32_t options, wal_tx_flush_cb cb, void* arg, void* c0,
                          void* c1) {
  wal_tx_flush_req r{};
  r.kind = kind;
  r.obj = obj;
  r.requester = cmnos_thread_started_count() ? cmnos_thread_self_id() : -1;
  r.cb = cb;
  r.arg = arg;
  r.caller[0] = c0;
  r.caller[1] = c1;
  r.options = options & WAL_TX_FLUSH_OPT_MASK;
  return r;
}

// ---- kept requests -------------------------------------------------------------------
bool keep(wal_tx_flush_module* m, const wal_tx_flush_req& r, uint32_t thread) {
  cmnos_intr_lock();
  const bool room = m->kept_count < kKept;
  if (room) {
    m->kept_thread[m->kept_count] = (uint8_t)thread;
    m->kept[m->kept_count++] = r;
    ++m->kept_total;
  } else {
    ++m->kept_lost;
  }
  cmnos_intr_restore();
  if (room) {
    WLAN_MSG(MSG_LEGACY_HIGH, "wal_tx_flush: no free flush record, request kind %u kept (%u waiting)", r.kind,
             m->kept_count);
    return true;
  }
  // Beyond the kept list the request is still served, but its completion
  // goes out at once (the deferred flushes still run when their sequences
  // complete).
  WLAN_ERR("wal_tx_flush: no free flush record and the kept list is full: kind %u completes at once", r.kind);
  return false;
}

// Takes the oldest kept request served by `thread`; false when none.
bool take_kept(wal_tx_flush_module* m, uint32_t thread, wal_tx_flush_req* out) {
  bool found = false;
  cmnos_intr_lock();
  if (m->records->free_count) {
    for (uint32_t i = 0; i < m->kept_count; ++i) {
      if (m->kept_thread[i] != thread) continue;
      *out = m->kept[i];
      memmove(&m->kept[i], &m->kept[i + 1], (m->kept_count - i - 1) * sizeof m->kept[0]);
      memmove(&m->kept_thread[i], &m->kept_thread[i + 1], m->kept_count - i - 1);
      --m->kept_count;
      found = true;
      break;
    }
  }
  cmnos_intr_restore();
  return found;
}

// ---- records ---------------------------------------------------------------------------
flush_rec* rec_alloc(wal_tx_flush_module* m, const wal_tx_flush_req& r) {
  auto* rec = static_cast<flush_rec*>(_pool_alloc(m->records));
  if (!rec) return nullptr;
  rec->next = nullptr;
  rec->req = r;
  return rec;
}
void rec_free(wal_tx_flush_module* m, flush_rec* rec) { _pool_free(m->records, rec); }
void append(flush_rec** head, flush_rec*** tail, flush_rec* rec) {
  (void)head;
  rec->next = nullptr;
  **tail = rec;
  *tail = &rec->next;
}

void handle(wal_tx_flush_req* req, uint32_t thread);

// Serves kept requests of `thread` while records are free (not again from
// inside a request it serves).
void serve_kept(uint32_t thread) {
  wal_tx_flush_module* m = module_of_soc();
  if (!m || thread >= 4 || m->serving_kept[thread] || !__atomic_load_n(&m->kept_count, __ATOMIC_RELAXED)) return;
  m->serving_kept[thread] = 1;
  for (uint32_t n = m->kept_count; n; --n) {
    wal_tx_flush_req r;
    if (!take_kept(m, thread, &r)) break;
    handle(&r, thread);
  }
  m->serving_kept[thread] = 0;
}

void complete_now(const wal_tx_flush_req& r) { zn_wal_tx_flush_complete_msg_send(&r); }

// ---- the flush history ------------------------------------------------------------------
constexpr uint32_t kPktInfoFlushSubtype = 12;
}  // namespace

void tx_flush_hist_record(wal_peer_tid* t, uint32_t type, const wal_tx_flush_req* req) {
  wal_pdev* pdev = t && t->peer ? t->peer->pdev : nullptr;
  auto* ctx = pdev ? static_cast<wal_tx_pdev*>(pdev->tx_send) : nullptr;
  if (!ctx) return;
  const uint32_t cls = (wal_peer_tid_word(t) >> 5) & 0xf;
  if (cls >= TX_SEND_LOGICAL_QUEUES) return;
  tx_flush_hist_rec h{};
  h.event = tx_hist_next_seq();
  h.tid = (uint8_t)wal_peer_tid_num(t);
  h.type = (uint8_t)type;
  // The TID's state under its lock (the enqueue and the completion write
  // it from other threads).
  cmnos_rmutex_lock(&t->lock);
  h.seq_users = t->seq_users;
  if (req) {
    const uint32_t w[TX_FLUSH_HIST_REQ_WORDS] = {req->kind,           tx_hist_addr_word(req->obj),       (uint32_t)req->requester,
                                                 tx_hist_addr_word((const void*)req->cb), tx_hist_addr_word(req->arg),
                                                 tx_hist_addr_word(req->caller[0]), tx_hist_addr_word(req->caller[1]), req->options,
                                                 req->tid_mask,       req->eff_mask,            req->pending_mask};
    memcpy(h.req, w, sizeof h.req);
  }
  h.sched_flags = t->sched_flags;
  h.tid_word = t->tid_word;
  h.queued = t->queued;
  h.in_flight = t->cnt8;
  h.free_slots = t->free_slots;
  h.win_size = t->win_size;
  h.send_n_count = t->send_n_count;
  h.send_n_reason = t->send_n_reason;
  h.pause_bitmap = t->tx_pause_bitmap;
  h.block_bitmap = t->tx_block_bitmap;
  h.win_start = t->win_start;
  h.win_bitmap = t->win_bitmap;
  h.out_bitmap = t->out_bitmap;
  cmnos_rmutex_unlock(&t->lock);
  tx_hist_ring_put(&ctx->flush_hist[cls], &h, sizeof h);
  // The same record goes to the host's packet log while its type is on.
  (void)wal_tx_pkt_info_write(WAL_TX_PKT_INFO_REC_DIAG, &h, sizeof h, kPktInfoFlushSubtype, 0, pdev->pdev_id);
}

namespace {

// ---- per-TID flush ---------------------------------------------------------------------
// Free records of the pdev's software status ring of the TID's thread.
uint32_t ring_room(wal_pdev* pdev, uint32_t thread) {
  auto* ctx = static_cast<wal_tx_pdev*>(pdev->tx_send);
  const tx_send_sw_ring& r = ctx->cmpl.sw[thread];
  if (!r.size) return 0;
  const uint32_t used = (uint32_t)(r.wr + r.size - __atomic_load_n(&r.rd, __ATOMIC_ACQUIRE)) % r.size;
  return r.size - 1 - used;
}

// The TID waits for room in the status ring: the completion DSR flushes it
// once the thread stage has drained (the DSR's hold makes the thread stage
// raise the transmit thread again).
void wait_for_room(wal_pdev* pdev, wal_peer_tid* t, uint32_t tried, uint32_t filter, uint32_t clear) {
  wal_tx_flush_module* m = module_of_soc();
  auto* ctx = static_cast<wal_tx_pdev*>(pdev->tx_send);
  __atomic_store_n(&ctx->cmpl.dsr_held, 1, __ATOMIC_RELEASE);
  const uint32_t s = pdev_slot(pdev);
  for (uint32_t i = 0; i < m->room_count[s]; ++i) {
    room_wait& w = m->room[s][i];
    if (w.tid != t) continue;
    w.tried = (uint8_t)(w.tried && tried);   // a full flush wins
    w.filter |= (uint8_t)filter;
    w.clear |= (uint8_t)clear;
    return;
  }
  if (m->room_count[s] < kRoomWait) {
    m->room[s][m->room_count[s]++] = {t, (uint8_t)tried, (uint8_t)filter, (uint8_t)clear};
    WLAN_MSG(MSG_LEGACY_MED, "zn_wal_tx_send_flush_tid(%u): status ring full, the flush waits", wal_peer_tid_num(t));
    return;
  }
  // No slot either: the flush runs when the TID's next sequence completes.
  t->sched_flags |= TX_SCHED_TID_FLUSH_WAIT | (tried ? TX_SCHED_TID_FLUSH_TRIED : TX_SCHED_TID_FLUSH_FULL);
  WLAN_ERR("zn_wal_tx_send_flush_tid(%u): status ring full, flush deferred to the next sequence", wal_peer_tid_num(t));
}

// Takes the first `n` MPDUs off the TID queue into `out`.
void cut_head(wal_tx_desc_pool* pool, wal_peer_tid* t, uint32_t n, wal_tx_mpdu_list* out) {
  out->head = 0;
  out->tail = &out->head;
  if (!n) return;
  out->head = t->q_head;
  wal_tx_desc* last = nullptr;
  uint32_t idx = t->q_head;
  for (uint32_t i = 0; i < n; ++i) {
    last = wal_tx_desc_at(pool, idx);
    idx = last->word[12];
  }
  t->q_head = idx;
  last->word[12] = 0;
  out->tail = &last->word[12];
  if (!t->q_head) t->q_tail = &t->q_head;
  t->queued = (uint16_t)(t->queued - n);
}

void list_add(wal_tx_mpdu_list* l, wal_tx_desc* d) {
  d->word[12] = 0;
  *l->tail = d->index;
  l->tail = &d->word[12];
}

// The status record of `list` for the TID's thread.
void post_status(wal_pdev* pdev, wal_peer_tid* t, wal_tx_mpdu_list* list, uint32_t flags, uint32_t status) {
  if (!list->head) return;
  // The host frames leave the queue's host-frame count with it.
  uint32_t host_msdus = 0;
  tx_send_count_mpdus_in_list(list, &host_msdus, nullptr);
  t->tx_host_frames = (uint16_t)(t->tx_host_frames > host_msdus ? t->tx_host_frames - host_msdus : 0);
  // Local frames of the firmware's own TIDs complete on "WLAN RT", whose
  // purge frees their descriptors to that thread's list.
  const uint32_t th = wal_tx_tid_thread(t);
  const uint32_t ok = tx_send_generate_tx_status(pdev, t, nullptr, th, list, nullptr, flags, status);
  FLUSH_CHECK(ok, "zn_wal_tx_send_flush_tid");
  tx_send_sw_status_posted(pdev, th);
}

void deliver_queue_empty(wal_peer_tid* t) {
  wal_peer* peer = t->peer;
  if (!peer || !(__atomic_load_n(&peer->data_event_mask, __ATOMIC_RELAXED) & kPeerEventQueueEmpty)) return;
  uint32_t rec[WAL_PEER_DATA_EV_RECORD_WORDS] = {};
  rec[1] = wal_peer_tid_num(t);
  zn_wal_peer_deliver_event(peer, rec, kPeerEventQueueEmpty);
}
}  // namespace

// Settles the records that wait for the TID: its own, the peer records
// whose last pending TID it was, and the vdev records of this thread once
// no peer of the vdev on this thread waits any more. (An object without a
// flush context, its pool having run out, holds no record.)
void zn_wal_tx_flush_completion(wal_pdev* pdev, wal_peer_tid* t) {
  static const char fn[] = "zn_wal_tx_flush_completion";
  FLUSH_CHECK(t && t->peer && t->peer->vdev, fn);
  wal_peer* peer = t->peer;
  wal_vdev* vdev = peer->vdev;
  auto* tc = static_cast<wal_tx_flush_tid_ctx*>(t->flush_state);
  auto* pc = static_cast<wal_tx_flush_peer_ctx*>(peer->flush_state);
  auto* vc = static_cast<wal_tx_flush_vdev_ctx*>(vdev->tx_flush);
  wal_tx_flush_module* m = module_of_soc();
  FLUSH_CHECK(m && m->records, fn);
  const uint32_t bit = 1u << wal_peer_tid_num(t);
  // The TID's own records.
  if (tc) {
    for (flush_rec* r = tc->head; r;) {
      flush_rec* next = r->next;
      tx_flush_hist_record(t, TX_FLUSH_HIST_TID_DONE, &r->req);
      zn_wal_tx_flush_complete_msg_send(&r->req);
      rec_free(m, r);
      r = next;
    }
    tc->head = nullptr;
    tc->tail = &tc->head;
  }
  if (!pc) {
    serve_kept(serving_thread(pdev));
    return;
  }
  // Peer records: the TID is no longer pending.
  for (flush_rec** link = &pc->head; *link;) {
    flush_rec* r = *link;
    r->req.pending_mask &= ~bit;
    if (r->req.pending_mask) {
      link = &r->next;
      continue;
    }
    *link = r->next;
    if (pc->tail == &r->next) pc->tail = link;
    tx_flush_hist_record(t, TX_FLUSH_HIST_PEER_DONE, &r->req);
    zn_wal_tx_flush_complete_msg_send(&r->req);
    rec_free(m, r);
  }
  // Vdev records of the handling thread.
  pc->vdev_wait &= ~bit;
  const uint32_t th = serving_thread(pdev);
  bool vdev_waits = !vc || (th != kThreadTac0 && th != kThreadTac1) || !vc->head[th - kThreadTac0];
  for (wal_peer* p = wal_peer_list_load(&vdev->peer_head); p && !vdev_waits; p = wal_peer_list_load(&p->next)) {
    if (!p->pdev || p->pdev->pause_thread != th) continue;
    auto* c = static_cast<wal_tx_flush_peer_ctx*>(p->flush_state);
    if (c && c->vdev_wait) vdev_waits = true;
  }
  if (vdev_waits) {
    serve_kept(th);
    return;
  }
  const uint32_t side = th - kThreadTac0;
  for (flush_rec* r = vc->head[side]; r;) {
    flush_rec* next = r->next;
    tx_flush_hist_record(t, TX_FLUSH_HIST_VDEV_DONE, &r->req);
    zn_wal_tx_flush_complete_msg_send(&r->req);
    rec_free(m, r);
    r = next;
  }
  vc->head[side] = nullptr;
  vc->tail[side] = &vc->head[side];
  serve_kept(th);
}

void zn_wal_tx_send_flush_tid(wal_pdev* pdev, wal_peer_tid* t, uint32_t tried_only, uint32_t filter,
                              uint32_t clear_marks) {
  static const char fn[] = "zn_wal_tx_send_flush_tid";
  FLUSH_CHECK(pdev && t, fn);
  cmnos_rmutex_lock(&t->lock);
  tx_flush_hist_record(t, TX_FLUSH_HIST_START, nullptr);
  // A TID with sequences in flight waits for the last of them.
  if (t->hold_count || t->cnt8) {
    t->sched_flags |= TX_SCHED_TID_FLUSH_WAIT | (tried_only ? TX_SCHED_TID_FLUSH_TRIED : TX_SCHED_TID_FLUSH_FULL);
    if (filter) {
      zn_wal_peer_set_hw_filter(t, 1);
      t->sched_flags |= kTidHwFilter;
    }
    tx_flush_hist_record(t, TX_FLUSH_HIST_DEFERRED, nullptr);
    cmnos_rmutex_unlock(&t->lock);
    WLAN_MSG(MSG_LEGACY_LOW, "zn_wal_tx_send_flush_tid(%u): deferred, %u sequences in flight", wal_peer_tid_num(t),
             t->cnt8);
    return;
  }
  // A tried-only flush the scheduler kept goes first.
  if (t->sched_flags & TX_SCHED_TID_FLUSH_TRIED) {
    tx_flush_hist_record(t, TX_FLUSH_HIST_START, nullptr);
    tried_only = 1;
  }
  const bool full_after = !tried_only || (t->sched_flags & TX_SCHED_TID_FLUSH_FULL);
  wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  const uint32_t start = t->queued;
  // The head run of frames that were transmitted (retry flag) or hold a PN.
  uint32_t run = 0, pn_marked = 0, through_retry = 0;
  bool seen_pn = false, seen_plain_retry = false;
  for (uint32_t i = t->q_head; i;) {
    wal_tx_desc* d = wal_tx_desc_at(pool, i);
    const bool pn = d->word[4] & kW4PnMarked, retry = d->word[4] & WAL_TX_DESC_W4_RETRY;
    if (!pn && !retry) break;
    FLUSH_CHECK(!(retry && !pn && seen_pn), fn);
    FLUSH_CHECK(!(tried_only && pn && seen_plain_retry), fn);
    if (pn) {
      seen_pn = true;
      ++pn_marked;
    } else {
      seen_plain_retry = true;
    }
    ++run;
    if (retry) through_retry = run;
    i = d->word[12];
  }
  // Room for what the flush writes on the TID thread's status ring.
  const uint32_t need = (tried_only && through_retry ? 1u : 0u) + (full_after && start ? 2u : 0u);
  if (need && ring_room(pdev, wal_tx_tid_thread(t)) < need) {
    cmnos_rmutex_unlock(&t->lock);
    wait_for_room(pdev, t, tried_only, filter, clear_marks);
    return;
  }
  uint32_t tried = 0, local = 0, host = 0;
  wal_tx_mpdu_list tried_list = {0, nullptr};
  tried_list.tail = &tried_list.head;
  if (tried_only && through_retry) {
    cut_head(pool, t, through_retry, &tried_list);
    tried = through_retry;
  }
  // The block-ack window moves past the frames that leave (no further
  // than its free positions).
  uint32_t n = start < t->init_255 ? start : t->init_255;
  if (tried_only && n > tried) n = tried;
  if (n > t->free_slots) n = t->free_slots;
  if (n) {
    const uint64_t bmap = tx_send_compute_ppdu_bmap(t, n, nullptr, 0);
    tx_send_update_win_completion(t, bmap, 0);
    tx_flush_hist_record(t, TX_FLUSH_HIST_WINDOW, nullptr);
  }
  if (tried_only) {
    // The frames behind the cut stay queued: the record asks for the
    // scheduler's wake-up once they are purged.
    post_status(pdev, t, &tried_list, TX_SW_F_WINDOW | TX_SW_F_WAKE, TX_COMPL_ST_FAILED);
    if (wal_peer_tid_num(t) <= kMaxDataTid) t->sched_flags |= TX_SEND_TID_F_BAR_DUE;
    if (clear_marks) {
      const uint32_t left_marked = pn_marked > tried ? pn_marked - tried : 0;
      uint32_t i = t->q_head;
      for (uint32_t k = 0; k < left_marked; ++k) {
        wal_tx_desc* d = wal_tx_desc_at(pool, i);
        FLUSH_CHECK((d->word[4] & kW4PnMarked) && !(d->word[4] & WAL_TX_DESC_W4_RETRY), fn);
        d->word[4] &= ~kW4PnMarked;
        i = d->word[12];
      }
      if (i) {
        const wal_tx_desc* d = wal_tx_desc_at(pool, i);
        FLUSH_CHECK(!(d->word[4] & ((uint32_t)kW4PnMarked | (uint32_t)WAL_TX_DESC_W4_RETRY)), fn);
      }
      if (!t->out_bitmap) tx_send_reset_tid_pn(t);
    }
  }
  if (full_after) {
    // Local frames first, then the host's, each as one record.
    wal_tx_mpdu_list locals = {0, nullptr}, hosts = {0, nullptr};
    locals.tail = &locals.head;
    hosts.tail = &hosts.head;
    for (uint32_t i = t->q_head; i;) {
      wal_tx_desc* d = wal_tx_desc_at(pool, i);
      i = d->word[12];
      if (d->word[4] & WAL_TX_DESC_W4_LOCAL) {
        list_add(&locals, d);
        ++local;
      } else {
        list_add(&hosts, d);
        ++host;
      }
    }
    t->q_head = 0;
    t->q_tail = &t->q_head;
    t->queued = 0;
    post_status(pdev, t, &locals, 0, TX_COMPL_ST_FLUSHED);
    if (!t->out_bitmap) tx_send_reset_tid_pn(t);
    // Frames the host queues before this record is purged find the TID
    // not empty and post no wake-up: the record asks for it.
    post_status(pdev, t, &hosts, TX_SW_F_WINDOW | TX_SW_F_WAKE, TX_COMPL_ST_FLUSHED);
    FLUSH_CHECK(!t->q_head && t->q_tail == &t->q_head, fn);
  }
  const uint32_t left = t->queued;
  tx_flush_hist_record(t, TX_FLUSH_HIST_DONE, nullptr);
  wlan_log_write(kLogFlushDone, wlan_log_ctl(kLogModule, WLAN_LOG_LEVEL_ALWAYS, 3), wal_peer_tid_num(t),
                 tried << 16 | local, host << 16 | left);
  WLAN_PRINTF(MSG_LEGACY_MED,
              "_zn_wal_tx_send_flush_tid(%d): flush-count tried:%d local:%d, host:%d in-swq:%d, pn_mark:%d total:%d",
              wal_peer_tid_num(t), tried, local, host, left, pn_marked, start);
  FLUSH_CHECK(tried + local + host + left == start, fn);
  const bool empty = !t->queued && !t->cnt8;
  cmnos_rmutex_unlock(&t->lock);
  if (empty) deliver_queue_empty(t);
  zn_wal_tx_flush_completion(pdev, t);
}

// Flushes the TIDs that waited for status-ring room (the completion DSR,
// on the pdev's transmit thread).
void tx_send_flush_room_retry(wal_pdev* pdev) {
  wal_tx_flush_module* m = module_of_soc();
  if (!m || !pdev) return;
  const uint32_t s = pdev_slot(pdev);
  const uint32_t n = m->room_count[s];
  if (!n) return;
  // Checked once there is work: every completion pass calls in.
  CMNOS_ASSERT_THREAD_WHEN_RUN(pdev->pause_thread);
  room_wait w[kRoomWait];
  memcpy(w, m->room[s], n * sizeof w[0]);
  m->room_count[s] = 0;
  for (uint32_t i = 0; i < n; ++i) zn_wal_tx_send_flush_tid(pdev, w[i].tid, w[i].tried, w[i].filter, w[i].clear);
  serve_kept(serving_thread(pdev));
}

// ---- requests ----------------------------------------------------------------------------
namespace {
wal_tx_flush_module* module_checked(const char* fn) {
  wal_tx_flush_module* m = module_of_soc();
  FLUSH_CHECK(m && m->records, fn);
  return m;
}

void flush_tid_req(wal_tx_flush_req* req, uint32_t thread) {
  static const char fn[] = "tx_flush_enque_msg_in_tid";
  auto* t = static_cast<wal_peer_tid*>(req->obj);
  FLUSH_CHECK(t->peer && t->peer->pdev, fn);
  auto* tc = static_cast<wal_tx_flush_tid_ctx*>(t->flush_state);
  wal_tx_flush_module* m = module_checked(fn);
  flush_rec* r = tc ? rec_alloc(m, *req) : nullptr;
  if (!r) {
    if (tc && keep(m, *req, thread)) return;
    complete_now(*req);   // served without a record: its completion goes now
  } else {
    append(&tc->head, &tc->tail, r);
  }
  tx_flush_hist_record(t, TX_FLUSH_HIST_TID_REQ, req);
  zn_wal_tx_send_flush_tid(t->peer->pdev, t, req->options & WAL_TX_FLUSH_OPT_TRIED_ONLY,
                           req->options & WAL_TX_FLUSH_OPT_FILTER, req->options & WAL_TX_FLUSH_OPT_CLEAR_PN);
}

void flush_peer_req(wal_tx_flush_req* req, uint32_t thread) {
  static const char fn[] = "tx_flush_enque_msg_in_peer";
  auto* peer = static_cast<wal_peer*>(req->obj);
  FLUSH_CHECK(peer->pdev, fn);
  req->eff_mask = req->tid_mask & wal_tid_list_mask(peer->active_head);
  wlan_log_write(kLogPeerPost, wlan_log_ctl(kLogModule, WLAN_LOG_LEVEL_ALWAYS, 3), (uint32_t)req->requester,
                 peer->pdev->pdev_id, req->eff_mask);
  if (!req->eff_mask) {
    complete_now(*req);
    return;
  }
  auto* pc = static_cast<wal_tx_flush_peer_ctx*>(peer->flush_state);
  wal_tx_flush_module* m = module_checked(fn);
  req->pending_mask = req->eff_mask;
  flush_rec* r = pc ? rec_alloc(m, *req) : nullptr;
  if (!r) {
    if (pc && keep(m, *req, thread)) return;
    complete_now(*req);
  } else {
    append(&pc->head, &pc->tail, r);
  }
  for (wal_peer_tid* t = peer->active_head; t; t = t->next)
    if (req->eff_mask & (1u << wal_peer_tid_num(t))) tx_flush_hist_record(t, TX_FLUSH_HIST_PEER_REQ, req);
  // Every TID of the mask, in list order (a TID that completes at once
  // clears its bit from the record).
  for (wal_peer_tid* t = peer->active_head; t;) {
    wal_peer_tid* next = t->next;
    if (req->eff_mask & (1u << wal_peer_tid_num(t)))
      zn_wal_tx_send_flush_tid(peer->pdev, t, req->options & WAL_TX_FLUSH_OPT_TRIED_ONLY,
                               req->options & WAL_TX_FLUSH_OPT_FILTER, req->options & WAL_TX_FLUSH_OPT_CLEAR_PN);
    t = next;
  }
}

// A vdev request waits for every TID of every peer of the vdev that the
// handling thread serves.
void flush_vdev_req(wal_tx_flush_req* req, uint32_t thread) {
  static const char fn[] = "zn_wal_vdev_flush_tids";
  auto* vdev = static_cast<wal_vdev*>(req->obj);
  WLAN_MSG(MSG_LEGACY_MED, "zn_wal_vdev_flush_tids: vdev %u requester %d thread %u", vdev->vdev_id, req->requester,
           thread);
  bool any = false;
  for (wal_peer* p = wal_peer_list_load(&vdev->peer_head); p; p = wal_peer_list_load(&p->next))
    if (p->pdev && p->pdev->pause_thread == thread && p->active_head) any = true;
  if (!any) {
    complete_now(*req);
    return;
  }
  FLUSH_CHECK(thread == kThreadTac0 || thread == kThreadTac1, "tx_flush_enque_msg_in_vdev");
  auto* vc = static_cast<wal_tx_flush_vdev_ctx*>(vdev->tx_flush);
  wal_tx_flush_module* m = module_checked(fn);
  const uint32_t side = thread - kThreadTac0;
  flush_rec* r = vc ? rec_alloc(m, *req) : nullptr;
  if (!r) {
    if (vc && keep(m, *req, thread)) return;
    complete_now(*req);
  } else {
    append(&vc->head[side], &vc->tail[side], r);
  }
  for (wal_peer* p = wal_peer_list_load(&vdev->peer_head); p; p = wal_peer_list_load(&p->next)) {
    if (!p->pdev || p->pdev->pause_thread != thread) continue;
    if (auto* pc = static_cast<wal_tx_flush_peer_ctx*>(p->flush_state)) pc->vdev_wait |= wal_tid_list_mask(p->active_head);
    for (wal_peer_tid* t = p->active_head; t; t = t->next) tx_flush_hist_record(t, TX_FLUSH_HIST_VDEV_REQ, req);
  }
  for (wal_peer* p = wal_peer_list_load(&vdev->peer_head); p; p = wal_peer_list_load(&p->next)) {
    if (!p->pdev || p->pdev->pause_thread != thread) continue;
    for (wal_peer_tid* t = p->active_head; t;) {
      wal_peer_tid* next = t->next;
      zn_wal_tx_send_flush_tid(p->pdev, t, 0, 0, 0);
      t = next;
    }
  }
}

void handle(wal_tx_flush_req* req, uint32_t thread) {
  switch (req->kind) {
    case WAL_TX_FLUSH_KIND_TID:
      flush_tid_req(req, thread);
      break;
    case WAL_TX_FLUSH_KIND_PEER:
      flush_peer_req(req, thread);
      break;
    case WAL_TX_FLUSH_KIND_VDEV:
      flush_vdev_req(req, thread);
      break;
    default:
      fail("wal_tx_flush_msg_hdlr", __LINE__);
  }
}
}  // namespace

void wal_tx_flush_msg_hdlr(void*, void* buf, uint16_t len) {
  static const char fn[] = "wal_tx_flush_msg_hdlr";
  FLUSH_CHECK(buf && len == sizeof(wal_tx_flush_req), fn);
  wal_tx_flush_req req;
  memcpy(&req, buf, sizeof req);
  FLUSH_CHECK(req.obj, fn);
  (void)module_checked(fn);
  wal_pdev* pdev = nullptr;
  if (req.kind == WAL_TX_FLUSH_KIND_TID) pdev = static_cast<wal_peer_tid*>(req.obj)->peer->pdev;
  else if (req.kind == WAL_TX_FLUSH_KIND_PEER) pdev = static_cast<wal_peer*>(req.obj)->pdev;
  else if (req.kind == WAL_TX_FLUSH_KIND_VDEV) pdev = static_cast<wal_vdev*>(req.obj)->pdev;
  const uint32_t thread = serving_thread(pdev);
  handle(&req, thread);
  serve_kept(thread);
}

void zn_wal_vdev_flush_tids(void* arg, void* buf, uint16_t len) { wal_tx_flush_msg_hdlr(arg, buf, len); }

void zn_wal_tx_flush_complete_msg_send(const wal_tx_flush_req* req) {
  static const char fn[] = "zn_wal_tx_flush_complete_msg_send";
  if (!req || !req->cb) return;
  const wal_tx_flush_compl c = {req->kind, req->obj, req->cb, req->arg};
  wlan_log_write(kLogPost, wlan_log_ctl(kLogModule, WLAN_LOG_LEVEL_ALWAYS, 3), req->kind, tx_hist_addr_word(req->obj),
                 tx_hist_addr_word(req->arg));
  WLAN_MSG(MSG_LEGACY_LOW, "%x %x %x", req->kind, tx_hist_addr_word(req->obj), tx_hist_addr_word(req->arg));
  if (!cmnos_thread_started_count()) {
    wal_tx_flush_compl copy = c;
    wal_tx_flush_complete_msg_hdlr(nullptr, &copy, sizeof copy);
    return;
  }
  FLUSH_CHECK(req->requester >= 0, fn);
  cmnos_thread_ctxt* th = wlan_thread_get((uint32_t)req->requester);
  FLUSH_CHECK(th, fn);
  // A burst of completions can fill the requester's ring: wait for it to
  // drain (it runs on its own thread) rather than lose one.
  void* buf = cmnos_thread_msg_buf_try_alloc(th, WAL_TX_FLUSH_COMPLETE_MSG, sizeof c);
  for (uint32_t tries = 0; !buf && tries < kRingWaitPolls; ++tries) {
    tovu_busywait(kRingWaitUs);
    buf = cmnos_thread_msg_buf_try_alloc(th, WAL_TX_FLUSH_COMPLETE_MSG, sizeof c);
  }
  if (!buf) {
    WLAN_ERR("zn_wal_tx_flush_complete_msg_send: thread %d ring stays full, kind %u completion waits", req->requester,
             req->kind);
    buf = cmnos_thread_msg_buf_alloc(th, WAL_TX_FLUSH_COMPLETE_MSG, sizeof c);
  }
  memcpy(buf, &c, sizeof c);
  cmnos_thread_msg_buf_send(th);
}

void wal_tx_flush_complete_msg_hdlr(void*, void* buf, uint16_t len) {
  FLUSH_CHECK(buf && len == sizeof(wal_tx_flush_compl), "wal_tx_flush_complete_msg_hdlr");
  wal_tx_flush_compl c;
  memcpy(&c, buf, sizeof c);
  if (c.cb) c.cb(c.arg, &c, sizeof c);
}

// ---- the request calls -------------------------------------------------------------------
void tx_send_flush_tid(wal_pdev* pdev, wal_peer_tid* tid, uint32_t tried_only, uint32_t filter,
                       tx_send_flush_comp_fn comp, void* arg) {
  FLUSH_CHECK(pdev && tid, "tx_send_flush_tid");
  const uint32_t options = (tried_only ? (uint32_t)WAL_TX_FLUSH_OPT_TRIED_ONLY : 0u) | (filter ? (uint32_t)WAL_TX_FLUSH_OPT_FILTER : 0u);
  post_req(pdev, make_req(WAL_TX_FLUSH_KIND_TID, tid, options, comp, arg, __builtin_return_address(0), nullptr));
}

void wal_peer_flush_tids(wal_peer* peer, uint32_t tid_mask, uint32_t options, wal_tx_flush_cb cb, void* arg) {
  if (!peer || !peer->pdev) {
    WLAN_ERR("wal_peer_flush_tids: no peer or pdev (mask 0x%x)", tid_mask);
    return;
  }
  wal_tx_flush_req r = make_req(WAL_TX_FLUSH_KIND_PEER, peer, options, cb, arg, __builtin_return_address(0), nullptr);
  r.tid_mask = tid_mask;
  WLAN_MSG(MSG_LEGACY_MED, "wal_peer_flush_tids: pdev %u mask 0x%x options 0x%x", peer->pdev->pdev_id, tid_mask,
           r.options);
  post_req(peer->pdev, r);
}

void wal_vdev_flush_tids(wal_vdev* vdev) {
  if (!vdev || !g_wal_soc) return;
  for (wal_pdev* pdev : g_wal_soc->pdev) {
    if (!pdev) continue;
    post_req(pdev, make_req(WAL_TX_FLUSH_KIND_VDEV, vdev, 0, nullptr, nullptr, __builtin_return_address(0), nullptr));
  }
}

// ---- module and contexts -----------------------------------------------------------------
namespace {
constexpr uint32_t kRecBytes = sizeof(flush_rec);
}  // namespace

uint64_t wal_tx_flush_module_bytes(uint32_t max_vdevs, uint32_t max_peers, uint32_t max_tids) {
  return sizeof(wal_tx_flush_module) + 8 + pool_init_bytes(kRecBytes, kRecords) +
         pool_init_bytes(sizeof(wal_tx_flush_tid_ctx), max_tids) +
         pool_init_bytes(sizeof(wal_tx_flush_peer_ctx), max_peers) +
         pool_init_bytes(sizeof(wal_tx_flush_vdev_ctx), max_vdevs);
}

void* wal_tx_flush_module_init(uint32_t max_vdevs, uint32_t max_peers, uint32_t max_tids) {
  auto* m = static_cast<wal_tx_flush_module*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wal_tx_flush_module)));
  memset(m, 0, sizeof *m);
  m->records = pool_init_proxy_base(kRecBytes, kRecords, kPoolFlags);
  m->tids = max_tids ? pool_init_proxy_base(sizeof(wal_tx_flush_tid_ctx), max_tids, kPoolFlags) : nullptr;
  m->peers = max_peers ? pool_init_proxy_base(sizeof(wal_tx_flush_peer_ctx), max_peers, kPoolFlags) : nullptr;
  m->vdevs = max_vdevs ? pool_init_proxy_base(sizeof(wal_tx_flush_vdev_ctx), max_vdevs, kPoolFlags) : nullptr;
  g_wal_tx_flush = m;
  wlan_thread_msg_handler_register_var_len_buf(WAL_TX_FLUSH_TIDS_MSG, wal_tx_flush_msg_hdlr);
  wlan_thread_msg_handler_register_var_len_buf(WAL_TX_FLUSH_COMPLETE_MSG, wal_tx_flush_complete_msg_hdlr);
  return m;
}

namespace {
wal_tx_flush_module* module_for(const wal_pdev* pdev, const char* fn) {
  FLUSH_CHECK(pdev && pdev->soc, fn);
  auto* m = static_cast<wal_tx_flush_module*>(pdev->soc->tx_flush);
  return m ? m : g_wal_tx_flush;
}
}  // namespace

void* wal_tx_flush_vdev_init(wal_vdev* vdev) {
  static const char fn[] = "wal_tx_flush_vdev_init";
  FLUSH_CHECK(vdev, fn);
  wal_tx_flush_module* m = module_for(vdev->pdev, fn);
  if (!m || !m->vdevs) return nullptr;
  auto* c = static_cast<wal_tx_flush_vdev_ctx*>(_pool_alloc(m->vdevs));
  if (!c) return nullptr;
  for (uint32_t s = 0; s < 2; ++s) {
    c->head[s] = nullptr;
    c->tail[s] = &c->head[s];
  }
  c->module = m;
  return c;
}
void wal_tx_flush_vdev_free(void* ctx) {
  if (!ctx) return;
  auto* c = static_cast<wal_tx_flush_vdev_ctx*>(ctx);
  FLUSH_CHECK(!c->head[0] && !c->head[1] && c->module, "wal_tx_flush_vdev_free");
  _pool_free(c->module->vdevs, c);
}
void* wal_tx_flush_peer_init(wal_peer* peer) {
  static const char fn[] = "wal_tx_flush_peer_init";
  FLUSH_CHECK(peer, fn);
  wal_tx_flush_module* m = module_for(peer->pdev, fn);
  if (!m || !m->peers) return nullptr;
  auto* c = static_cast<wal_tx_flush_peer_ctx*>(_pool_alloc(m->peers));
  if (!c) return nullptr;
  c->head = nullptr;
  c->tail = &c->head;
  c->module = m;
  c->vdev_wait = 0;
  return c;
}
void wal_tx_flush_peer_free(void* ctx) {
  if (!ctx) return;
  auto* c = static_cast<wal_tx_flush_peer_ctx*>(ctx);
  FLUSH_CHECK(!c->head && c->module, "wal_tx_flush_peer_free");
  _pool_free(c->module->peers, c);
}
void* wal_tx_flush_tid_init(wal_peer_tid* tid) {
  static const char fn[] = "wal_tx_flush_tid_init";
  FLUSH_CHECK(tid && tid->peer, fn);
  wal_tx_flush_module* m = module_for(tid->peer->pdev, fn);
  if (!m || !m->tids) return nullptr;
  auto* c = static_cast<wal_tx_flush_tid_ctx*>(_pool_alloc(m->tids));
  if (!c) return nullptr;
  c->head = nullptr;
  c->tail = &c->head;
  c->module = m;
  return c;
}
void wal_tx_flush_tid_free(void* ctx, const wal_pdev* pdev) {
  if (!ctx) return;
  auto* c = static_cast<wal_tx_flush_tid_ctx*>(ctx);
  FLUSH_CHECK(!c->head && c->module, "wal_tx_flush_tid_free");
  // A TID that waits for status-ring room is forgotten with it. Only its
  // own pdev's list can hold it, and that list belongs to the pdev's
  // transmit thread, where the TID is freed; the other pdev's list is its
  // own thread's and is not touched.
  wal_tx_flush_module* m = c->module;
  const uint32_t s = pdev_slot(pdev);
  uint32_t k = 0;
  for (uint32_t i = 0; i < m->room_count[s]; ++i)
    if (m->room[s][i].tid->flush_state != ctx) m->room[s][k++] = m->room[s][i];
  if (k != m->room_count[s]) m->room_count[s] = k;
  _pool_free(m->tids, c);
}
