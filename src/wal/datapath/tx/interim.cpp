// Interim definitions of the lower-MAC transmit data path, until it lands.
// For the host data path the interim sequence builder keeps each sent
// host frame's MSDU id on a list, and the completion work (an interim thread
// message to "WLAN TAC0") reports them with status ok; the interim delivery reports
// the pdev's completion-pending lists (the discards, kinds 3 and 4) when the
// delivery timer runs. Both ask the completion-buffer request installed on
// a pdev for room and report through that pdev's completion indication, as
// the lower MAC's completion work does.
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
namespace {
enum : uint32_t {
  INTERIM_TX_RING = 4096,
  INTERIM_TX_PDEVS = 2,
  INTERIM_TX_COMPL_MSG = 53,   // the completion work on "WLAN TAC0" (79 and 80 are the memory-DPD messages)
  INTERIM_TX_SENT_MSG = 52,    // a TID's sent MPDUs to "WLAN BE", which owns their descriptors
};

// The slots the host data path installs on one pdev, keyed by the pdev.
struct interim_tx_pdev {
  wal_pdev* pdev;
  tx_send_txcomp_buf_req_fn buf_req;
  tx_send_txcomp_ind_fn ind[WAL_TX_INDICATOR_SLOTS];
  uint32_t ind_enabled;
  wal_tx_offload_deliver_fn offload_deliver;
};
}  // namespace

WLAN_BSS uint32_t interim_wal_tx_frames;
WLAN_BSS uint32_t interim_wal_tx_completed;
WLAN_BSS uint32_t interim_wal_tx_hold_completions;
WLAN_BSS static interim_tx_pdev interim_tx_pdevs[INTERIM_TX_PDEVS];
// The pdev whose slots the completion work uses: the first one a
// completion-buffer request was installed on.
WLAN_BSS static wal_pdev* interim_tx_compl_pdev;
// Ids waiting for completion, by kind (sent, no route, lookup failure):
// one producer (the transmit ingress on "WLAN BE"), one consumer (the
// completion work).
namespace {
enum : uint32_t { INTERIM_TX_LISTS = 3 };
struct interim_tx_list {
  uint16_t ids[INTERIM_TX_RING];
  uint32_t head;  // written by the producer
  uint32_t tail;  // written by the consumer
};
}  // namespace
WLAN_BSS static interim_tx_list interim_tx_lists[INTERIM_TX_LISTS];
WLAN_BSS static uint32_t interim_tx_posted;
WLAN_BSS interim_wal_tx_host_frame interim_wal_tx_last_host;
WLAN_BSS uint32_t interim_wal_tx_list_dropped;

// The record of the pdev (a free one the first time): as many pdevs as MACs.
static interim_tx_pdev* interim_tx_of(wal_pdev* pdev) {
  A_ASSERT(pdev);
  for (interim_tx_pdev& p : interim_tx_pdevs)
    if (p.pdev == pdev) return &p;
  for (interim_tx_pdev& p : interim_tx_pdevs)
    if (!p.pdev) {
      p = {};
      p.pdev = pdev;
      return &p;
    }
  A_ASSERT(0);
  return nullptr;
}

static uint32_t interim_tx_deliver(uint32_t i);

// Posts the interim completion work to "WLAN TAC0" (once until it runs),
// or runs it in place without that thread unless a test holds it.
static void interim_tx_kick(void) {
  cmnos_thread_ctxt* tac0 = cmnos_thread_count() ? wlan_thread_get(WLAN_THREAD_TAC0) : nullptr;
  if (!tac0) {
    if (!interim_wal_tx_hold_completions) interim_wal_tx_complete_pending();
    return;
  }
  if (__atomic_exchange_n(&interim_tx_posted, 1u, __ATOMIC_ACQ_REL)) return;
  const int32_t self = cmnos_thread_self_id();
  cmnos_thread_msg_send_by_any(tac0, INTERIM_TX_COMPL_MSG, self < 0 ? 0xffffffffu : (uint32_t)self, 0, nullptr, nullptr);
}

