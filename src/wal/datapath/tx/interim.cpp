// Interim definitions of the lower-MAC transmit data path, until it lands:
// the parts the transmit completion calls but does not own (the PPDU
// requeue and the per-MPDU completion of local frames, marked as seams),
// the transmit control of a channel change, the local-frame queue, the
// flush states and the sequence history.
#include "wal/datapath/tx/interim.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_time.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_fw_config.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/zn_wal_connection_pause.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_seq.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_dm.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_seq.h"
#include "wal/datapath/tx/zn_wal_tx_de.h"
#include "whal/whal_hwsch.h"
#include "whal/whal_xmit.h"

CMNOS_ASSERT_FILE("wal_tx_interim");

WLAN_BSS interim_wal_tx_counts interim_wal_tx_calls;

namespace {
constexpr uint32_t kStatsCollectorBytes = 112;
}

// Stands in for the statistics collector: its record only.
void* wal_stats_collector_attach(void*, uint32_t) {
  ++interim_wal_tx_calls.collectors;
  return cmnos_allocram_base(CMNOS_ARENA_GENERAL, kStatsCollectorBytes);
}
void wal_stats_collector_power_state_handler(void*, wal_pdev_event*, void*) {}

// ---- the host data path ------------------------------------------------------------
WLAN_BSS static wal_tx_offload_deliver_fn interim_tx_offload_deliver[2];
// Stands in for the pdev's offload-deliver slot: kept, never called yet.
void wal_tx_set_offload_deliver(wal_pdev* pdev, wal_tx_offload_deliver_fn fn) {
  interim_tx_offload_deliver[pdev && pdev->pdev_id ? 1 : 0] = fn;
}

// ---- transmit control and the local-frame queue of a channel change -------------------------
// Interim definitions of the transmit control a channel change uses, until
// the transmit path lands: each answers its knob and counts its calls.
WLAN_DATA interim_wal_tx_chan_state interim_wal_tx_chan = {1, 1, 0, 0, 0, 0, 0, -1, -1};

// Stands in for the transmit abort on the pdev's transmit thread: the knob.
uint32_t tx_send_abort_tx_internal(wal_pdev*, uint8_t reason) {
  ++interim_wal_tx_chan.aborts;
  interim_wal_tx_chan.last_abort_reason = reason;
  interim_wal_tx_chan.abort_thread = cmnos_thread_self_id();
  return interim_wal_tx_chan.abort_result;
}
// Stands in for the transmit resume on the pdev's transmit thread: the knob.
uint32_t tx_send_resume_tx_internal(wal_pdev*, uint8_t) {
  ++interim_wal_tx_chan.resumes;
  interim_wal_tx_chan.resume_thread = cmnos_thread_self_id();
  return interim_wal_tx_chan.resume_result;
}
// Stands in for the burst TXOP setting: the value is kept.
void tx_send_adj_burst_txop(wal_pdev*, uint32_t burst) {
  ++interim_wal_tx_chan.burst_txops;
  interim_wal_tx_chan.last_burst = burst;
}
// Stands in for the queue records of the transmit context: none yet.
void tx_send_get_queue_status_words(const wal_pdev*, uint32_t out[4]) {
  for (uint32_t i = 0; i < 4; ++i) out[i] = 0;
}

// ---- the local-frame queue -------------------------------------------------------------


WLAN_BSS interim_wal_tx_local_state interim_wal_tx_local;
WLAN_BSS const wal_tx_local_ops* g_wal_tx_local_ops;
WLAN_BSS cmnos_rmutex_t interim_wal_tx_lock;
WLAN_BSS uint32_t interim_wal_tx_lock_ready;

