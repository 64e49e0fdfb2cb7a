// Transmit pause and block of peers, vdevs and pdevs.
//
// Flow of a request:
//   any thread: wal_connection_pause_enable (...) builds a wal_pause_req and
//     posts it as thread message 18 to the pdev's pause thread (run at once
//     when posted from that thread, or when no WLAN thread runs);
//   pause thread: wal_tx_pause_req_handler applies it: the module's bit goes
//     into the TID (peer kinds), vdev or pdev words; a vdev request posts a
//     module-32 request to each of its peers, a pdev request applies a
//     module-33 hold to each of its vdevs. A TID whose word turns nonzero
//     gets a PAUSE or BLOCK event of its pause machine
//     (zn_wal_connection_pause_sm.cpp);
//   the request then waits as a node of its peer's, vdev's or pdev's
//     pending queue until the TIDs concerned have reached paused or blocked
//     (their hardware queues drained); the entry actions of those states
//     run the completion checks;
//   a completed request with a callback is answered with thread message 19
//     on the requester's thread, which runs the callback.
// Kinds 6 to 14 (send frames, power-save prerequisites, resets, TID
// attach, vdev creation, hardware-queue empty, completion checks) never
// queue and are never answered.
//
// Sizes the design leaves to the implementation: the node pool holds 50
// nodes plus two per peer, vdev and pdev the configuration allows (a vdev
// or pdev request queues a node on each peer, so one of each level may be
// outstanding for every module class at once); the queue-head pool one head
// per peer, vdev and pdev. A vdev unpause on a vdev without peers, and one
// whose bitmap another module still holds, completes at once: no TID is
// left to release.
#include "wal/core/obj/zn_wal_connection_pause.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_time.h"
#include "os/module_id_map.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "wal/core/wal_modules.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "whal/whal_main.h"
#include "whal/whal_pause.h"
#include "whal/whal_power_config_seq.h"
#include "wal/core/zn_wal_connection_pause.h"
#include "wal/core/zn_wal_phy_dev.h"

// Holds and releases transmission by keeping one bit per module in the pause and block words of
// TIDs, vdevs and pdevs. The public calls fill a wal_pause_req for post, and
// wal_tx_pause_req_handler drops requests whose target is gone and branches on the kind. The peer,
// vdev and pdev handlers change the words first, then queue the request and run check_queue, which
// answers through wal_tx_pause_complete_req. Queues belong to the pause thread of the owning pdev,
// so vdev and pdev checks called elsewhere are posted there. The pools from wal_tx_pause_init must
// be in the SoC record before a queue can be allocated.
CMNOS_ASSERT_FILE("zn_wal_connection_pause");

// Shared by every pdev and thread, so the counters are changed through stat_inc. The posted and
// handled arrays are indexed by request kind, which therefore has to be below WAL_PAUSE_REQ_KINDS.
WLAN_BSS wal_tx_pause_stats g_wal_tx_pause_stats;

namespace {
WLAN_BSS uint16_t wal_pause_trace_seq;

constexpr uint32_t kPoolFlags = 9;
// These sizes are used twice, by the allocations in wal_tx_pause_pdev_attach and by the memory
// estimate in wal_tx_pause_init_bytes, so that the two stay in step.
constexpr uint32_t kRec120 = 120, kRec16 = 16, kRec48 = 48;
constexpr uint32_t kPoolOverhead = 96;

// Trace codes (wlan_log_write id 48: code, object id << 16 | sequence, value).
enum : uint32_t {
  TR_HWQ_EMPTY_POSTED = 0x89898025, TR_PEER_PAUSE = 0x89898026, TR_PEER_UNPAUSE = 0x89898027,
  TR_VDEV_PAUSE = 0x89898028, TR_PDEV_PAUSE = 0x89898029, TR_VDEV_UNPAUSE = 0x8989802a,
  TR_PDEV_UNPAUSE = 0x8989802b, TR_VDEV_RESET = 0x8989802c, TR_PEER_BLOCK = 0x8989802d,
  TR_PEER_UNBLOCK = 0x8989802e, TR_SEND_FRAMES = 0x8989802f, TR_PS_PREREQS = 0x89898030,
  TR_ATTACH_TID = 0x89898031, TR_VDEV_CREATE = 0x89898032, TR_RECEIVED = 0x89898050,
  TR_MASK_APPLIED = 0x89898009, TR_UNMASK_APPLIED = 0x8989800a, TR_VDEV_APPLIED = 0x8989800b,
  TR_VDEV_UNAPPLIED = 0x8989800c, TR_VDEV_RESET_RUN = 0x8989800d, TR_PDEV_APPLIED = 0x8989800e,
  TR_PDEV_UNAPPLIED = 0x8989800f, TR_SEND_RUN = 0x89898010, TR_PS_RUN = 0x89898011,
  TR_ATTACH_RUN = 0x89898012, TR_VDEV_CREATE_RUN = 0x89898013, TR_PEER_RESET_RUN = 0x89898014,
  TR_HWQ_EMPTY_RUN = 0x89898015, TR_COMPLETED = 0x89898033, TR_DELIVERED = 0x89898051,
};
constexpr uint32_t kDbgId = 52008;   // debug-log ids 52008 to 52288 in steps of 8

// Packs the object id above a 16-bit sequence number that wraps after 65535: object 3 with
// sequence 5 is logged as 0x00030005. The sequence is shared by all objects, so it orders traces
// from different threads.
void trace(uint32_t code, uint32_t obj, uint32_t value) {
  // Traces come from every thread that posts or handles a request.
  const uint16_t seq = __atomic_fetch_add(&wal_pause_trace_seq, 1, __ATOMIC_RELAXED);
  wlan_log_write(WAL_PAUSE_TRACE_LOG_ID, wlan_log_ctl(WAL_PAUSE_DBGLOG_MODULE, 1, 3), code,
                 (obj & 0xffff) << 16 | seq, value);
}

// The statistics count on every thread that posts or handles a request.
void stat_inc(uint32_t& counter) { __atomic_fetch_add(&counter, 1, __ATOMIC_RELAXED); }

// Null until the SoC record exists and carries the pools. queue_alloc turns that into a null
// queue, while adding a request to a queue asserts on it.
wal_pause_pools* pools() { return g_wal_soc ? static_cast<wal_pause_pools*>(g_wal_soc->pause_pools) : nullptr; }
// Also false when the caller has no current thread, even if threads were started. Requests then
// run in the caller's context instead of being posted.
bool threads_running() { return cmnos_thread_started_count() != 0 && cmnos_thread_self() != nullptr; }
// The thread id stored here decides later where the callback runs. The WLAN_THREAD_RT value is
// only a placeholder for the threadless case, in which wal_tx_pause_complete_req calls the
// response handler directly.
uint32_t self_thread() { return threads_running() ? (uint32_t)cmnos_thread_self_id() : (uint32_t)WLAN_THREAD_RT; }
// A module id is not a bit number: module_id_to_pause_id maps it first, and the result must be
// below 32 for the shift to be defined. The map has to be initialised before this is called, which
// wal_tx_pause_init does first.
uint32_t bit_of(uint32_t module) { return 1u << module_id_to_pause_id(module); }
uint32_t obj_id(const wal_pdev* p) { return p ? p->pdev_id & 0xff : WAL_PAUSE_OBJ_NONE; }
uint32_t obj_id(const wal_vdev* v) { return v ? v->vdev_id & 0xff : WAL_PAUSE_OBJ_NONE; }

// Sends the request to the pause thread of `pdev`; runs it in place on
// that thread, or when no WLAN thread runs.
int post(wal_pdev* pdev, const wal_pause_req& r) {
  A_ASSERT(pdev);
  stat_inc(g_wal_tx_pause_stats.posted[r.kind]);
  cmnos_thread_ctxt* th = threads_running() ? wlan_thread_get(pdev->pause_thread) : nullptr;
  if (!th || th == cmnos_thread_self()) {
    // The handler takes a writable buffer, so it gets a copy and the caller's const request stays
    // untouched.
    wal_pause_req copy = r;
    wal_tx_pause_req_handler(nullptr, &copy, sizeof copy);
    return 1;
  }
  void* buf = cmnos_thread_msg_buf_alloc(th, WAL_PAUSE_MSG_REQ, sizeof r);
  memcpy(buf, &r, sizeof r);
  cmnos_thread_msg_buf_send(th);
  return 1;
}

// For the peer kinds w8 is the mask of TIDs to hold and w9 the mask to release. A release is thus
// the same kind with an empty w8, not a kind of its own.
wal_pause_req peer_req(uint32_t kind, wal_peer* p, uint32_t requester, uint32_t module, uint32_t flush, uint32_t mask,
                       uint32_t unmask, wal_pause_cb_fn cb, void* arg) {
  wal_pause_req r{};
  r.kind = kind;
  r.requester = requester;
  r.cb = cb;
  r.arg = arg;
  r.obj = p;
  r.w6 = module;
  r.w7 = flush;
  r.w8 = mask;
  r.w9 = unmask;
  return r;
}
// These requests carry their object in target, while the requests that can be answered carry it in
// obj. target_live has to read the right one of the two for each kind.
wal_pause_req target_req(uint32_t kind, void* target) {
  wal_pause_req r{};
  r.kind = kind;
  r.requester = self_thread();
  r.target = target;
  return r;
}
// The peer requests a vdev request posts (no callback, no counting).
void post_peer_hold(wal_peer* p, uint32_t kind, uint32_t module, uint32_t flush, uint32_t mask, uint32_t unmask) {
  post(p->pdev, peer_req(kind, p, self_thread(), module, flush, mask, unmask, nullptr, nullptr));
}

// ---- pending queues -----------------------------------------------------------------
void queue_init(wal_pause_pending_queue* q) {
  q->first = nullptr;
  q->last_link = &q->first;
}
wal_pause_pending_queue* queue_alloc() {
  wal_pause_pools* pp = pools();
  if (!pp || !pp->queues) return nullptr;
  auto* q = static_cast<wal_pause_pending_queue*>(_pool_alloc(pp->queues));
  if (!q) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pause: no queue head left (%u)", pp->queue_count);
    return nullptr;
  }
  queue_init(q);
  return q;
}
// Walks the links rather than the nodes, so removing the head needs no extra branch. A node that
// is not in this queue leaves it unchanged.
void unlink(wal_pause_pending_queue* q, wal_pause_pending_node* n) {
  for (wal_pause_pending_node** link = &q->first; *link; link = &(*link)->next) {
    if (*link != n) continue;
    *link = n->next;
    // When the tail goes, the append position falls back to the link that pointed at it. For a
    // single node that is &q->first, the state queue_init sets up. Without this step the next
    // append would write into a node already returned to the pool.
    if (q->last_link == &n->next) q->last_link = link;
    n->next = nullptr;
    return;
  }
}
// Drops every node without a response.
void queue_flush(wal_pause_pending_queue* q) {
  wal_pause_pools* pp = pools();
  while (wal_pause_pending_node* n = q->first) {
    unlink(q, n);
    n->queued = 0;
    stat_inc(g_wal_tx_pause_stats.dropped);
    _pool_free(pp->nodes, n);
  }
}
// Clears the owner's pointer as well, so a second call does nothing and later requests take the
// handlers' path for objects without a queue.
void queue_free(wal_pause_pending_queue** qp) {
  if (!*qp) return;
  queue_flush(*qp);
  _pool_free(pools()->queues, *qp);
  *qp = nullptr;
}