// A host frame for the completion work: its MSDU id on the list of its
// completion kind (0 sent, 3 or 4 discarded).
static void interim_tx_take(const wal_tx_msdu_record* r, uint32_t list) {
  ++interim_wal_tx_frames;
  const uint16_t msdu_id = (uint16_t)(r->id_word & WAL_TX_ID_MSDU_MASK);
  if (interim_wal_tx_ipa_take(msdu_id, r->host_word_a)) return;  // completes through indicator slot 1
  interim_tx_list& l = interim_tx_lists[list == WAL_TX_DISCARD_NO_ROUTE ? 1 : list == WAL_TX_DISCARD_LOOKUP ? 2 : 0];
  const uint32_t head = __atomic_load_n(&l.head, __ATOMIC_RELAXED);
  const uint32_t tail = __atomic_load_n(&l.tail, __ATOMIC_ACQUIRE);
  if (head - tail >= INTERIM_TX_RING) {  // nobody completes (no slot installed)
    ++interim_wal_tx_list_dropped;
    return;
  }
  l.ids[head % INTERIM_TX_RING] = msdu_id;
  __atomic_store_n(&l.head, head + 1, __ATOMIC_RELEASE);
}

static uint32_t interim_tx_deliver_pending(wal_pdev* pdev, uint32_t list);
// The completion count is added to from "WLAN BE" (the delivery timer) and
// from the thread that runs the completion work.
static void count_completed(uint32_t n) { __atomic_fetch_add(&interim_wal_tx_completed, n, __ATOMIC_RELAXED); }

// Stands in for the delivery of one completion-pending list of the pdev.
void tx_send_deliver_comp_pending_descs(wal_pdev* pdev, uint32_t list, uint32_t, uint32_t) {
  if (interim_wal_tx_hold_completions || list >= TX_SEND_COMP_KINDS) return;
  count_completed(interim_tx_deliver_pending(pdev, list));
}

// Delivers list `i` (0 sent, 1 no route, 2 lookup failure) through the
// installed completion slots; the MSDUs delivered.
static uint32_t interim_tx_deliver(uint32_t i) {
  static constexpr uint32_t kKind[INTERIM_TX_LISTS] = {0, WAL_TX_DISCARD_NO_ROUTE, WAL_TX_DISCARD_LOOKUP};
  wal_pdev* pdev = interim_tx_compl_pdev;
  if (!pdev) return 0;
  interim_tx_pdev* p = interim_tx_of(pdev);
  interim_tx_list& l = interim_tx_lists[i];
  uint32_t done = 0;
  for (;;) {
    const uint32_t tail = __atomic_load_n(&l.tail, __ATOMIC_RELAXED);
    const uint32_t head = __atomic_load_n(&l.head, __ATOMIC_ACQUIRE);
    if (head == tail || !p->buf_req || !(p->ind_enabled & 1u) || !p->ind[0]) break;
    uint16_t* ids = nullptr;
    const uint32_t granted = p->buf_req(pdev, &ids, head - tail);
    if (granted == 0) break;  // no buffer now: the next run tries again
    for (uint32_t k = 0; k < granted; ++k) ids[k] = l.ids[(tail + k) % INTERIM_TX_RING];
    __atomic_store_n(&l.tail, tail + granted, __ATOMIC_RELEASE);
    p->ind[0](pdev, ids, granted, WAL_TX_COMPL_STATUS_OK, kKind[i]);
    done += granted;
  }
  return done;
}