namespace {
void tx_lock() {
  if (!__atomic_exchange_n(&interim_wal_tx_lock_ready, 1, __ATOMIC_ACQ_REL)) cmnos_rmutex_init(&interim_wal_tx_lock);
  cmnos_rmutex_lock(&interim_wal_tx_lock);
}
void tx_unlock() { cmnos_rmutex_unlock(&interim_wal_tx_lock); }
// The descriptor goes back to the list it came from.
void give(wal_local_frag_desc* d) {
  if (!d) return;
  if (d->kind == WAL_TX_DESC_KIND_MGMT)
    tx_send_free_mgmt_frag_desc(wal_tx_desc_pool_get(), d);
  else
    tx_send_free_local_frag_desc(wal_tx_desc_pool_get(), d);
}
// The completion path's part: a local frame's record to its owner, a
// management frame's completion to the host; the descriptor goes back.
void complete(wal_local_frag_desc* d, uint32_t status, uint32_t value, uint32_t immediate, uint32_t ppdu) {
  // A frame by reference with a completion pair (a beacon) completes through
  // its pair, like a local frame; the others through the host's descriptor.
  if (d->by_ref && !d->completion_fn) {
    wal_pdev* pdev = d->pdev;
    const uint32_t id = d->host_desc_id;
    give(d);
    wal_tx_local_mgmt_completion(pdev, id, status, value, immediate, ppdu);
    return;
  }
  wal_local_completion_rec r{};
  r.pdev = d->pdev;
  r.peer = d->peer;
  r.buf = d->buf;
  r.tx_options = d->tx_options;
  r.completion_arg = d->completion_arg;
  r.completion_fn = d->completion_fn;
  r.status = status;
  r.tid = d->tid;
  give(d);
  wal_tx_local_completion_post(&r);
}
}  // namespace

void wal_tx_register_local_ops(const wal_tx_local_ops* ops) { g_wal_tx_local_ops = ops; }
// Stands in for the buffer free of the transmit context: a host-message
// buffer goes back to its HTC endpoint as a receive buffer, a management or
// small buffer to its list.
void tx_send_buf_free(wal_pdev*, wlan_buf_desc* b) {
  if (!b) return;
  const uint8_t kind = wlan_buf_block_kind(b->block);
  if (kind == WLAN_BUF_KIND_MGMT || kind == WLAN_BUF_KIND_SMALL) {
    wlan_buf_recycle_buffers(b);
  } else {
    b->data = b->block + WLAN_BUF_LARGE_DATA_OFFSET;
    b->length = WLAN_BUF_LARGE_CAPACITY;
    b->next = nullptr;
    wlan_buf_htc_return_buffers(wlan_buf_block_endpoint(b->block), b);
  }
}
// Stands in for the local-frame road of the enqueue: the request is
// recorded and completed at once with status 0 (or held for the test, or
// refused by the knob).
uint32_t tx_send_local_frame_enque(wal_peer* peer, void* tid_ctx, wal_tx_request* req, uint32_t options) {
  (void)tid_ctx;
  wal_local_frag_desc* d = req->desc;
  interim_wal_tx_local_state& s = interim_wal_tx_local;
  tx_lock();
  if (s.refuse) {
    --s.refuse;
    tx_unlock();
    return 1;
  }
  interim_wal_tx_frame& f = s.frames[s.sends % INTERIM_WAL_TX_FRAMES];
  f.how = d->by_ref ? INTERIM_WAL_TX_MGMT
          : d->data ? INTERIM_WAL_TX_DATA
          : d->rate != 0xffffffffu ? INTERIM_WAL_TX_LOCAL_RATE
                                   : INTERIM_WAL_TX_LOCAL;
  f.pdev = d->pdev;
  f.wal_peer = peer;
  f.desc = 0;
  if (d->buf && d->buf->block) memcpy(&f.desc, d->buf->block + WAL_TX_BUF_FLAG_WORD_OFFSET, sizeof f.desc);
  f.tid = req->queue_word >> 16 & 0xff;
  f.rate = d->by_ref ? d->desc_word : d->rate;
  f.queue_word = req->queue_word;
  f.frame_flags = d->frame_flags;
  f.options = options;
  f.len = d->len_word >> 16;
  memset(f.bytes, 0, sizeof f.bytes);
  if (d->frame) memcpy(f.bytes, d->frame, f.len < INTERIM_WAL_TX_FRAME_BYTES ? f.len : INTERIM_WAL_TX_FRAME_BYTES);
  ++s.sends;
  if (s.hold && s.held_count < INTERIM_WAL_TX_HELD) {
    s.held[s.held_count++] = d;
    tx_unlock();
    return 0;
  }
  tx_unlock();
  complete(d, d->by_ref ? s.mgmt_status : 0, 0, 0, 0);
  return 0;
}