// Running out of nodes asserts instead of dropping the request, so the pool size computed in
// node_count has to cover the requests that can be outstanding. The request is copied into the
// node, and the caller's version may go out of scope.
void _zn_wal_tx_pause_add_req_to_pending_queue(wal_pause_pending_queue* q, const wal_pause_req& r) {
  wal_pause_pools* pp = pools();
  A_ASSERT(pp && pp->nodes);
  auto* n = static_cast<wal_pause_pending_node*>(_pool_alloc(pp->nodes));
  A_ASSERT(n != nullptr);
  n->next = nullptr;
  n->req = r;
  n->queued = 1;
  *q->last_link = n;
  q->last_link = &n->next;
}

// ---- responses ------------------------------------------------------------------------
constexpr uint8_t kRspBytes[WAL_PAUSE_RSP_KINDS] = {32, 32, 28, 28, 28, 28};

// The size is used for the log line alone. The message sent to the requester is a full
// wal_pause_rsp whatever the kind.
uint32_t _zn_wal_tx_pause_get_response_msg_size(uint32_t kind) {
  A_ASSERT(kind < WAL_PAUSE_RSP_KINDS);
  return kRspBytes[kind];
}
// The fields shift place between request and response: the request's obj becomes the response's
// target, and its target becomes w4. Callbacks depend on this layout. A block of mask 0x30 by
// module 37, for example, comes back with module 37, w6 0x30 and w7 0, and admission control reads
// its TIDs from w6.
wal_pause_rsp _zn_wal_tx_pause_prepare_response(const wal_pause_req& r) {
  A_ASSERT(r.kind < WAL_PAUSE_RSP_KINDS);
  WLAN_MSG(MSG_LEGACY_LOW, "pause: request kind %u module %u completes (%u bytes)", r.kind, r.w6,
           _zn_wal_tx_pause_get_response_msg_size(r.kind));
  wal_pause_rsp rsp{};
  rsp.kind = r.kind;
  rsp.cb = r.cb;
  rsp.arg = r.arg;
  rsp.w4 = r.target;
  rsp.target = r.obj;
  rsp.module = r.w6;
  if (r.kind <= WAL_PAUSE_REQ_PEER_BLOCK) {
    rsp.w6 = r.w8;
    rsp.w7 = r.w9;
  } else if (r.kind == WAL_PAUSE_REQ_VDEV_PAUSE || r.kind == WAL_PAUSE_REQ_PDEV_PAUSE) {
    // For the vdev and pdev kinds w6 carries the block flag, not a TID mask. A pause request keeps
    // that flag in w8 and an unpause request in w7, hence the two branches.
    rsp.w6 = r.w8;
  } else {
    rsp.w6 = r.w7;
  }
  return rsp;
}
void _zn_wal_tx_pause_print_complete_log(const wal_pause_req& r) {
  A_ASSERT(r.kind < WAL_PAUSE_RSP_KINDS);
  WLAN_MSG(MSG_LEGACY_LOW, "pause: request kind %u module %u mask %#x complete", r.kind, r.w6, r.w8);
}

// Called once the request has left its queue, or for a request that never entered one. Without a
// callback nothing is sent, and the completion shows only in the trace, the counter and the log.
void wal_tx_pause_complete_req(const wal_pause_req& r) {
  trace(TR_COMPLETED, WAL_PAUSE_OBJ_NONE, 255);
  stat_inc(g_wal_tx_pause_stats.completed);
  if (!r.cb) {
    _zn_wal_tx_pause_print_complete_log(r);
    return;
  }
  wal_pause_rsp rsp = _zn_wal_tx_pause_prepare_response(r);
  // The bound keeps an out-of-range requester id away from wlan_thread_get. Unlike post, there is
  // no shortcut for the current thread: a requester that is the pause thread itself gets its
  // callback from a later message, not nested in this call. Only when no thread is found does the
  // callback run here.
  cmnos_thread_ctxt* th =
      threads_running() && r.requester <= WLAN_THREAD_MEM_DPD0 ? wlan_thread_get(r.requester) : nullptr;
  if (!th) {
    wal_tx_pause_rsp_handler(nullptr, &rsp, sizeof rsp);
    return;
  }
  void* buf = cmnos_thread_msg_buf_alloc(th, WAL_PAUSE_MSG_RSP, sizeof rsp);
  memcpy(buf, &rsp, sizeof rsp);
  cmnos_thread_msg_buf_send(th);
}

// Completes every node `done` accepts. A completion may post requests that
// change the queue (a callback run at once on this thread), so the walk
// starts again at the head after each one.
template <typename Done>
void check_queue(wal_pause_pending_queue* q, Done done) {
  if (!q) return;
  wal_pause_pending_node* n = q->first;
  while (n) {
    // A request that is not ready does not hold up those behind it, so requests may complete in a
    // different order from the one they were queued in.
    if (!done(n->req)) {
      n = n->next;
      continue;
    }
    unlink(q, n);
    n->queued = 0;
    // The node is unlinked and its request copied out before the completion runs. A nested check
    // then cannot complete the same request twice, and the node is free for a request the callback
    // may post.
    const wal_pause_req r = n->req;
    _pool_free(pools()->nodes, n);
    wal_tx_pause_complete_req(r);
    n = q->first;
  }
}