// The descriptor of a delivered MSDU goes back: its bin credited, onto the
// list of the calling thread (the one that took it: discards are taken and
// delivered on "WLAN BE").
static void interim_tx_release(wal_tx_desc_pool* pool, wal_tx_desc* d) {
  const uint8_t bin = (uint8_t)(d->word[3] & WAL_TX_DESC_W3_BIN_MASK);
  if (bin && g_tx_dm_ctx) tx_hcm_credit_desc(g_tx_dm_ctx, bin);
  tx_send_free_wal_tx_desc(pool, d, cmnos_thread_self_id() == (int32_t)WAL_TX_THREAD_RT ? WAL_TX_THREAD_RT
                                                                                        : WAL_TX_THREAD_BE);
}

// Reports the MSDUs of completion-pending list `list` of the pdev to the
// host with status ok and the list's kind (slot-1 frames through slot 1),
// as far as the completion-buffer request grants room; the MSDUs reported.
static uint32_t interim_tx_deliver_pending(wal_pdev* pdev, uint32_t list) {
  auto* ctx = pdev ? static_cast<wal_tx_pdev*>(pdev->tx_send) : nullptr;
  wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  if (!ctx || !pool || list >= TX_SEND_COMP_KINDS) return 0;
  tx_send_comp_pending& pl = ctx->comp_pending[list];
  const auto next = [&](const wal_tx_desc* d) {
    const uint32_t i = d->word[0] & WAL_TX_DESC_W0_NEXT_MASK;
    return i ? wal_tx_desc_at(pool, i) : nullptr;
  };
  // Frames of slot 1 leave the list first; the completion work (on "WLAN
  // TAC0") reports them.
  bool slot1 = false;
  wal_tx_desc* prev = nullptr;
  for (wal_tx_desc* d = pl.head; d;) {
    wal_tx_desc* n = next(d);
    if (interim_wal_tx_ipa_take(wal_tx_desc_msdu_id(d), d->word[1])) {
      if (prev)
        prev->word[0] = (prev->word[0] & ~WAL_TX_DESC_W0_NEXT_MASK) | (n ? n->index : 0u);
      else
        pl.head = n;
      if (pl.tail == d) pl.tail = prev;
      interim_tx_release(pool, d);
      slot1 = true;
    } else {
      prev = d;
    }
    d = n;
  }
  if (slot1) interim_tx_kick();
  interim_tx_pdev* p = interim_tx_of(pdev);
  const uint32_t kind = list == WAL_TX_DISCARD_NO_ROUTE || list == WAL_TX_DISCARD_LOOKUP ? list : 0;
  uint32_t done = 0;
  while (pl.head && p->buf_req && (p->ind_enabled & 1u) && p->ind[0]) {
    uint32_t waiting = 0;
    for (wal_tx_desc* d = pl.head; d; d = next(d)) ++waiting;
    uint16_t* ids = nullptr;
    const uint32_t granted = p->buf_req(pdev, &ids, waiting);
    if (granted == 0) break;  // no buffer now: the next run tries again
    A_ASSERT(granted <= waiting);
    for (uint32_t k = 0; k < granted; ++k) {
      wal_tx_desc* d = pl.head;
      ids[k] = wal_tx_desc_msdu_id(d);
      pl.head = next(d);
      interim_tx_release(pool, d);
    }
    if (!pl.head) pl.tail = nullptr;
    p->ind[0](pdev, ids, granted, WAL_TX_COMPL_STATUS_OK, kind);
    done += granted;
  }
  return done;
}

uint32_t interim_wal_tx_complete_pending(void) {
  __atomic_store_n(&interim_tx_posted, 0u, __ATOMIC_RELEASE);
  uint32_t done = 0;
  for (uint32_t i = 0; i < INTERIM_TX_LISTS; ++i) done += interim_tx_deliver(i);
  // The pdev's pending lists belong to "WLAN BE" (or to the caller without threads).
  if (!cmnos_thread_count() || cmnos_thread_self_id() == (int32_t)WAL_TX_THREAD_BE)
    for (uint32_t i = 0; i < TX_SEND_COMP_KINDS; ++i) done += interim_tx_deliver_pending(interim_tx_compl_pdev, i);
  done += interim_wal_tx_ipa_complete_pending();
  count_completed(done);
  return done;
}