const interim_wal_tx_frame* interim_wal_tx_local_frame(uint32_t n) {
  const interim_wal_tx_local_state& s = interim_wal_tx_local;
  if (n >= s.sends || s.sends - n > INTERIM_WAL_TX_FRAMES) return nullptr;
  return &s.frames[n % INTERIM_WAL_TX_FRAMES];
}
bool interim_wal_tx_local_release(uint32_t status, uint32_t value, uint32_t immediate, uint32_t ppdu) {
  interim_wal_tx_local_state& s = interim_wal_tx_local;
  tx_lock();
  if (!s.held_count) {
    tx_unlock();
    return false;
  }
  wal_local_frag_desc* d = s.held[0];
  memmove(s.held, s.held + 1, (s.held_count - 1) * sizeof s.held[0]);
  --s.held_count;
  tx_unlock();
  complete(d, status, value, immediate, ppdu);
  return true;
}

// ---- completion processing ---------------------------------------------------------------
// Interim definitions of the transmit completion processing, until the
// transmit path lands.


// ---- transmit settings of the pdev parameters -----------------------------------------------
// Interim transmit-path settings of the pdev parameters, until the transmit
// path's settings land: the values are recorded per pdev.
WLAN_BSS interim_wal_tx_pdevsvc_state interim_wal_tx_pdevsvc;

namespace {
interim_wal_tx_pdev_values* slot(const wal_pdev* pdev) {
  for (interim_wal_tx_pdev_values& v : interim_wal_tx_pdevsvc.per_pdev)
    if (v.pdev == pdev || !v.pdev) {
      v.pdev = pdev;
      return &v;
    }
  return nullptr;
}
}  // namespace

interim_wal_tx_pdev_values interim_wal_tx_pdevsvc_of(const wal_pdev* pdev) {
  for (const interim_wal_tx_pdev_values& v : interim_wal_tx_pdevsvc.per_pdev)
    if (v.pdev == pdev) return v;
  return {};
}
void wal_tx_sched_set_cfg_word(wal_pdev* pdev, uint32_t value) {
  if (interim_wal_tx_pdev_values* v = slot(pdev)) v->sched_cfg_word = value;
}
void wal_tx_set_shared_cfg(uint32_t value) { interim_wal_tx_pdevsvc.shared_cfg = value; }

// ---- per-vdev contexts of the transmit modules ----------------------------------------------
// Interim definitions of the transmit modules' per-vdev contexts that the
// vdev attach makes and its detach releases, until the transmit path lands:
// plain zeroed records from small tables, returned at the release.

namespace {
enum : uint32_t { kVdevRecs = 32, kFlushBytes = 16 };
template <uint32_t Bytes>
struct interim_recs {
  uint8_t used[kVdevRecs];
  alignas(8) uint8_t rec[kVdevRecs][Bytes];
};
template <uint32_t Bytes>
void* take(interim_recs<Bytes>& t) {
  for (uint32_t i = 0; i < kVdevRecs; ++i)
    if (!t.used[i]) {
      t.used[i] = 1;
      memset(t.rec[i], 0, Bytes);
      return t.rec[i];
    }
  return nullptr;   // none left: the vdev goes without (the interim path reads none)
}
template <uint32_t Bytes>
void give(interim_recs<Bytes>& t, void* r) {
  for (uint32_t i = 0; i < kVdevRecs; ++i)
    if (r == t.rec[i]) t.used[i] = 0;
}
}  // namespace

WLAN_BSS interim_recs<kFlushBytes> interim_tx_flush_recs;

// Stand in for the flush contexts of a vdev.
void* wal_tx_flush_vdev_init(wal_vdev* vdev) {
  A_ASSERT(vdev);
  return take(interim_tx_flush_recs);
}
void wal_tx_flush_vdev_free(void* ctx) { give(interim_tx_flush_recs, ctx); }

// ---- transmit send of the per-MAC transmit attach -------------------------------------------
// Interim definitions of the transmit data path that the per-MAC transmit
// attach calls, until the data path lands: the queue set-up takes the
// MAC's hardware queue and its command ring, and the handlers the attach
// binds count their calls.