// ---- completion rules -----------------------------------------------------------------
bool peer_req_done(const wal_peer* p, const wal_pause_req& r) {
  const uint32_t mask = r.w8;
  if (!mask) return true;   // a release only
  const uint32_t bit = bit_of(r.w6);
  const bool block = r.kind == WAL_PAUSE_REQ_PEER_BLOCK;
  for (const wal_peer_tid* t = p->active_head; t; t = t->next) {
    if (!(mask & (1u << wal_peer_tid_num(t)))) continue;
    const uint32_t word = block ? t->tx_block_bitmap : t->tx_pause_bitmap;
    if (!(word & bit)) continue;
    const uint8_t cur = sm_inst_current(t->pause_sm), tgt = sm_inst_target(t->pause_sm);
    // The block test also accepts a machine whose target is the blocked state, so a TID counts
    // while its transition is still under way. A pause is satisfied by a blocked TID too, but a
    // block is not satisfied by a paused one.
    const bool ok = block ? (cur == WAL_PAUSE_ST_BLOCKED || tgt == WAL_PAUSE_ST_BLOCKED)
                          : wal_tid_is_paused_or_blocked(t);
    if (!ok) return false;
  }
  return true;
}
// A pause is done when the peers' TIDs have reached the wanted state or when the module's bit has
// gone from the vdev's word, as after a later release by the same module. Fully blocked peers
// satisfy a plain pause, but paused peers do not satisfy a block.
bool vdev_req_done(const wal_vdev* v, const wal_pause_req& r) {
  const uint32_t bit = bit_of(r.w6);
  if (r.kind == WAL_PAUSE_REQ_VDEV_PAUSE) {
    const uint32_t block = r.w8;
    if (wal_peers_all_blocked(wal_peer_list_load(&v->peer_head))) return true;
    if (!block && wal_peers_all_paused(wal_peer_list_load(&v->peer_head))) return true;
    return !((block ? v->tx_block_bitmap : v->tx_pause_bitmap) & bit);
  }
  A_ASSERT(r.kind == WAL_PAUSE_REQ_VDEV_UNPAUSE);
  const uint32_t block = r.w7;
  // No peer left to release, or another module keeps the hold on purpose.
  if (!wal_peer_list_load(&v->peer_head) || (block ? v->tx_block_bitmap : v->tx_pause_bitmap)) return true;
  // An unpause waits while the peers still read as held, since their releases may be running on
  // another pdev's pause thread. Blocked peers keep even a pause release waiting.
  if (wal_peers_all_blocked(wal_peer_list_load(&v->peer_head))) return false;
  if (!block && wal_peers_all_paused(wal_peer_list_load(&v->peer_head))) return false;
  return true;
}
// An unpause is done as soon as its handler has passed the release on to the vdevs. A pause waits
// for the vdevs that are up, so a pdev with none up completes at once. If the wait is not met, the
// request still ends once the module's bit has left the pdev's word.
bool pdev_req_done(const wal_pdev* pd, const wal_pause_req& r) {
  if (r.kind == WAL_PAUSE_REQ_PDEV_UNPAUSE) return true;
  A_ASSERT(r.kind == WAL_PAUSE_REQ_PDEV_PAUSE);
  const uint32_t block = r.w8;
  bool all = true;
  for (const wal_vdev* v = pd->vdev_head; v && all; v = v->next_on_pdev) {
    if (!(v->flags & WAL_VDEV_F_UP)) continue;
    all = wal_peers_all_blocked(wal_peer_list_load(&v->peer_head)) || (!block && wal_peers_all_paused(wal_peer_list_load(&v->peer_head)));
  }
  if (all) return true;
  return !((block ? pd->tx_block_bitmap : pd->tx_pause_bitmap) & bit_of(r.w6));
}

// ---- applying holds -----------------------------------------------------------------
void wal_vdev_pause_apply(wal_vdev* v, uint32_t module, uint32_t flush, uint32_t block) {
  const uint32_t bit = bit_of(module);
  trace(TR_VDEV_APPLIED, obj_id(v), module);
  // The bitmaps are the vdev's pause thread's; a peer made for the other
  // MAC reads them on that MAC's pause thread (relaxed atomics).
  __atomic_fetch_or(block ? &v->tx_block_bitmap : &v->tx_pause_bitmap, bit, __ATOMIC_RELAXED);
  const uint32_t mask = module == WAL_PAUSE_MODULE_DATA_TIDS ? (uint32_t)WAL_PAUSE_DATA_TIDS : WAL_PAUSE_ALL_TIDS;
  for (wal_peer* p = wal_peer_list_load(&v->peer_head); p; p = wal_peer_list_load(&p->next))
    post_peer_hold(p, block ? WAL_PAUSE_REQ_PEER_BLOCK : WAL_PAUSE_REQ_PEER_PAUSE, VDEV_PAUSE_MODULE, flush, mask, 0);
}
void wal_vdev_unpause_apply(wal_vdev* v, uint32_t module, uint32_t block) {
  trace(TR_VDEV_UNAPPLIED, obj_id(v), module);
  uint32_t* word = block ? &v->tx_block_bitmap : &v->tx_pause_bitmap;
  // Peers are released only when the last module lets go. With two modules holding bits 0x04 and
  // 0x10 the word is 0x14: clearing 0x10 leaves 0x04 and returns here, and clearing 0x04 gives 0
  // and posts the releases. Releasing every TID is harmless after a hold on the data TIDs alone,
  // because a TID without the bit is skipped.
  if (__atomic_and_fetch(word, ~bit_of(module), __ATOMIC_RELAXED)) return;
  for (wal_peer* p = wal_peer_list_load(&v->peer_head); p; p = wal_peer_list_load(&p->next))
    post_peer_hold(p, block ? WAL_PAUSE_REQ_PEER_BLOCK : WAL_PAUSE_REQ_PEER_PAUSE, VDEV_PAUSE_MODULE, 0, 0,
                   WAL_PAUSE_ALL_TIDS);
}
// Brings a new vdev in line with its pdev in both directions: each of the two words is either
// applied or released under PDEV_PAUSE_MODULE. Holds are set without a flush, and no request is
// queued for them.
void wal_vdev_pause_inherit_pdev_state(wal_vdev* v) {
  wal_pdev* pd = v->pdev;
  trace(TR_VDEV_CREATE_RUN, obj_id(v), 0xffffffff);
  if (pd->tx_block_bitmap) wal_vdev_pause_apply(v, PDEV_PAUSE_MODULE, 0, 1);
  else wal_vdev_unpause_apply(v, PDEV_PAUSE_MODULE, 1);
  if (!pd->tx_pause_bitmap) wal_vdev_unpause_apply(v, PDEV_PAUSE_MODULE, 0);
  else wal_vdev_pause_apply(v, PDEV_PAUSE_MODULE, 0, 0);
}
// Changes the TIDs directly instead of posting, so it has to run on the peer's pause thread. There
// is no requester to answer and no pending node is made.
void wal_tx_pause_peer_inherit_vdev_state(wal_peer* p) {
  wal_vdev* v = p->vdev;
  if (!v) return;
  if (__atomic_load_n(&v->tx_block_bitmap, __ATOMIC_RELAXED))
    wal_peer_tids_pause(p, VDEV_PAUSE_MODULE, WAL_PAUSE_ALL_TIDS, 1, 0);
  if (__atomic_load_n(&v->tx_pause_bitmap, __ATOMIC_RELAXED))
    wal_peer_tids_pause(p, VDEV_PAUSE_MODULE, WAL_PAUSE_ALL_TIDS, 0, 0);
}