// Stands in for the completion-buffer request slot of the pdev.
void tx_send_install_txcomp_buf_req(wal_pdev* pdev, tx_send_txcomp_buf_req_fn fn, void*, void* index) {
  if ((uintptr_t)index >= WAL_TX_INDICATOR_SLOTS) cmnos_assert("tx_send", "tx_send_install_txcomp_buf_req", 6312);
  if ((uintptr_t)index == 1) return interim_wal_tx_ipa_install_buf_req(pdev, fn);
  interim_tx_of(pdev)->buf_req = fn;
  if (!interim_tx_compl_pdev) interim_tx_compl_pdev = pdev;
}
// Stands in for the completion-indicator slots of the pdev.
uint32_t tx_send_install_txcomp_indicate(wal_pdev* pdev, tx_send_txcomp_ind_fn fn, void*, uint16_t limit,
                                         uint32_t enable, uint32_t slot) {
  if (slot >= WAL_TX_INDICATOR_SLOTS) cmnos_assert("tx_send", "tx_send_install_txcomp_indicate", 6331);
  if (slot == 1) interim_wal_tx_ipa_install_indicate(pdev, fn, limit, enable);
  interim_tx_pdev* p = interim_tx_of(pdev);
  p->ind[slot] = fn;
  if (enable)
    p->ind_enabled |= 1u << slot;
  else
    p->ind_enabled &= ~(1u << slot);
  return slot;
}
uint32_t tx_send_txcomp_indicator_slots(const wal_pdev*) { return WAL_TX_INDICATOR_SLOTS; }
// Stands in for the pdev's offload-deliver slot: kept, never called yet.
void wal_tx_set_offload_deliver(wal_pdev* pdev, wal_tx_offload_deliver_fn fn) {
  interim_tx_of(pdev)->offload_deliver = fn;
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

// ---- completion-indicator slot 1 ------------------------------------------------------------
// Interim completion-indicator slot 1 of the lower-MAC transmit path, until
// the transmit path lands. Frames whose MSDU id is at or above the slot's
// first id (the limit its installer gave) wait here with the buffer address
// of their descriptor; the completion work (on "WLAN TAC0", or at the end of
// the batch without that thread) asks the slot's buffer request for room and
// reports the addresses as 8-byte little-endian entries through the slot's
// indication, as a slot whose id-only bit is clear reports.

namespace {
enum : uint32_t { INTERIM_TX_IPA_RING = 4096 };
struct interim_tx_ipa_slot {
  wal_pdev* pdev;
  tx_send_txcomp_buf_req_fn buf_req;
  tx_send_txcomp_ind_fn ind;
  uint16_t limit;
  uint32_t ids_only;
};
}  // namespace

WLAN_BSS static interim_tx_ipa_slot interim_tx_ipa;
// One producer (the transmit ingress), one consumer (the completion work).
WLAN_BSS static uint32_t interim_tx_ipa_ring[INTERIM_TX_IPA_RING];
WLAN_BSS static uint32_t interim_tx_ipa_head;
WLAN_BSS static uint32_t interim_tx_ipa_tail;
WLAN_BSS uint32_t interim_wal_tx_ipa_taken;
WLAN_BSS uint32_t interim_wal_tx_ipa_completed;

void interim_wal_tx_ipa_install_buf_req(wal_pdev* pdev, tx_send_txcomp_buf_req_fn fn) {
  if (!interim_tx_ipa.pdev) interim_tx_ipa.pdev = pdev;
  if (interim_tx_ipa.pdev == pdev) interim_tx_ipa.buf_req = fn;
}

void interim_wal_tx_ipa_install_indicate(wal_pdev* pdev, tx_send_txcomp_ind_fn fn, uint16_t limit, uint32_t enable) {
  if (!interim_tx_ipa.pdev) interim_tx_ipa.pdev = pdev;
  if (interim_tx_ipa.pdev != pdev) return;
  interim_tx_ipa.ind = fn;
  interim_tx_ipa.limit = limit;
  interim_tx_ipa.ids_only = enable;
}

bool interim_wal_tx_ipa_take(uint16_t msdu_id, uint32_t buf_addr) {
  const interim_tx_ipa_slot& s = interim_tx_ipa;
  if (!s.ind || !s.buf_req || s.ids_only || msdu_id < s.limit) return false;
  const uint32_t head = __atomic_load_n(&interim_tx_ipa_head, __ATOMIC_RELAXED);
  const uint32_t tail = __atomic_load_n(&interim_tx_ipa_tail, __ATOMIC_ACQUIRE);
  A_ASSERT(head - tail < INTERIM_TX_IPA_RING);
  interim_tx_ipa_ring[head % INTERIM_TX_IPA_RING] = buf_addr;
  __atomic_store_n(&interim_tx_ipa_head, head + 1, __ATOMIC_RELEASE);
  ++interim_wal_tx_ipa_taken;
  return true;
}

uint32_t interim_wal_tx_ipa_complete_pending(void) {
  const interim_tx_ipa_slot& s = interim_tx_ipa;
  uint32_t done = 0;
  for (;;) {
    const uint32_t tail = __atomic_load_n(&interim_tx_ipa_tail, __ATOMIC_RELAXED);
    const uint32_t head = __atomic_load_n(&interim_tx_ipa_head, __ATOMIC_ACQUIRE);
    if (head == tail || !s.buf_req || !s.ind) break;
    uint16_t* area = nullptr;
    const uint32_t granted = s.buf_req(s.pdev, &area, head - tail);
    if (granted == 0 || !area) break;  // no room now: the next batch tries again
    A_ASSERT(granted <= head - tail);
    uint8_t* e = reinterpret_cast<uint8_t*>(area);
    for (uint32_t i = 0; i < granted; ++i) wlan_put_le64(e + 8 * i, interim_tx_ipa_ring[(tail + i) % INTERIM_TX_IPA_RING]);
    __atomic_store_n(&interim_tx_ipa_tail, tail + granted, __ATOMIC_RELEASE);
    s.ind(s.pdev, area, granted, WAL_TX_COMPL_STATUS_OK, 0);
    done += granted;
  }
  interim_wal_tx_ipa_completed += done;
  return done;
}

// ---- completion processing ---------------------------------------------------------------
// Interim definitions of the transmit completion processing, until the
// transmit path lands.
WLAN_BSS interim_wal_tx_mig_state interim_wal_tx_mig;

// Stands in for the completion status ring: nothing pending, the run counted.
void tx_send_process_compl_status_hdlr(wal_pdev*) { ++interim_wal_tx_mig.compl_runs; }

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


static void interim_tx_complete_pdev(wal_pdev* pdev);
// Stands in for the completion DSR (the pdev's transmit-done line, or the
// transmit thread's completion slot without a pdev): counted; the posted
// sequences of the pdev, or of every pdev this thread transmits for, complete.
int tx_send_completion_thread_hdlr(void* arg) {
  ++interim_wal_tx_send.completion_dsrs;
  if (arg) {
    interim_tx_complete_pdev(static_cast<wal_pdev*>(arg));
    return 0;
  }
  const int32_t self = cmnos_thread_self_id();
  for (uint32_t m = 0; m < INTERIM_TX_PDEVS; ++m) {
    wal_pdev* pdev = wal_soc_get_pdev_handle(m);
    if (pdev && pdev->tx_send && (int32_t)pdev->pause_thread == self) interim_tx_complete_pdev(pdev);
  }
  return 0;
}
uint32_t tx_send_hwsch_intr_hdlr(wal_pdev*) {
  ++interim_wal_tx_send.hwsch_intrs;
  return 0;
}
// Stands in for the delivery timer: the pdev's completion-pending lists
// are reported (unless a test holds completions).
void tx_send_timer_cb(cmnos_timer*, void* pdev_arg) {
  auto* pdev = static_cast<wal_pdev*>(pdev_arg);
  auto* ctx = pdev ? static_cast<wal_tx_pdev*>(pdev->tx_send) : nullptr;
  if (!ctx) return;
  ctx->delivery_armed = 0;
  if (interim_wal_tx_hold_completions) return;
  for (uint32_t i = 0; i < TX_SEND_COMP_KINDS; ++i) count_completed(interim_tx_deliver_pending(pdev, i));
}
void tx_send_coex_timeout_handler(cmnos_timer*, void*) {}

// ---- the transmit completion, until it lands beside -----------------------------------------
// Stands in for the transmit completion until it lands beside: the
// completion work (the transmit-done line's DSR on the pdev's transmit
// thread) takes every PPDU of a posted sequence as sent and acknowledged.
// Under the TID lock its MPDUs' window positions are done and the window
// moves past the done ones; the MPDU chain goes to "WLAN BE", which owns
// the descriptors; the PPDU record returns to its sequence; the sequence
// retires (users done, policy cleared, records freed) and the scheduler's
// sequence-done path frees its record, posts the next queued sequence and
// runs the queue. The MAC's status entries are released.
// The per-descriptor part of a sent MPDU chain, on "WLAN BE" (or in place
// without it): each MSDU id waits for the completion work, the budget is
// credited and the descriptor freed to the list of "WLAN BE", which
// allocated it for the host frame.
static void interim_tx_send_chain(wal_peer_tid* t, uint32_t head, bool idle) {
  wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  if (!pool || !t) return;
  uint32_t mpdus = 0;
  const uint32_t thread = cmnos_thread_self_id() == (int32_t)WAL_TX_THREAD_RT ? WAL_TX_THREAD_RT : WAL_TX_THREAD_BE;
  for (uint32_t i = head; i;) {
    const uint32_t next_mpdu = wal_tx_desc_at(pool, i)->word[12];
    ++mpdus;
    for (uint32_t k = i; k;) {
      wal_tx_desc* d = wal_tx_desc_at(pool, k);
      k = d->word[0] & WAL_TX_DESC_W0_NEXT_MASK;
      wal_tx_msdu_record r{};
      r.host_word_a = d->word[1];
      r.host_word_b = d->word[2];
      r.id_word = wal_tx_desc_msdu_id(d);
      r.msdu_len = (uint16_t)(d->word[4] & WAL_TX_DESC_W4_LEN_MASK);
      r.tx_flags = (d->word[4] & WAL_TX_DESC_W4_FLAGS_MASK) >> WAL_TX_DESC_W4_FLAGS_SHIFT;
      r.encap = d->word[0] & WAL_TX_DESC_W0_ENCAP_MASK;
      const uint8_t bin = (uint8_t)(d->word[3] & WAL_TX_DESC_W3_BIN_MASK);
      // The kind bits the queue shows: priority (transmit flag 0x100 in
      // word 4) and control path (a TID 0-16 on a general bin).
      const bool general = bin && g_tx_dm_ctx && wal_peer_tid_num(t) <= WAL_TID_NON_QOS &&
                           g_tx_dm_ctx->bins[bin].kind == TX_DM_KIND_GENERAL;
      const uint32_t kind = ((r.tx_flags & WAL_TX_F_PRIORITY) ? (uint32_t)WAL_TX_KIND_PRIO : 0u) | (general ? (uint32_t)WAL_TX_KIND_CTRL : 0u);
      interim_wal_tx_last_host = {t->peer, t, kind, 0, r};
      interim_tx_take(&r, 0);
      if (bin && g_tx_dm_ctx) tx_hcm_credit_desc(g_tx_dm_ctx, bin);
      tx_send_free_wal_tx_desc(pool, d, thread);
    }
    i = next_mpdu;
  }
  if (idle && g_tx_dm_ctx && wal_peer_tid_num(t) <= WAL_TID_NON_QOS && !(t->tx_flag_byte & WAL_TID_TX_DESC_IDLE))
    tx_dm_tid_deactive(t->peer ? t->peer->pdev : nullptr, t);
  if (mpdus) interim_tx_kick();
}
static void interim_tx_sent_msg(void*, uint32_t, uint64_t val, void* tid, void*) {
  interim_tx_send_chain(static_cast<wal_peer_tid*>(tid), (uint32_t)val, (val >> 32) != 0);
}
static void interim_tx_compl_msg(void*, uint32_t, uint64_t, void*, void*) { interim_wal_tx_complete_pending(); }

WLAN_BSS interim_wal_tx_seq_state interim_wal_tx_seq;

static uint64_t interim_low_bits(uint32_t n) { return n >= 64 ? ~0ull : (1ull << n) - 1; }

// The positions of `done` are acknowledged: the window start moves past
// the done positions below the first free or outstanding one.
static void interim_tx_window_done(wal_peer_tid* t, uint64_t done) {
  const uint32_t size = t->win_size ? t->win_size : 1u;
  const uint64_t mask = interim_low_bits(size);
  t->out_bitmap &= ~done;
  const uint64_t finished = ~(t->win_bitmap | t->out_bitmap) & mask;
  uint32_t k = 0;
  while (k < size && (finished >> k & 1)) ++k;
  if (!k) return;
  t->win_start = (uint16_t)((t->win_start + k) & 0xfff);
  t->win_bitmap = (k >= 64 ? 0 : t->win_bitmap >> k) | (interim_low_bits(k) << (size - k));
  t->out_bitmap = k >= 64 ? 0 : t->out_bitmap >> k;
  t->free_slots = (uint8_t)(t->free_slots + k);
}

// One PPDU of `seq` is done: each user's MPDUs leave its list.
static void interim_tx_ppdu_done(wal_txq* q, tx_send_seq* seq, wal_tx_ppdu* p) {
  wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  for (uint32_t u = 0; u < TX_PPDU_USERS && u < TX_SEQ_USERS; ++u) {
    if (!(p->user_mask & (1u << u))) continue;
    wal_peer_tid* t = seq->user[u].tid;
    wal_tx_mpdu_list& l = p->user[u].mpdu_list;
    const uint32_t head = l.head;
    l.head = 0;
    l.tail = &l.head;
    if (!t) continue;
    uint32_t mpdus = 0, descs = 0;
    for (uint32_t i = head; pool && i; i = wal_tx_desc_at(pool, i)->word[12]) {
      ++mpdus;
      for (uint32_t k = i; k; k = wal_tx_desc_at(pool, k)->word[0] & WAL_TX_DESC_W0_NEXT_MASK) ++descs;
    }
    cmnos_rmutex_lock(&t->lock);
    interim_tx_window_done(t, p->win_bitmap);
    if (t->ppdus_in_flight) --t->ppdus_in_flight;
    t->pending_descs = (uint16_t)(t->pending_descs - mpdus);
    t->desc_count = (int16_t)(t->desc_count - (int32_t)descs);
    const bool idle = t->desc_count == 0;
    cmnos_rmutex_unlock(&t->lock);
    if (!head) continue;
    cmnos_thread_ctxt* be = cmnos_thread_started_count() ? wlan_thread_get(WLAN_THREAD_BE) : nullptr;
    if (!be || be == cmnos_thread_self()) {
      interim_tx_send_chain(t, head, idle);
    } else {
      const int32_t self = cmnos_thread_self_id();
      cmnos_thread_msg_send_by_any(be, INTERIM_TX_SENT_MSG, self < 0 ? 0xffffffffu : (uint32_t)self,
                                   (uint64_t)head | (uint64_t)idle << 32, t, nullptr);
    }
  }
  if (q->outstanding) --q->outstanding;
  if (!q->outstanding && q->wdog_ms) cmnos_timer_disarm(&q->wdog_timer);
  ++interim_wal_tx_seq.ppdus_done;
  p->user_mask = 0;
  p->user[0].mpdus = 0;
  tx_send_ppdu_put(seq, p);
}

// Completes the head sequence of the queue when it has posted: false when
// there is none.
static bool interim_tx_seq_done(wal_pdev* pdev, wal_txq* q) {
  auto* seq = static_cast<tx_send_seq*>(q->seq_head);
  if (!seq || !seq->cmds_posted) return false;
  wal_tx_pdev* ctx = static_cast<wal_tx_pdev*>(pdev->tx_send);
  while (wal_tx_ppdu* p = seq->posted_head) {
    seq->posted_head = p->next;
    p->next = nullptr;
    interim_tx_ppdu_done(q, seq, p);
  }
  q->seq_head = seq->next;
  seq->next = nullptr;
  if (!q->seq_head) q->seq_tail = &q->seq_head;
  q->cur_seq = q->seq_head;
  wal_peer_tid* t = seq->user[0].tid;
  tx_sched_cmd* cmd = seq->cmd;
  for (uint32_t u = 0; u < TX_SEQ_USERS; ++u)
    if (seq->user[u].tid) tx_sch_sched_cmd_done_user(seq, u, TX_SEQ_ABORT_NONE);
  tx_send_seq_retire_unposted(ctx, q, seq);
  ++interim_wal_tx_seq.seqs_done;
  tx_sch_sched_cmd_done(pdev, q, cmd, t);
  return true;
}

// Releases the MAC's status entries written so far.
static void interim_tx_release_status(wal_tx_pdev* ctx) {
  if (!ctx->mac || !ctx->status.entries) return;
  const uint32_t hw = whal_hwsch_get_status_hw_idx(ctx->mac) % ctx->status.entries;
  const uint32_t n = (hw + ctx->status.entries - ctx->status.read_idx) % ctx->status.entries;
  if (!n) return;
  whal_hwsch_status_fwd_tail_idx(ctx->mac, n);
  ctx->status.read_idx = (uint16_t)hw;
}

static void interim_tx_complete_pdev(wal_pdev* pdev) {
  auto* ctx = static_cast<wal_tx_pdev*>(pdev->tx_send);
  if (!ctx) return;
  interim_tx_release_status(ctx);
  if (interim_wal_tx_seq.hold) return;
  for (uint32_t h = 0; h < TX_SEND_HW_QUEUES; ++h)
    while (interim_tx_seq_done(pdev, &ctx->hwq[h])) {
    }
}

bool interim_wal_tx_seq_complete(wal_pdev* pdev) {
  auto* ctx = pdev ? static_cast<wal_tx_pdev*>(pdev->tx_send) : nullptr;
  if (!ctx) return false;
  interim_tx_release_status(ctx);
  // The oldest posted sequence of the pdev's hardware queues.
  wal_txq* oldest = nullptr;
  for (uint32_t h = 0; h < TX_SEND_HW_QUEUES; ++h) {
    wal_txq* q = &ctx->hwq[h];
    auto* seq = static_cast<tx_send_seq*>(q->seq_head);
    if (!seq || !seq->cmds_posted) continue;
    if (!oldest || q->last_post_time < oldest->last_post_time) oldest = q;
  }
  return oldest && interim_tx_seq_done(pdev, oldest);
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
  // The interim completion work and sent MPDUs travel as messages of their own.
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(INTERIM_TX_COMPL_MSG, interim_tx_compl_msg);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(INTERIM_TX_SENT_MSG, interim_tx_sent_msg);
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