WLAN_BSS interim_wal_tx_send_counts interim_wal_tx_send;


uint32_t tx_send_hwsch_intr_hdlr(wal_pdev*) {
  ++interim_wal_tx_send.hwsch_intrs;
  return 0;
}
// Stands in for the coexistence time-out of the host hooks: the scheduler's
// coexistence back-off (stop requester 3) ends.
void tx_send_coex_timeout_handler(cmnos_timer*, void* ctx) {
  auto* c = static_cast<wal_tx_pdev*>(ctx);
  if (c && c->pdev) tx_sched_resume_queues(c->pdev, TX_SCHED_ALL_CLASSES, 3);
}

WLAN_BSS interim_wal_tx_seq_state interim_wal_tx_seq;

// ---- seams of the PPDU requeue and the local-frame completion --------------------
// Stands in for the PPDU requeue of the host hooks: every PPDU the sequence
// still has posted gives its MPDUs back to the head of their TID queue and
// their window positions back to the TID; the record returns to the sequence.
void tx_send_requeue_ppdu(wal_pdev*, wal_txq* q, tx_send_seq* seq) {
  ++interim_wal_tx_seq.ppdus_requeued;
  wal_peer_tid* t = seq->user[0].tid;
  for (wal_tx_ppdu* p = seq->posted_head; p;) {
    wal_tx_ppdu* next = p->next;
    p->next = nullptr;
    wal_tx_mpdu_list& l = p->user[0].mpdu_list;
    if (t && l.head) {
      cmnos_rmutex_lock(&t->lock);
      const uint32_t rel = (uint32_t)(t->win_start - p->win_start) % 4096;
      const uint64_t pos = p->win_start == TX_PPDU_NO_WIN_START || rel >= 64 ? 0 : p->win_bitmap >> rel;
      const uint32_t n = tx_send_requeue_mpdus_at_head(t, &l, 0);
      tx_send_update_win_completion(t, 0, pos, n);
      t->queued = (uint16_t)(t->queued + n);
      if (t->ppdus_in_flight) --t->ppdus_in_flight;
      cmnos_rmutex_unlock(&t->lock);
    }
    l.head = 0;
    l.tail = &l.head;
    if (q->outstanding > 0) --q->outstanding;
    p->user_mask = 0;
    p->user[0].mpdus = 0;
    tx_send_ppdu_put(seq, p);
    p = next;
  }
  seq->posted_head = nullptr;
}
// seam: txflush builds it. Stands in for the per-MPDU completion: host
// frames complete to the host; a local frame is consumed here.
uint32_t tx_send_proc_mpdu_swdone(wal_pdev*, wal_peer_tid*, wal_tx_desc* mpdu, uint32_t) {
  return (mpdu->word[4] & WAL_TX_DESC_W4_LOCAL) ? 1u : 0u;
}

// Records a sequence posted or queued for the tests: its TID and its
// scheduling record as the scheduler filled it (kept at the allocation,
// before the PPDU construction counts its send-N credit down).
WLAN_BSS static const tx_send_seq* interim_tx_alloc_seq;
WLAN_BSS static tx_sched_cmd interim_tx_alloc_cmd;
static void interim_tx_record_alloc(const tx_send_seq* seq) {
  if (!seq || !seq->cmd) return;
  interim_tx_alloc_seq = seq;
  interim_tx_alloc_cmd = *seq->cmd;
}
static void interim_tx_record_pick(const tx_send_seq* seq) {
  if (!seq || !seq->cmd) return;
  interim_wal_tx_seq_state& k = interim_wal_tx_seq;
  k.last[k.picks++ % INTERIM_WAL_TX_SEQ_PICKS] = {seq->user[0].tid,
                                                  seq == interim_tx_alloc_seq ? interim_tx_alloc_cmd : *seq->cmd};
}

// Stands in for the expiry flush of transmit abort and resume: nothing expires yet.
void tx_send_flush_expired(wal_pdev*, wal_peer_tid*) {}

uint32_t wal_tx_send_halphy_ppdu(void*, void*) {
  ++interim_wal_tx_send.halphy_ppdus;
  return 0;
}