// The pending requests go first, so that the TIDs' return to unpaused
// completes none of them (they are dropped without a response).
void peer_reset_apply(wal_peer* p) {
  trace(TR_PEER_RESET_RUN, WAL_PAUSE_OBJ_NONE, 0xffffffff);
  if (p->pause_queue) queue_flush(p->pause_queue);
  wal_peer_pause_status_set(p, (uint8_t)(wal_peer_pause_status(p) & (uint8_t)~(WAL_PEER_PAUSE_ST_PAUSED | WAL_PEER_PAUSE_ST_BLOCKED)));
  p->pause_flags &= (uint8_t)~WAL_PEER_PAUSE_F_SEND_N;
  // These words are copied into TIDs attached later, so leaving them set would bring the old holds
  // back on the next attach.
  p->tx_pause_all_bitmap = p->tx_block_all_bitmap = 0;
  sm_shared* sm = static_cast<sm_shared*>(p->pdev->pause_sm);
  for (wal_peer_tid* t = p->active_head; t; t = t->next) {
    const uint32_t n = wal_peer_tid_num(t);
    // The TIDs skipped here keep both their hold words and the state of their pause machine across
    // the reset.
    if (n == WAL_TID_18 || n == WAL_TID_19 || n == 30) continue;
    // The hold words are cleared before the transition, so whatever runs on entering the unpaused
    // state finds no hold left. Without a state machine only the words are reset.
    t->tx_pause_bitmap = t->tx_block_bitmap = 0;
    if (sm && sm_inst_current(t->pause_sm) != WAL_PAUSE_ST_UNPAUSED) sm_transition_to(sm, &t->pause_sm, t, WAL_PAUSE_ST_UNPAUSED);
  }
}
void wal_vdev_pause_reset_apply(wal_vdev* v) {
  // A vdev that has no queue is left alone, so a reset after the detach does nothing.
  if (!v->pause_queue) return;
  trace(TR_VDEV_RESET_RUN, obj_id(v), 0xffffffff);
  queue_flush(v->pause_queue);
  __atomic_store_n(&v->tx_pause_bitmap, 0, __ATOMIC_RELAXED);
  __atomic_store_n(&v->tx_block_bitmap, 0, __ATOMIC_RELAXED);
  // A peer's queue and TIDs belong to its own pdev's pause thread, which
  // need not be the vdev's (a peer made for another MAC): such a peer's
  // reset goes to that thread, behind the requests already posted there,
  // instead of running here beside them.
  for (wal_peer* p = wal_peer_list_load(&v->peer_head); p; p = wal_peer_list_load(&p->next)) wal_peer_pause_reset(p);
}
// The machine is initialised before any event can reach it, then the peer-wide holds are copied
// in. Those words hold only the modules that asked for the all-TIDs mask; a hold on selected TIDs,
// such as 0x30, is not passed to a TID attached afterwards.
void wal_tx_pause_attach_tid_apply(wal_peer_tid* t) {
  wal_peer* p = t->peer;
  trace(TR_ATTACH_RUN, WAL_PAUSE_OBJ_NONE, wal_peer_tid_num(t));
  sm_instance_init(static_cast<sm_shared*>(p->pdev->pause_sm), &t->pause_sm);
  t->tx_block_bitmap = p->tx_block_all_bitmap;
  t->tx_pause_bitmap = p->tx_pause_all_bitmap;
  const uint32_t n = wal_peer_tid_num(t);
  // TIDs 18 and 19 register with the scheduler even when a hold was copied in, and an unheld TID
  // does too. A held TID gets an event for its machine instead, with block taking precedence when
  // both words are set.
  if (n == WAL_TID_18 || n == WAL_TID_19 || (!t->tx_block_bitmap && !t->tx_pause_bitmap)) {
    tx_sch_evt_proc_register(t);
    return;
  }
  wal_tx_pause_tid_dispatch(t, t->tx_block_bitmap ? WAL_PAUSE_EV_BLOCK : WAL_PAUSE_EV_PAUSE, 0, nullptr);
}
// Splits the TIDs in two: those in the mask are held with a flush, the rest are released. For mask
// 0x0f the first request holds TIDs 0 to 3 and the second releases 0xfffffff0.
void wal_tx_pause_ps_prereqs_apply(const wal_pause_req& r) {
  auto* p = static_cast<wal_peer*>(r.obj);
  trace(TR_PS_RUN, WAL_PAUSE_OBJ_NONE, r.w6);
  wal_peer_set_ps_state(p, r.w6, (uint16_t)r.w7);
  const uint32_t mask = r.w8;
  // Passes on the original requester, not this thread, so the callback runs where the power-save
  // request came from. With an empty mask no hold is posted and the callback is not called.
  if (mask) post(p->pdev, peer_req(WAL_PAUSE_REQ_PEER_PAUSE, p, r.requester, WAL_PAUSE_PS_MODULE, 1, mask, 0, r.cb, r.arg));
  if (mask != WAL_PAUSE_ALL_TIDS) post_peer_hold(p, WAL_PAUSE_REQ_PEER_PAUSE, WAL_PAUSE_PS_MODULE, 0, 0, ~mask);
}

// ---- handlers by kind -----------------------------------------------------------------
void _zn_wal_tx_pause_peer_req_handler(const wal_pause_req& r) {
  auto* p = static_cast<wal_peer*>(r.obj);
  if (!p || !p->pdev) return;
  // The masks must not overlap: the hold is applied before the release, so a TID in both would end
  // up released while the request still lists it as held.
  A_ASSERT(!(r.w8 & r.w9));
  const uint32_t block = r.kind == WAL_PAUSE_REQ_PEER_BLOCK;
  if (r.w8) wal_peer_tids_pause(p, r.w6, r.w8, block, r.w7);
  if (r.w9) wal_peer_tids_unpause(p, r.w6, r.w9, block);
  if (!p->pause_queue) {
    // A peer whose creation event never ran (no WLAN thread): answered when
    // its TIDs are already held, else dropped like a request of a reset peer.
    if (peer_req_done(p, r)) {
      wal_tx_pause_complete_req(r);
    } else {
      stat_inc(g_wal_tx_pause_stats.dropped);
      WLAN_MSG(MSG_LEGACY_ERROR, "pause: peer %u has no pending queue; kind %u dropped", p->peer_id, r.kind);
    }
    return;
  }
  _zn_wal_tx_pause_add_req_to_pending_queue(p->pause_queue, r);
  // The TIDs may have reached their state while the hold was being applied, before the request was
  // in the queue. This check catches that case, and it also completes a plain release straight
  // away.
  wal_tx_pause_check_pending_peer_cmd_completions(p);
}
void _zn_wal_tx_pause_vdev_req_handler(const wal_pause_req& r) {
  auto* v = static_cast<wal_vdev*>(r.obj);
  if (!v) return;
  if (r.kind == WAL_PAUSE_REQ_VDEV_PAUSE) wal_vdev_pause_apply(v, r.w6, r.w7, r.w8);
  else wal_vdev_unpause_apply(v, r.w6, r.w7);
  // Without a queue the request gets a single test here. If the peers are not in the wanted state
  // yet it goes no further and its callback is not called.
  if (!v->pause_queue) {
    if (vdev_req_done(v, r)) wal_tx_pause_complete_req(r);
    return;
  }
  _zn_wal_tx_pause_add_req_to_pending_queue(v->pause_queue, r);
  wal_tx_pause_check_pending_vdev_cmd_completions(v);
}
// w7 changes meaning with the kind: for a pause it is the flush flag and w8 the block flag, for an
// unpause it is the block flag. The vdevs are changed in place by direct calls, and only their
// peers' holds go through requests.
void _zn_wal_tx_pause_pdev_req_handler(const wal_pause_req& r) {
  auto* pd = static_cast<wal_pdev*>(r.obj);
  if (!pd) return;
  const uint32_t bit = bit_of(r.w6);
  if (r.kind == WAL_PAUSE_REQ_PDEV_PAUSE) {
    const uint32_t block = r.w8;
    trace(TR_PDEV_APPLIED, obj_id(pd), r.w6);
    (block ? pd->tx_block_bitmap : pd->tx_pause_bitmap) |= bit;
    for (wal_vdev* v = pd->vdev_head; v; v = v->next_on_pdev) wal_vdev_pause_apply(v, PDEV_PAUSE_MODULE, r.w7, block);
  } else {
    const uint32_t block = r.w7;
    trace(TR_PDEV_UNAPPLIED, obj_id(pd), r.w6);
    (block ? pd->tx_block_bitmap : pd->tx_pause_bitmap) &= ~bit;
    for (wal_vdev* v = pd->vdev_head; v; v = v->next_on_pdev) wal_vdev_unpause_apply(v, PDEV_PAUSE_MODULE, block);
  }
  if (!pd->pause_queue) {
    if (pdev_req_done(pd, r)) wal_tx_pause_complete_req(r);
    return;
  }
  _zn_wal_tx_pause_add_req_to_pending_queue(pd->pause_queue, r);
  wal_tx_pause_check_pending_pdev_cmd_completions(pd);
}
void _zn_wal_tx_pause_no_resp_req_handler(const wal_pause_req& r) {
  switch (r.kind) {
    case WAL_PAUSE_REQ_SEND_FRAMES: {
      auto* p = static_cast<wal_peer*>(r.obj);
      A_ASSERT((uint16_t)r.w7 != 0);
      trace(TR_SEND_RUN, WAL_PAUSE_OBJ_NONE, r.w6);
      // The TID is looked up again although the sender checked it, because it may have gone while
      // the message was waiting.
      wal_peer_tid* t = wal_peer_get_tid_ctxt(p, r.w6);
      if (!t) return;
      uint8_t payload[WAL_PAUSE_SM_MAX_DATA] = {};
      const uint16_t count = (uint16_t)r.w7;
      memcpy(payload, &count, sizeof count);
      // The event payload has the 16-bit count at offset 0 and the send argument at offset 4, with
      // two zero bytes between them. WAL_PAUSE_SM_MAX_DATA must therefore be at least 8, and a
      // change of layout has to be made in the receiving state machine too.
      memcpy(payload + 4, &r.w8, sizeof r.w8);
      wal_tx_pause_tid_dispatch(t, WAL_PAUSE_EV_SEND_N, sizeof payload, payload);
      return;
    }
    case WAL_PAUSE_REQ_PS_PREREQS: wal_tx_pause_ps_prereqs_apply(r); return;
    case WAL_PAUSE_REQ_VDEV_RESET: wal_vdev_pause_reset_apply(static_cast<wal_vdev*>(r.target)); return;
    case WAL_PAUSE_REQ_ATTACH_TID: wal_tx_pause_attach_tid_apply(static_cast<wal_peer_tid*>(r.target)); return;
    case WAL_PAUSE_REQ_VDEV_CREATE: wal_vdev_pause_inherit_pdev_state(static_cast<wal_vdev*>(r.target)); return;
    case WAL_PAUSE_REQ_HWQ_EMPTY: {
      auto* t = static_cast<wal_peer_tid*>(r.target);
      trace(TR_HWQ_EMPTY_RUN, WAL_PAUSE_OBJ_NONE, wal_peer_tid_num(t));
      wal_tx_pause_tid_dispatch(t, WAL_PAUSE_EV_HWQ_EMPTY, 0, nullptr);
      return;
    }
    case WAL_PAUSE_REQ_PEER_RESET: peer_reset_apply(static_cast<wal_peer*>(r.target)); return;
    case WAL_PAUSE_REQ_VDEV_CHECK:
      wal_tx_pause_check_pending_vdev_cmd_completions(static_cast<wal_vdev*>(r.target));
      return;
    case WAL_PAUSE_REQ_PDEV_CHECK:
      wal_tx_pause_check_pending_pdev_cmd_completions(static_cast<wal_pdev*>(r.target));
      return;
    default: return;
  }
}
// Must be true in exactly the cases where post runs a request in place: no threads, the pause
// thread itself, or no such thread. The vdev and pdev checks post themselves when this is false,
// and if post then ran them in place they would call themselves without end.
bool on_pause_thread(const wal_pdev* pd) {
  return !threads_running() || (uint32_t)cmnos_thread_self_id() == pd->pause_thread ||
         !wlan_thread_get(pd->pause_thread);
}
}  // namespace

