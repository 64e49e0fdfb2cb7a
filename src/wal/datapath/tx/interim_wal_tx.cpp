// Interim definitions of the transmit data path that the per-MAC transmit
// attach calls, until the data path lands: the SoC's descriptor pool hands
// out descriptors, the queue set-up takes the MAC's hardware queue and its
// command ring, and the handlers the attach binds count their calls.
#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_thread_msg.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "wal/datapath/tx/interim.h"
#include "wal/datapath/tx/interim_wal_tx.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "whal/whal_hwsch.h"
#include "whal/whal_xmit.h"

CMNOS_ASSERT_FILE("wal_tx_interim_send");

WLAN_BSS interim_wal_tx_send_counts interim_wal_tx_send;

// Stands in for the SoC transmit state: `tx_desc_count` descriptors (from
// the DMA arena, else the general one), their transmit records and the
// SoC's descriptor table, all on the free list.
void* wal_tx_soc_init(uint16_t tx_desc_count) {
  ++interim_wal_tx_calls.soc_inits;
  interim_wal_tx_calls.last_desc_count = tx_desc_count;
  auto* s = static_cast<tx_send_soc_state*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(tx_send_soc_state)));
  auto* m = static_cast<tx_send_desc_mgr*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(tx_send_desc_mgr)));
  const uint32_t n = tx_desc_count;
  if (n) {
    m->descs = static_cast<tx_send_desc*>(
        cmnos_allocram_base(CMNOS_ARENA_LARGE | CMNOS_ALLOCRAM_FALLBACK, n * (uint32_t)sizeof(tx_send_desc)));
    m->wal = static_cast<wal_tx_desc*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, n * (uint32_t)sizeof(wal_tx_desc)));
    m->table = static_cast<uint32_t(*)[TX_SEND_DESC_WORDS]>(
        cmnos_allocram_base(CMNOS_ARENA_GENERAL, n * (uint32_t)sizeof(*m->table)));
  }
  m->count = m->free_count = n;
  for (uint32_t i = n; i-- > 0;) {
    m->descs[i].id = (uint16_t)i;
    m->descs[i].mgr = m;
    m->descs[i].next_free = m->free_head;
    m->free_head = &m->descs[i];
  }
  cmnos_rmutex_init(&m->lock);
  s->desc_mgr = m;
  return s;
}

tx_send_desc* tx_send_pop_free_desc(tx_send_desc_mgr* m) {
  if (!m) return nullptr;
  cmnos_rmutex_lock(&m->lock);
  tx_send_desc* d = m->free_head;
  if (d) {
    m->free_head = d->next_free;
    d->next_free = nullptr;
    d->in_use = 1;
    --m->free_count;
  }
  cmnos_rmutex_unlock(&m->lock);
  return d;
}

wal_tx_desc* tx_send_alloc_wal_tx_desc(tx_send_desc* d, uint32_t kind) {
  if (!d || !d->mgr || d->id >= d->mgr->count) return nullptr;
  wal_tx_desc* w = &d->mgr->wal[d->id];
  w->desc_id = d->id;
  w->kind = (uint16_t)kind;
  w->desc = d;
  return w;
}

// Stands in for the queue set-up: the MAC's queue for the selector, the
// tables both ways, the record's slot counts and limits, the command ring.
void tx_send_txq_setup(tx_send_ctx* ctx, uint32_t lq, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  A_ASSERT(ctx && ctx->mac && lq < TX_SEND_LOGICAL_QUEUES);
  const uint32_t q = whalAllocateTxQueue(ctx->mac, a);
  A_ASSERT(q < TX_SEND_HW_QUEUES);
  ctx->logical_to_hw[lq] = (uint8_t)q;
  ctx->hw_to_logical[q] = (uint8_t)lq;
  tx_send_hwq& r = ctx->hwq[q];
  r.hwq = (uint8_t)q;
  r.logical = (uint8_t)lq;
  r.selector = (uint8_t)a;
  r.slots = TX_SEND_QUEUE_SLOTS;
  r.sched_slots = TX_SEND_QUEUE_SLOTS;
  r.limit_b = (uint8_t)b;
  r.limit_c = (uint8_t)c;
  r.timed = d != 0;
  r.d = (uint16_t)d;
  whal_hwsch_setup_cmd_ring(ctx->mac, q);
  ++interim_wal_tx_send.txq_setups;
}

// Stand in for the handlers the attach binds: counted.
int tx_send_completion_thread_hdlr(void*) {
  ++interim_wal_tx_send.completion_dsrs;
  return 0;
}
uint32_t tx_send_hwsch_intr_hdlr(wal_pdev*) {
  ++interim_wal_tx_send.hwsch_intrs;
  return 0;
}
void tx_send_timer_cb(cmnos_timer*, void*) {}
void tx_send_coex_timeout_handler(cmnos_timer*, void*) {}
void tx_sched_queue_timer_cb(cmnos_timer*, void*) {}
void tx_sched_timer_cb(cmnos_timer*, void*) {}
void tx_sched_msg_hdlr(void*, void*, uint16_t) { ++interim_wal_tx_send.sched_msgs; }
// Stands in for the scheduler wake-up of a TID: the post is counted and
// its TID and reason kept.
void tx_sched_post_sched_msg(wal_peer_tid* tid, uint32_t reason) {
  ++interim_wal_tx_send.sched_posts;
  interim_wal_tx_send.last_sched_tid = tid;
  interim_wal_tx_send.last_sched_reason = reason;
}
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

// Stand in for the beamforming state of a peer: the peer has none yet.
void wal_txbf_peer_init(wal_peer*) { ++interim_wal_tx_send.txbf_peers; }
void wal_txbf_peer_deinit(wal_peer*) { --interim_wal_tx_send.txbf_peers; }