// ---- TID flushes and flush states ---------------------------------------------------
namespace {
constexpr uint32_t kFlushStateBytes = 16, kFlushPoolFlags = 9;
struct interim_flush_module {
  pool_ctxt* vdevs;
  pool_ctxt* peers;
  pool_ctxt* tids;
};
WLAN_BSS interim_flush_module interim_flush;
pool_ctxt* flush_pool(uint32_t n) { return n ? pool_init_proxy_base(kFlushStateBytes, n, kFlushPoolFlags) : nullptr; }
void* flush_take(pool_ctxt* pool) { return pool ? _pool_alloc(pool) : nullptr; }
void flush_give(pool_ctxt* pool, void* state) {
  if (pool && state) _pool_free(pool, state);
}
}  // namespace

uint64_t wal_tx_flush_module_bytes(uint32_t max_vdevs, uint32_t max_peers, uint32_t max_tids) {
  return pool_init_bytes(kFlushStateBytes, max_vdevs) + pool_init_bytes(kFlushStateBytes, max_peers) +
         pool_init_bytes(kFlushStateBytes, max_tids);
}
// Stands in for the transmit flush module: pools of plain flush states.
void* wal_tx_flush_module_init(uint32_t max_vdevs, uint32_t max_peers, uint32_t max_tids) {
  ++interim_wal_tx_calls.flush_inits;
  interim_flush = {flush_pool(max_vdevs), flush_pool(max_peers), flush_pool(max_tids)};
  wlan_thread_msg_handler_register_var_len_buf(WAL_TX_FLUSH_TIDS_MSG, zn_wal_vdev_flush_tids);
  return &interim_flush;
}
// Stands in for the vdev TID flush of the transmit thread: the request is recorded.
// Both MACs' transmit threads run it: the record is written under the
// interrupt lock.
void zn_wal_vdev_flush_tids(void*, void* buf, uint16_t len) {
  cmnos_intr_lock();
  ++interim_wal_tx_send.vdev_flushes;
  if (buf && len >= sizeof(wal_tx_flush_req)) memcpy(&interim_wal_tx_send.last_vdev_flush, buf, sizeof(wal_tx_flush_req));
  cmnos_intr_restore();
}
void* wal_tx_flush_peer_init(wal_peer*) { return flush_take(interim_flush.peers); }
void wal_tx_flush_peer_free(void* s) { flush_give(interim_flush.peers, s); }
void* wal_tx_flush_tid_init(wal_peer_tid*) { return flush_take(interim_flush.tids); }
void wal_tx_flush_tid_free(void* s) { flush_give(interim_flush.tids, s); }

// Stands in for the TID flush: nothing is queued, so it completes at once
// on the caller's thread, which is the TID's owning thread here.
void tx_send_flush_tid(wal_pdev*, wal_peer_tid* tid, uint32_t, uint32_t, tx_send_flush_comp_fn comp, void* arg) {
  ++interim_wal_tx_send.tid_flushes;
  if (comp) comp(arg, tid);
}


// ---- peer power save -------------------------------------------------------------------
// Stands in for the data path's power-save state: stale numbers ignored.
void wal_peer_set_ps_state(wal_peer* p, uint32_t ps_state, uint16_t seq) {
  const uint16_t d = (uint16_t)(seq - p->ps_seq_applied);
  if (d == 0 || d > 65279) return;
  p->ps_seq_applied = seq;
  p->ps_bits = (uint8_t)ps_state;
}

// ---- the sequence history beside the sequences ----------
// stands in for the sequence history recorder: counted, the sequences
// posted or queued recorded
void tx_send_seq_hist_record(wal_txq*, const tx_send_seq* seq, const tx_send_sub_seq*, uint32_t event, uint32_t,
                             uint32_t) {
  enum : uint32_t { kHistAlloc = 1, kHistPosted = 9, kHistQueued = 10 };
  ++interim_wal_tx_seq.hist_records;
  interim_wal_tx_seq.last_hist_event = event;
  if (event == kHistAlloc) interim_tx_record_alloc(seq);
  if (event == kHistPosted || event == kHistQueued) interim_tx_record_pick(seq);
}