// ---- set-up ---------------------------------------------------------------------------
namespace {
// With 32 peers, 4 vdevs and 2 MACs, and the base of 50, this gives 50 + 2 * 38 = 126 nodes, and
// queue_count gives 38 heads.
uint32_t node_count(const wal_attach_cfg* c, uint32_t macs) {
  return WAL_PAUSE_REQ_NODES_BASE + 2 * (c->max_peers + c->max_vdevs + macs);
}
uint32_t queue_count(const wal_attach_cfg* c, uint32_t macs) { return c->max_peers + c->max_vdevs + macs; }
}  // namespace

// Has to follow the allocations in wal_tx_pause_init and wal_tx_pause_pdev_attach. Each pool adds
// kPoolOverhead: two are shared and one belongs to each MAC. The part per MAC is 120 + 16 + 48 +
// 96 = 280 bytes, so two MACs add 560.
uint64_t wal_tx_pause_init_bytes(const wal_attach_cfg* c, uint32_t macs) {
  return sizeof(wal_pause_pools) + (uint64_t)node_count(c, macs) * sizeof(wal_pause_pending_node) +
         (uint64_t)queue_count(c, macs) * sizeof(wal_pause_pending_queue) + 2 * kPoolOverhead +
         (uint64_t)macs * (kRec120 + kRec16 + kRec48 + kPoolOverhead);
}

// The caller must store the result as the SoC's pause_pools before any pdev, vdev or peer asks for
// a queue, since queue_alloc finds the pools only there.
wal_pause_pools* wal_tx_pause_init(const wal_attach_cfg* cfg, uint32_t macs) {
  module_id_map_init();
  auto* pp = static_cast<wal_pause_pools*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wal_pause_pools)));
  pp->node_count = node_count(cfg, macs);
  pp->queue_count = queue_count(cfg, macs);
  pp->nodes = pool_init_proxy_base(sizeof(wal_pause_pending_node), pp->node_count, kPoolFlags);
  pp->queues = pool_init_proxy_base(sizeof(wal_pause_pending_queue), pp->queue_count, kPoolFlags);
  wlan_thread_msg_handler_register_var_len_buf(WAL_PAUSE_MSG_REQ, wal_tx_pause_req_handler);
  wlan_thread_msg_handler_register_var_len_buf(WAL_PAUSE_MSG_RSP, wal_tx_pause_rsp_handler);
  return pp;
}

void wal_tx_pause_pdev_attach(wal_pdev* pdev) {
  pdev->pause_rec120 = wal_phy_dev_mem_alloc(kRec120);
  pdev->pause_rec16_pool = pool_init_proxy_base(kRec16, 1, kPoolFlags);
  pdev->pause_rec48 = wal_phy_dev_mem_alloc(kRec48);
  pdev->pause_sm = wal_tx_pause_sm_create(pdev, pdev->pdev_id);
  pdev->tx_pause_bitmap = pdev->tx_block_bitmap = 0;
  // Stays null when the pools are not in place yet or have run out. Pdev requests are then tested
  // once instead of being queued.
  pdev->pause_queue = queue_alloc();
}

void wal_tx_pause_peer_created(wal_peer* p) {
  p->ps_seq_issued = p->ps_seq_applied = 0;
  if (!p->pause_queue) p->pause_queue = queue_alloc();
  // Comes last, once the queue exists, so that the peer takes over holds its vdev received before
  // this event was handled.
  wal_tx_pause_peer_inherit_vdev_state(p);
}
void wal_tx_pause_peer_deleted(wal_peer* p) { queue_free(&p->pause_queue); }

void wal_tx_pause_pdev_event_handler(void* obj, wal_pdev_event* ev, void*) {
  auto* pd = static_cast<wal_pdev*>(obj);
  if (!pd || !ev) return;
  CMNOS_ASSERT_THREAD_WHEN_RUN(pd->pause_thread);
  const wal_pdev_peer_event pe = wal_pdev_event_get_peer(ev);
  wal_peer* p = wal_peer_get_by_id(pe.peer_id);
  // The event carries an id, not a pointer, so the peer may be gone or belong to another pdev by
  // now. Creating or freeing its queue here in that case would touch a queue owned by another
  // pause thread.
  if (!p || p->pdev != pd) {
    WLAN_MSG(MSG_LEGACY_MED, "pause: event %#x for peer id %u without a peer here", ev->type, pe.peer_id);
    return;
  }
  if (ev->type == WAL_PDEV_EVT_PEER_CREATED) wal_tx_pause_peer_created(p);
  else if (ev->type == WAL_PDEV_EVT_PEER_DELETED) wal_tx_pause_peer_deleted(p);
}

void wal_vdev_pause_reset_common(wal_vdev* v, uint32_t create) {
  if (!v) return;
  if (!create) {
    wal_vdev_pause_reset(v);
    return;
  }
  // The queue is allocated on the calling thread before the notice is posted, so it is there when
  // the pause thread applies the pdev's holds. An existing queue is kept.
  if (!v->pause_queue) v->pause_queue = queue_alloc();
  wal_pdev_pause_notify_vdev_create(v);
}

// Runs the reset directly instead of posting it, so the queue is empty and no longer in use by the
// reset when it is freed. Pending requests are dropped without a callback.
void wal_tx_pause_vdev_detach(wal_vdev* v) {
  if (!v) return;
  wal_vdev_pause_reset_apply(v);
  queue_free(&v->pause_queue);
}

// ---- requests -------------------------------------------------------------------------
int wal_connection_pause_enable_base(wal_peer* p, uint32_t requester, uint32_t module, uint32_t mask, uint32_t flush,
                                     wal_pause_cb_fn cb, void* arg) {
  if (!p || !p->pdev) return 0;
  stat_inc(g_wal_tx_pause_stats.peer_pause_calls);
  trace(TR_PEER_PAUSE, obj_id(p->pdev), mask);
  return post(p->pdev, peer_req(WAL_PAUSE_REQ_PEER_PAUSE, p, requester, module, flush, mask, 0, cb, arg));
}
int wal_connection_pause_enable(wal_peer* p, uint32_t module, uint32_t mask, uint32_t flush) {
  return wal_connection_pause_enable_base(p, self_thread(), module, mask, flush, nullptr, nullptr);
}
// Sends the same request kind as a pause, with the mask in the release field. There is no
// callback, and releasing a module that holds nothing leaves the TIDs' words alone.
int wal_connection_pause_disable(wal_peer* p, uint32_t module, uint32_t mask) {
  if (!p || !p->pdev) return 0;
  stat_inc(g_wal_tx_pause_stats.peer_unpause_calls);
  trace(TR_PEER_UNPAUSE, obj_id(p->pdev), mask);
  return post(p->pdev, peer_req(WAL_PAUSE_REQ_PEER_PAUSE, p, self_thread(), module, 0, 0, mask, nullptr, nullptr));
}
// A block has its own bitmap beside the pause bitmap, so a TID can be held by both and each must
// be released by its own call. Success is reported as 9 here and in the matching disable, where
// the pause calls return 1; callers should test for nonzero.
int wal_connection_block_enable(wal_peer* p, uint32_t module, uint32_t mask, uint32_t flush, wal_pause_cb_fn cb,
                                void* arg) {
  if (!p || !p->pdev) return 0;
  trace(TR_PEER_BLOCK, obj_id(p->pdev), mask);
  post(p->pdev, peer_req(WAL_PAUSE_REQ_PEER_BLOCK, p, self_thread(), module, flush, mask, 0, cb, arg));
  return 9;
}
int wal_connection_block_disable(wal_peer* p, uint32_t module, uint32_t mask, wal_pause_cb_fn cb, void* arg) {
  if (!p || !p->pdev) return 0;
  trace(TR_PEER_UNBLOCK, obj_id(p->pdev), mask);
  post(p->pdev, peer_req(WAL_PAUSE_REQ_PEER_BLOCK, p, self_thread(), module, 0, 0, mask, cb, arg));
  return 9;
}
// Always asks for a flush. The callback gets a null argument and finds the vdev in the response's
// target. The trace value packs the module above the flags: module 33 with block gives 0x210101.
int wal_vdev_pause_enable(wal_vdev* v, uint32_t module, uint32_t block, wal_pause_cb_fn cb) {
  if (!v || !v->pdev) return 0;
  trace(TR_VDEV_PAUSE, obj_id(v), module << 16 | 0x100 | (block & 1));
  wal_pause_req r{};
  r.kind = WAL_PAUSE_REQ_VDEV_PAUSE;
  r.requester = self_thread();
  r.cb = cb;
  r.obj = v;
  r.w6 = module;
  r.w7 = 1;
  r.w8 = block ? 1 : 0;
  return post(v->pdev, r);
}
int wal_vdev_pause_disable(wal_vdev* v, uint32_t module, uint32_t block, wal_pause_cb_fn cb) {
  if (!v || !v->pdev) return 0;
  trace(TR_VDEV_UNPAUSE, obj_id(v), module << 16 | (block & 1));
  wal_pause_req r{};
  r.kind = WAL_PAUSE_REQ_VDEV_UNPAUSE;
  r.requester = self_thread();
  r.cb = cb;
  r.obj = v;
  r.w6 = module;
  r.w7 = block ? 1 : 0;
  return post(v->pdev, r);
}
// Always a block with a flush and without a callback. wal_pdev_pause_disable must therefore
// release the block word too, which it does by setting w7 to 1.
void wal_pdev_pause_enable(wal_pdev* pd) {
  if (!pd) return;
  trace(TR_PDEV_PAUSE, obj_id(pd), 0x210101);
  wal_pause_req r{};
  r.kind = WAL_PAUSE_REQ_PDEV_PAUSE;
  r.requester = self_thread();
  r.obj = pd;
  r.w6 = PDEV_PAUSE_MODULE;
  r.w7 = 1;
  r.w8 = 1;
  post(pd, r);
}
int wal_pdev_pause_disable(wal_pdev* pd) {
  if (!pd) return 0;
  trace(TR_PDEV_UNPAUSE, obj_id(pd), 0x210001);
  wal_pause_req r{};
  r.kind = WAL_PAUSE_REQ_PDEV_UNPAUSE;
  r.requester = self_thread();
  r.obj = pd;
  r.w6 = PDEV_PAUSE_MODULE;
  r.w7 = 1;
  return post(pd, r);
}
int wal_connection_pause_send_frames(wal_peer* p, uint32_t tid, uint16_t count, uint32_t send_arg) {
  // A zero count asserts even for a missing peer, since this comes before the null checks. The
  // handler asserts on the count again after the message has arrived.
  A_ASSERT(count != 0);
  if (!p || !p->pdev || !wal_peer_get_tid_ctxt(p, tid)) return 0;
  trace(TR_SEND_FRAMES, obj_id(p->pdev), (uint32_t)count << 16 | (tid & 0xffff));
  wal_pause_req r{};
  r.kind = WAL_PAUSE_REQ_SEND_FRAMES;
  r.requester = self_thread();
  r.obj = p;
  r.w6 = tid;
  r.w7 = count;
  r.w8 = send_arg;
  return post(p->pdev, r);
}

namespace {
// The fixed callback of the power-save prerequisites: the station
// power-save machine learns that the TIDs are held (it has no machine here yet).
void wal_tx_pause_ps_prereqs_done(const wal_pause_rsp* rsp) {
  WLAN_MSG(MSG_LEGACY_LOW, "pause: power-save prerequisites held (mask %#x)", rsp ? rsp->w6 : 0);
}
}  // namespace

int wal_connection_pause_ps_prereqs(wal_peer* p, uint32_t ps_state, uint32_t mask, void* arg) {
  if (!p || !p->pdev) return 0;
  trace(TR_PS_PREREQS, obj_id(p->pdev), mask);
  wal_pause_req r{};
  r.kind = WAL_PAUSE_REQ_PS_PREREQS;
  r.requester = self_thread();
  r.cb = wal_tx_pause_ps_prereqs_done;
  r.arg = arg;
  r.obj = p;
  r.w6 = ps_state;
  // The number is taken on the calling thread and travels with the request, so
  // wal_peer_set_ps_state receives it along with the state. Both counters restart at 0 when the
  // peer is created.
  r.w7 = ++p->ps_seq_issued;
  r.w8 = mask;
  return post(p->pdev, r);
}
int wal_vdev_pause_reset(wal_vdev* v) {
  if (!v || !v->pdev) return 0;
  trace(TR_VDEV_RESET, obj_id(v), WAL_PAUSE_REQ_VDEV_RESET);
  return post(v->pdev, target_req(WAL_PAUSE_REQ_VDEV_RESET, v));
}
int wal_pdev_pause_notify_vdev_create(wal_vdev* v) {
  if (!v || !v->pdev) return 0;
  trace(TR_VDEV_CREATE, obj_id(v), WAL_PAUSE_REQ_VDEV_CREATE);
  return post(v->pdev, target_req(WAL_PAUSE_REQ_VDEV_CREATE, v));
}
// Posted rather than done here, so that setting up the TID's machine runs in sequence with the
// holds handled on the peer's pause thread.
int wal_connection_pause_attach_tid(wal_peer_tid* t) {
  if (!t || !t->peer || !t->peer->pdev) return 0;
  trace(TR_ATTACH_TID, obj_id(t->peer->pdev), 255);
  return post(t->peer->pdev, target_req(WAL_PAUSE_REQ_ATTACH_TID, t));
}
// May be called from whichever thread sees the queue run empty: the TID's machine is only touched
// on the pause thread, behind the requests already waiting there.
int wal_connection_pause_tidq_hwq_empty(wal_peer_tid* t) {
  if (!t || !t->peer || !t->peer->pdev) return 0;
  trace(TR_HWQ_EMPTY_POSTED, WAL_PAUSE_OBJ_NONE, wal_peer_tid_num(t));
  return post(t->peer->pdev, target_req(WAL_PAUSE_REQ_HWQ_EMPTY, t));
}
void wal_peer_pause_reset(wal_peer* p) {
  if (!p || !p->pdev) return;
  if (on_pause_thread(p->pdev)) peer_reset_apply(p);
  else post(p->pdev, target_req(WAL_PAUSE_REQ_PEER_RESET, p));
}
void wal_tx_pause_check_pending_vdev_cmd_completions(wal_vdev* v) {
  if (!v || !v->pdev) return;
  // A peer's state may change on another MAC's pause thread, while this queue may be walked only
  // on that of the vdev's pdev, so the check moves there as a request of its own.
  if (!on_pause_thread(v->pdev)) {
    post(v->pdev, target_req(WAL_PAUSE_REQ_VDEV_CHECK, v));
    return;
  }
  check_queue(v->pause_queue, [v](const wal_pause_req& r) { return vdev_req_done(v, r); });
}
void wal_tx_pause_check_pending_pdev_cmd_completions(wal_pdev* pd) {
  if (!pd) return;
  if (!on_pause_thread(pd)) {
    post(pd, target_req(WAL_PAUSE_REQ_PDEV_CHECK, pd));
    return;
  }
  check_queue(pd->pause_queue, [pd](const wal_pause_req& r) { return pdev_req_done(pd, r); });
}
// Has no hop to another thread, unlike the vdev and pdev checks, so it must be called on the
// peer's pause thread.
void wal_tx_pause_check_pending_peer_cmd_completions(wal_peer* p) {
  if (!p) return;
  check_queue(p->pause_queue, [p](const wal_pause_req& r) {
    A_ASSERT(r.kind <= WAL_PAUSE_REQ_PEER_BLOCK);
    return peer_req_done(p, r);
  });
}

// ---- message handlers -------------------------------------------------------------
namespace {
// A request may reach the pause thread after its vdev was detached or its
// peer's record returned (both happen on other threads): such a request is
// dropped. A vdev is live while the SoC's table holds it, a peer while its
// peer id maps to it (a returned record is zeroed).
bool vdev_live(const wal_vdev* v) { return v && wal_soc_get_vdev_by_id(v->vdev_id) == v; }
bool peer_live(const wal_peer* p) {
  if (!p || !p->pdev) return false;
  const uint16_t id = __atomic_load_n(&p->peer_id, __ATOMIC_RELAXED);  // set on the creating thread
  // A nonzero id must still map to this very record, which rejects a record reused for another
  // peer. An id of 0 passes because a returned, zeroed record has already failed the pdev test
  // above.
  return !id || wal_peer_get_by_id(id) == p;
}
// The default covers the TID requests and the pdev check, for which only a null target is
// rejected.
bool target_live(const wal_pause_req& r) {
  switch (r.kind) {
    case WAL_PAUSE_REQ_PEER_PAUSE: case WAL_PAUSE_REQ_PEER_BLOCK: case WAL_PAUSE_REQ_SEND_FRAMES:
    case WAL_PAUSE_REQ_PS_PREREQS:
      return peer_live(static_cast<const wal_peer*>(r.obj));
    case WAL_PAUSE_REQ_PEER_RESET: return peer_live(static_cast<const wal_peer*>(r.target));
    case WAL_PAUSE_REQ_VDEV_PAUSE: case WAL_PAUSE_REQ_VDEV_UNPAUSE: return vdev_live(static_cast<const wal_vdev*>(r.obj));
    case WAL_PAUSE_REQ_VDEV_RESET: case WAL_PAUSE_REQ_VDEV_CREATE: case WAL_PAUSE_REQ_VDEV_CHECK:
      return vdev_live(static_cast<const wal_vdev*>(r.target));
    case WAL_PAUSE_REQ_PDEV_PAUSE: case WAL_PAUSE_REQ_PDEV_UNPAUSE: return r.obj != nullptr;
    default: return r.target != nullptr;
  }
}
}  // namespace

void wal_tx_pause_req_handler(void*, void* buf, uint16_t len) {
  wal_pause_req r{};
  if (!buf || len < sizeof r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pause: request of %u bytes dropped", len);
    return;
  }
  memcpy(&r, buf, sizeof r);
  trace(TR_RECEIVED, WAL_PAUSE_OBJ_NONE, r.kind);
  // Tested before the kind is used as an index into the handled counters. The log id works out as
  // 52008 + 8 * 35 = 52288, the last of the range.
  if (r.kind >= WAL_PAUSE_REQ_KINDS) {
    stat_inc(g_wal_tx_pause_stats.bad_kinds);
    wlan_log_write(kDbgId + 8 * 35, wlan_log_ctl(WAL_PAUSE_DBGLOG_MODULE, 5, 1), r.kind);
    WLAN_MSG(MSG_LEGACY_ERROR, "pause: request kind %u unknown, dropped", r.kind);
    return;
  }
  if (!target_live(r)) {
    stat_inc(g_wal_tx_pause_stats.dropped);
    WLAN_MSG(MSG_LEGACY_ERROR, "pause: request kind %u for an object that is gone, dropped", r.kind);
    return;
  }
  stat_inc(g_wal_tx_pause_stats.handled[r.kind]);
  // Relies on the numeric order of the kinds: peer, vdev, pdev, then those without an answer. Each
  // test takes what the one before it left, so a new kind has to be numbered inside its own group.
  if (r.kind >= WAL_PAUSE_REQ_SEND_FRAMES) _zn_wal_tx_pause_no_resp_req_handler(r);
  else if (r.kind >= WAL_PAUSE_REQ_PDEV_PAUSE) _zn_wal_tx_pause_pdev_req_handler(r);
  else if (r.kind >= WAL_PAUSE_REQ_VDEV_PAUSE) _zn_wal_tx_pause_vdev_req_handler(r);
  else _zn_wal_tx_pause_peer_req_handler(r);
}

void wal_tx_pause_rsp_handler(void*, void* buf, uint16_t len) {
  wal_pause_rsp rsp{};
  if (!buf || len < sizeof rsp) return;
  memcpy(&rsp, buf, sizeof rsp);
  trace(TR_DELIVERED, WAL_PAUSE_OBJ_NONE, rsp.kind);
  if (!rsp.cb) return;
  stat_inc(g_wal_tx_pause_stats.responses);
  rsp.cb(&rsp);
}

// ---- TID holds ------------------------------------------------------------------------
void wal_peer_tids_pause(wal_peer* p, uint32_t module, uint32_t mask, uint32_t block, uint32_t flush) {
  const uint32_t bit = bit_of(module);
  trace(TR_MASK_APPLIED, WAL_PAUSE_OBJ_NONE, module);
  // The exact all-TIDs value is recorded for the peer as a whole, so that TIDs attached later
  // inherit it, and is then replaced by the set that is really applied.
  if (mask == WAL_PAUSE_ALL_TIDS) {
    (block ? p->tx_block_all_bitmap : p->tx_pause_all_bitmap) |= bit;
    mask = WAL_PAUSE_ALL_TIDS_APPLIED;
  }
  mask &= WAL_PAUSE_TID_APPLY_MASK;
  bool matched = false;
  const uint16_t ev = block ? (flush ? WAL_PAUSE_EV_BLOCK_FLUSH : WAL_PAUSE_EV_BLOCK)
                            : (flush ? WAL_PAUSE_EV_PAUSE_FLUSH : WAL_PAUSE_EV_PAUSE);
  for (wal_peer_tid* t = p->active_head; t; t = t->next) {
    if (!(mask & (1u << wal_peer_tid_num(t)))) continue;
    matched = true;
    uint32_t& word = block ? t->tx_block_bitmap : t->tx_pause_bitmap;
    const uint32_t before = word;
    word |= bit;
    if (!before) wal_tx_pause_tid_dispatch(t, ev, 0, nullptr);
  }
  // With no matching TID no event is sent, so the peer's status bit is worked out here from the
  // list of active TIDs.
  if (matched) return;
  if (block) {
    if (wal_tid_list_is_blocked(p->active_head)) wal_peer_pause_status_set(p, (uint8_t)(wal_peer_pause_status(p) | (WAL_PEER_PAUSE_ST_BLOCKED)));
    else wal_peer_pause_status_set(p, (uint8_t)(wal_peer_pause_status(p) & (uint8_t)~WAL_PEER_PAUSE_ST_BLOCKED));
  } else {
    if (wal_tid_list_is_paused(p->active_head)) wal_peer_pause_status_set(p, (uint8_t)(wal_peer_pause_status(p) | (WAL_PEER_PAUSE_ST_PAUSED)));
    else wal_peer_pause_status_set(p, (uint8_t)(wal_peer_pause_status(p) & (uint8_t)~WAL_PEER_PAUSE_ST_PAUSED));
  }
}

// Mirror of wal_peer_tids_pause: the event goes out only when the last bit leaves. For a word of
// 0x5, releasing 0x1 leaves 0x4 and sends nothing, and releasing 0x4 then sends the unpause or
// unblock.
void wal_peer_tids_unpause(wal_peer* p, uint32_t module, uint32_t mask, uint32_t block) {
  const uint32_t bit = bit_of(module);
  trace(TR_UNMASK_APPLIED, WAL_PAUSE_OBJ_NONE, module);
  if (mask == WAL_PAUSE_ALL_TIDS) {
    (block ? p->tx_block_all_bitmap : p->tx_pause_all_bitmap) &= ~bit;
    mask = WAL_PAUSE_ALL_TIDS_APPLIED;
  }
  mask &= WAL_PAUSE_TID_APPLY_MASK;
  bool matched = false;
  for (wal_peer_tid* t = p->active_head; t; t = t->next) {
    if (!(mask & (1u << wal_peer_tid_num(t)))) continue;
    uint32_t& word = block ? t->tx_block_bitmap : t->tx_pause_bitmap;
    if (!(word & bit)) continue;
    matched = true;
    word &= ~bit;
    if (!word) wal_tx_pause_tid_dispatch(t, block ? WAL_PAUSE_EV_UNBLOCK : WAL_PAUSE_EV_UNPAUSE, 0, nullptr);
  }
  if (!matched) wal_peer_pause_status_set(p, (uint8_t)(wal_peer_pause_status(p) & (uint8_t)~(block ? WAL_PEER_PAUSE_ST_BLOCKED : WAL_PEER_PAUSE_ST_PAUSED)));
}

// ---- stuck check ----------------------------------------------------------------------
void wal_tx_pause_stuck_check(wal_pdev* pd) {
  if (!pd) return;
  const uint64_t now = cmnos_get_time_ms();
  for (wal_vdev* v = pd->vdev_head; v; v = v->next_on_pdev) {
    if (!(v->flags & WAL_VDEV_F_STARTED) || v->type != WAL_VDEV_TYPE_STA) continue;
    for (wal_peer* p = wal_peer_list_load(&v->peer_head); p; p = wal_peer_list_load(&p->next))
      for (wal_peer_tid* t = p->active_head; t; t = t->next) {
        if (!wal_tid_is_paused_or_blocked(t)) continue;
        if (!t->queued) {
          t->pause_ts_ms = now;
        } else if (t->pause_ts_ms && now - t->pause_ts_ms >= WAL_PAUSE_STUCK_MS) {
          wlan_log_write(kDbgId + 8 * 34, wlan_log_ctl(WAL_PAUSE_DBGLOG_MODULE, 5, 4), wal_peer_tid_num(t), t->tx_pause_bitmap,
                         t->tx_block_bitmap, p->peer_id);
          WLAN_MSG(MSG_LEGACY_ERROR, "pause: TID %u stuck (pause %#x block %#x)", wal_peer_tid_num(t), t->tx_pause_bitmap,
                   t->tx_block_bitmap);
          // One report ends the pass, so the counter grows by at most one per call however many
          // TIDs are stuck.
          ++pd->tx_pause_stuck_count;
          return;
        }
      }
  }
}

// ---- hardware pause helpers -------------------------------------------------------------
void wal_pdev_hw_tx_pause_bits(wal_pdev* pd, uint32_t req, uint32_t set) {
  if (!pd || !pd->mac_ctx) return;
  if (set) whalSetTxPauseBits(pd->mac_ctx, req);
  else whalClearTxPauseBits(pd->mac_ctx, req & 0xffff);
}
void wal_pdev_hw_tx_pause_set(wal_pdev* pd, uint32_t set) { wal_pdev_hw_tx_pause_bits(pd, 1, set); }
void wal_pdev_hw_tx_pause_bits16(wal_pdev* pd, uint32_t set) { wal_pdev_hw_tx_pause_bits(pd, 16, set); }
void wal_pdev_hw_tx_pause_bits32(wal_pdev* pd, uint32_t set) { wal_pdev_hw_tx_pause_bits(pd, 32, set); }
void wal_pdev_hw_tx_pause_bits64(wal_pdev* pd, uint32_t set) { wal_pdev_hw_tx_pause_bits(pd, 64, set); }
void wal_pdev_hw_tx_pause_bits256(wal_pdev* pd, uint32_t set) { wal_pdev_hw_tx_pause_bits(pd, 256, set); }
void wal_pdev_set_paid_match(wal_pdev* pd, uint32_t enable, uint32_t paid, uint32_t slot) {
  if (pd && pd->mac_ctx) _whal_set_paid_match(pd->mac_ctx, enable, paid, slot & 0xff);
}
void wal_pdev_hw_txq_pause_ctrl(wal_pdev* pd, uint32_t enable, uint32_t queue, uint32_t duration) {
  if (!pd || !pd->mac_ctx) return;
  // Switching off writes a duration of 0 as well, so no earlier duration stays behind for the
  // queue.
  whalSetTxqPauseBit(pd->mac_ctx, enable ? 1 : 0, queue);
  whalSetTxqPauseField(pd->mac_ctx, enable ? duration : 0, queue);
}

WLAN_BSS wal_pdev_pps_rec g_wal_pdev_pps[2];
// The wake interval's unit for the MAC's low-power record (microseconds).
constexpr uint32_t WAL_PDEV_WMAC_INTERVAL_UNIT = 102400;

// Takes effect only on a change between off and on. While the flags are set another nonzero value
// is ignored, so changing the value means passing 0 first.
void wal_pdev_set_wmac_wake_value(wal_pdev* pd, uint32_t value) {
  if (!pd || !pd->mac_ctx) return;
  const uint32_t id = pd->mac_ctx->mac_id & 1;
  wal_pdev_pps_rec& r = g_wal_pdev_pps[id];
  if (value && !(r.flags & WAL_PDEV_PPS_WAKE_FLAGS)) {
    g_whal_wmac_lp_cfg[id].timed_sleep_opt = value;
    r.flags |= WAL_PDEV_PPS_WAKE_FLAGS;
  } else if (!value && (r.flags & WAL_PDEV_PPS_WAKE_FLAGS)) {
    g_whal_wmac_lp_cfg[id].timed_sleep_opt = 0;
    // The mask clears the bits 0x060c of the low half. It has to cover WAL_PDEV_PPS_WAKE_FLAGS, or
    // the next nonzero value would be ignored.
    r.flags &= 0xf9f3;
  }
}

void wal_pdev_set_wmac_interval(wal_pdev* pd, uint32_t value) {
  if (!pd || !pd->mac_ctx) return;
  const uint32_t id = pd->mac_ctx->mac_id & 1;
  wal_pdev_pps_rec& r = g_wal_pdev_pps[id];
  if (value == r.interval) return;
  r.interval = value;
  // The interval is rounded down to whole units: 250000 / 102400 gives 2. A value below one unit
  // gives 0 and leaves the MAC's setting as it was, though it is remembered above. The largest
  // 32-bit value gives 41943, so the cast to 16 bits loses nothing.
  if (const uint32_t q = value / WAL_PDEV_WMAC_INTERVAL_UNIT) g_whal_wmac_lp_cfg[id].timed_sleep_val = (uint16_t)q;
}

void wal_pps_set_feature16(wal_pdev* pd, uint32_t value) { wal_pdev_hw_tx_pause_bits16(pd, value); }
void wal_pps_set_feature32(wal_pdev* pd, uint32_t value) { wal_pdev_hw_tx_pause_bits32(pd, value); }
void wal_pps_set_feature64(wal_pdev* pd, uint32_t value) { wal_pdev_hw_tx_pause_bits64(pd, value); }
void wal_pps_set_feature256(wal_pdev* pd, uint32_t value) { wal_pdev_hw_tx_pause_bits256(pd, value); }
void wal_pps_set_early_clear(wal_pdev* pd, uint32_t value) { wal_pdev_set_wmac_wake_value(pd, value); }
void wal_pps_set_min_interval(wal_pdev* pd, uint32_t value) { wal_pdev_set_wmac_interval(pd, value); }
