// The lower-MAC peer and its per-TID transmit contexts.
//
// Creation (wal_peer_alloc) takes a peer, a key and a statistics block from
// the pdev's pools, adds the peer's address search entries by vdev and peer
// type and creates the TIDs the vdev type wants. A TID context is created
// on the caller's thread onto the peer's pending list; thread message 37
// (op 1) moves it to the active list on the pdev's transmit thread, which
// alone changes that list. Deletion spans four threads:
//   wal_peer_free (upper MAC) --flush TIDs 17-22, 24-30--> op 3 to the transmit thread
//     `--message 9--> "WLAN BE": flush TIDs 0-16, 23 --> op 3 to the transmit thread
//   transmit thread: the second op 3 posts message 11 to the upper MAC, which
//   answers with wal_peer_delete_conf_msg_hdlr: the memory goes back.
// The peer also keeps an id for the host data path (peer map kind 3 at
// creation, unmap kind 4 at the free).
#include <string.h>

#include <initializer_list>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_txbf.h"
#include "wal/core/wal_modules.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_peer_key.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/wal_wmm.h"
#include "wal/core/obj/zn_wal_ast.h"
#include "wal/datapath/datarx/blockack.h"
#include "wal/datapath/datarx/data_rx_module.h"
#include "wal/core/wal_tdls.h"
#include "wal/datapath/rx/zn_wal_rx_offload.h"
#include "wal/datapath/tx/tx_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_dm.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_de.h"
#include "wal/core/zn_wal_connection_pause.h"
#include "wal/core/zn_wal_peer.h"
#include "wal/core/zn_wal_vdev.h"
#include "wal/datapath/rx/zn_wal_txbf.h"
#include "wal/datapath/tx/zn_wal_tx_flush.h"

CMNOS_ASSERT_FILE("wal_peer");

namespace {
constexpr uint32_t kPeerStateInit = 128, kFrameTypeInit = 8, kTidInit255 = 255;
constexpr uint32_t kVideoClass = 2;  // the queue class of TIDs 4 and 5
constexpr uint32_t kFrameTypeBit8 = 1u << 8, kFrameTypeBit9 = 1u << 9;
constexpr uint32_t kTidClassShift = 5;
constexpr uint32_t kTxDoneMask = 0x3, kTxTempPeer = 1u << 4;
constexpr uint32_t kParamQos = 1u << 31;
constexpr uint8_t kBcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

bool threads_running() { return cmnos_thread_started_count() != 0 && cmnos_thread_self() != nullptr; }
uint32_t self_thread() { return threads_running() ? (uint32_t)cmnos_thread_self_id() : WLAN_THREAD_RT; }

// Sends a message of the peer module; without running WLAN threads it runs in place.
void post(uint32_t thread, uint32_t msg, uint64_t val, void* p1, void* p2) {
  if (!threads_running()) {
    const cmnos_thread_msg_handler& h = g_cmnos_thread_msg_handlers[msg];
    if (h.kind == CMNOS_THREAD_MSG_KIND_DVAL) h.fn.dval(h.arg, msg, val, p1, p2);
    return;
  }
  cmnos_thread_msg_send_by_any(wlan_thread_get(thread), msg, (uint32_t)cmnos_thread_self_id(), val, p1, p2);
}

wal_peer_pools* pools_of(const wal_pdev* p) { return p ? static_cast<wal_peer_pools*>(p->peer_pools) : nullptr; }
wal_ast_table* ast_of(const wal_pdev* p) { return static_cast<wal_ast_table*>(p->ast); }
// A key of the pdev's key pool for `owner`: cipher none, the key-search
// mode of the owner's vdev.
wal_sw_peer_key* key_alloc(const wal_pdev* pdev, wal_peer* owner) {
  wal_peer_pools* pools = pools_of(pdev);
  const uint32_t mode = owner && owner->vdev ? owner->vdev->key_search_mode : 0;
  return pools ? zn_wal_sw_peer_key_alloc_from(pools->peer_keys, mode, owner) : nullptr;
}
}  // namespace

wal_sw_peer_key* zn_wal_sw_peer_key_alloc(wal_pdev* pdev, wal_peer* peer) {
  return peer ? key_alloc(pdev, peer) : nullptr;
}
void zn_wal_sw_peer_key_free(wal_pdev* pdev, wal_sw_peer_key* key) {
  wal_peer_pools* pools = pools_of(pdev);
  if (pools && key) _pool_free(pools->peer_keys, key);
}

namespace {

// The further entries a key install added (peer flag bits 10-16 with a
// key object of their own): invalidated at the free (`invalidate_only`),
// gone at the disassociation.
void free_entry_keys_ast(wal_peer* p, uint32_t invalidate_only) {
  wal_ast_table* t = p->pdev ? static_cast<wal_ast_table*>(p->pdev->ast) : nullptr;
  if (!t) return;
  for (uint32_t i = 0; i < WAL_PEER_ENTRY_KEYS; ++i) {
    if (!p->entry_keys[i] || p->entry_ast[i] == WAL_AST_INDEX_NONE) continue;
    const uint32_t bit = WAL_PEER_F_AST_FIRST_SHIFT + i;
    const uint32_t group = bit >= WAL_PEER_F_AST_GROUP_SHIFT ? 1u : 0u;
    const uint32_t type = group ? bit - WAL_PEER_F_AST_GROUP_SHIFT : bit - (WAL_PEER_F_AST_FIRST_SHIFT - 1);
    uint8_t mac[6];
    zn_wal_ast_get_mac_addr(t, p->entry_ast[i], mac);
    zn_wal_peer_free_ast_entry(p->pdev, p, mac, type, group, 1, invalidate_only);
    if (!invalidate_only) {
      p->entry_ast[i] = WAL_AST_INDEX_NONE;
      __atomic_fetch_and(&p->peer_flags, ~(1u << bit), __ATOMIC_RELAXED);
    }
  }
}

void report(uint32_t kind, const wal_peer* p) {
  if (!p->peer_id) return;
  data_rx_event ev = {};
  ev.kind = kind;
  ev.peer_id = p->peer_id;
  ev.vdev_id = p->vdev ? (uint8_t)p->vdev->vdev_id : 0;
  memcpy(ev.mac_addr, p->mac_addr, 6);
  data_rx_event_notify(p->peer_id, &ev);
}

// Pdev events about the peer: its id, its vdev's id and type (the record
// may be gone when a handler runs), then the entry index for 0x8 and 0x10.
void raise_pdev(wal_pdev* pdev, uint32_t bit, const wal_peer* p, uint32_t extra, bool with_extra) {
  if (!pdev || !pdev->soc) return;
  wal_pdev_event ev = {};
  wal_pdev_event_put_peer(&ev, {p->peer_id, (uint8_t)(p->vdev ? p->vdev->vdev_id : 0), p->type});
  if (with_extra) ev.data[1] = extra;
  zn_wal_phy_dev_deliver_event(pdev, &ev, bit);
}
// Vdev events 0x1000000 and 0x2000000: the same 4-byte peer record in the
// vdev payload (word 3).
void raise_vdev(wal_vdev* v, uint32_t bit, const wal_peer* p) {
  if (!v || !v->pdev || !v->pdev->soc) return;
  wal_pdev_event ev = {};
  const wal_pdev_peer_event pe = {p->peer_id, (uint8_t)v->vdev_id, p->type};
  memcpy(&ev.data[3], &pe, sizeof pe);
  zn_wal_vdev_deliver_event(v, &ev, bit);
}

uint64_t now_us() { return cmnos_get_time_us64(); }

// A peer data event with one payload word (a TID for events 0x2, 0x4, 0x8).
void raise_data(wal_peer* p, uint32_t bit, uint32_t word) {
  uint32_t rec[WAL_PEER_DATA_EV_RECORD_WORDS] = {};
  rec[1] = word;
  zn_wal_peer_deliver_event(p, rec, bit);
}

// Queue class of a TID (hardware numbering: background 0, best effort 1, video 2, voice 3).
uint32_t tid_class(uint32_t tid) {
  static constexpr uint8_t kAc[8] = {1, 0, 0, 1, 2, 2, 3, 3};
  if (tid < 8) return kAc[tid];
  if (tid <= WAL_TID_NON_QOS) return 1;
  switch (tid) {
    case WAL_TID_MGMT: case WAL_TID_19: case WAL_TID_20: case WAL_TID_23: return 4;
    case WAL_TID_18: return 6;
    case WAL_TID_21: return 9;
    case WAL_TID_22: return 10;
    default: return 1;
  }
}

wal_peer_tid* list_find(wal_peer_tid* head, uint32_t tid) {
  for (wal_peer_tid* t = head; t; t = t->next)
    if (wal_peer_tid_num(t) == tid) return t;
  return nullptr;
}
bool list_unlink(wal_peer_tid** head, wal_peer_tid** tail, wal_peer_tid* t) {
  wal_peer_tid* prev = nullptr;
  for (wal_peer_tid* c = *head; c; prev = c, c = c->next) {
    if (c != t) continue;
    if (prev) prev->next = c->next;
    else *head = c->next;
    if (*tail == c) *tail = prev;
    c->next = nullptr;
    return true;
  }
  return false;
}
void list_append(wal_peer_tid** head, wal_peer_tid** tail, wal_peer_tid* t) {
  t->next = nullptr;
  if (*tail) (*tail)->next = t;
  else *head = t;
  *tail = t;
}

void vdev_unlink_peer(wal_peer* p) {
  wal_vdev* v = p->vdev;
  wal_peer* prev = nullptr;
  for (wal_peer* c = v->peer_head; c; prev = c, c = c->next) {
    if (c != p) continue;
    wal_peer_list_store(prev ? &prev->next : &v->peer_head, c->next);
    if (v->peer_tail == c) v->peer_tail = prev;
    wal_peer_list_store(&c->next, nullptr);
    return;
  }
}

// The budget a TID context counts in (0: the first, with flag bit 7).
// A TID's flag word is changed on the thread that flushes it and by the
// queue-property parameters on the upper MAC's thread: read and changed
// with relaxed atomics.
uint32_t tid_flags(const wal_peer_tid* t) { return __atomic_load_n(&t->flags, __ATOMIC_RELAXED); }
uint32_t budget_of(const wal_peer_tid* t) { return (tid_flags(t) & WAL_TID_F_BUDGET0) ? 0 : 1; }

// The pdev's budgets are counted by every peer's TIDs, up on the creating
// thread and down on the flushing one: relaxed atomics.
void tid_uncount(wal_peer* p, wal_peer_tid* t) {
  wal_tid_budget& b = p->pdev->tid_budget[budget_of(t)];
  const uint32_t before = __atomic_fetch_sub(&b.used, 1, __ATOMIC_RELAXED);
  A_ASSERT(before != 0);
  if (tid_flags(t) & WAL_TID_F_VIDEO_BIN) {
    A_ASSERT(t->video_bin != 0 && !(tid_flags(t) & WAL_TID_F_VIDEO_11));
    tx_dm_vow_bin_dealloc(p->pdev, t->video_bin);
    t->video_bin = 0;
    __atomic_fetch_and(&t->flags, ~(uint32_t)WAL_TID_F_VIDEO_BIN, __ATOMIC_RELAXED);
  }
  __atomic_fetch_and(&t->flags, ~(uint32_t)WAL_TID_F_VIDEO_11, __ATOMIC_RELAXED);
}

void tid_release(wal_peer* p, wal_peer_tid* t) {
  // The delete bits are read under the peer lock on the creating thread.
  cmnos_rmutex_lock(&p->lock);
  __atomic_fetch_and(&p->tid_delete_bitmap, ~(1u << wal_peer_tid_num(t)), __ATOMIC_RELAXED);
  cmnos_rmutex_unlock(&p->lock);
  wal_tx_flush_tid_free(t->flush_state, p->pdev);
  t->flush_state = nullptr;
  tx_sched_add_tid(t);
  cmnos_rmutex_destroy(&t->lock);
  _pool_free(pools_of(p->pdev)->tids, t);
}

void post_tid_op(uint32_t op, wal_peer* p, wal_peer_tid* t, uint32_t bitmap) {
  A_ASSERT(op == WAL_PEER_TID_OP_DEL_BITMAP ? bitmap != 0 : t != nullptr);
  const uint64_t val = (uint64_t)op | (uint64_t)(self_thread() & 0xff) << 8 | (uint64_t)bitmap << 32;
  post(p->pdev->pause_thread, WAL_PEER_MSG_TID_LIST_OP, val, p, t);
}

// The completions the flush handed to this thread's status ring reach the
// host before the TID contexts go (the status records name them).
void settle_completions(wal_pdev* pdev) {
  const int32_t self = cmnos_thread_self_id();
  if (self == WLAN_THREAD_BE || self == WLAN_THREAD_RT) tx_send_process_compl_status_hdlr(pdev);
}

// The flush completion of one TID: its budget goes back, op 2 to the
// transmit thread.
void zn_wal_peer_tid_flush_comp_cb(void* arg, const wal_tx_flush_compl* c, uint32_t) {
  auto* p = static_cast<wal_peer*>(arg);
  auto* t = c ? static_cast<wal_peer_tid*>(c->obj) : nullptr;
  A_ASSERT(p && t && p->pdev);
  tid_uncount(p, t);
  settle_completions(p->pdev);
  post_tid_op(WAL_PEER_TID_OP_DEL, p, t, 0);
}
void flush_tid(wal_peer* p, wal_peer_tid* t) {
  A_ASSERT(p && t && p->pdev);
  tx_send_flush_tid(p->pdev, t, 0, 1, zn_wal_peer_tid_flush_comp_cb, p);
}

// The by-bitmap completion: counts released for every active TID of the
// mask, then op 3 to the transmit thread.
void flush_by_bitmap_comp(wal_peer* p, uint32_t mask) {
  A_ASSERT(p && p->pdev && (p->peer_flags & WAL_PEER_F_DELETING));
  settle_completions(p->pdev);
  cmnos_rmutex_lock(&p->lock);
  for (wal_peer_tid* t = p->active_head; t; t = t->next)
    if (mask & (1u << wal_peer_tid_num(t))) tid_uncount(p, t);
  cmnos_rmutex_unlock(&p->lock);
  post_tid_op(WAL_PEER_TID_OP_DEL_BITMAP, p, nullptr, mask);
}
// The peer delete's flush completions, one per TID set.
void zn_wal_peer_tid_flush_by_bitmap_be_cb(void* arg, const wal_tx_flush_compl*, uint32_t) {
  flush_by_bitmap_comp(static_cast<wal_peer*>(arg), WAL_PEER_TIDS_BE_MASK);
}
void zn_wal_peer_tid_flush_by_bitmap_rt_cb(void* arg, const wal_tx_flush_compl*, uint32_t) {
  flush_by_bitmap_comp(static_cast<wal_peer*>(arg), WAL_PEER_TIDS_RT_MASK);
}
enum : uint32_t { kDeleteFlushOptions = WAL_TX_FLUSH_OPT_FILTER };

// The peer's TIDs of the set are flushed (the frames complete, the
// sequences in flight finish) before their contexts go.
void zn_wal_peer_free_tid_by_bitmap(wal_peer* p, uint32_t bitmap) {
  A_ASSERT(p->peer_flags & WAL_PEER_F_DELETING);
  wal_tx_flush_cb cb = bitmap == WAL_PEER_TIDS_BE_MASK   ? zn_wal_peer_tid_flush_by_bitmap_be_cb
                       : bitmap == WAL_PEER_TIDS_RT_MASK ? zn_wal_peer_tid_flush_by_bitmap_rt_cb
                                                         : nullptr;
  if (!cb) {
    flush_by_bitmap_comp(p, bitmap);
    return;
  }
  wal_peer_flush_tids(p, bitmap, kDeleteFlushOptions, cb, p);
}

// Thread message 37 on the pdev's transmit thread.
void wal_peer_tid_list_op_msg_hdlr(void*, uint32_t, uint64_t val, void* pp, void* tp) {
  auto* p = static_cast<wal_peer*>(pp);
  auto* t = static_cast<wal_peer_tid*>(tp);
  const uint32_t op = (uint32_t)(val & 0xff), bitmap = (uint32_t)(val >> 32);
  A_ASSERT(p);
  if (threads_running()) A_ASSERT(p->pdev && cmnos_thread_self_id() == (int32_t)p->pdev->pause_thread);
  switch (op) {
    case WAL_PEER_TID_OP_ADD:
      // The creating thread may give the peer its id only now (after its
      // TIDs were posted here): read it as the id assignment writes it.
      WLAN_MSG(MSG_LEGACY_LOW, "peer %u: TID %u joins the active list", __atomic_load_n(&p->peer_id, __ATOMIC_RELAXED),
               wal_peer_tid_num(t));
      cmnos_rmutex_lock(&p->lock);
      A_ASSERT(list_unlink(&p->pending_head, &p->pending_tail, t));
      A_ASSERT(!list_find(p->active_head, wal_peer_tid_num(t)));
      list_append(&p->active_head, &p->active_tail, t);
      t->list_flags &= (uint8_t)~WAL_TID_LIST_WAITING;
      cmnos_rmutex_unlock(&p->lock);
      break;
    case WAL_PEER_TID_OP_DEL:
      cmnos_rmutex_lock(&p->lock);
      if (!list_unlink(&p->active_head, &p->active_tail, t))
        A_ASSERT(list_unlink(&p->pending_head, &p->pending_tail, t));
      cmnos_rmutex_unlock(&p->lock);
      tid_release(p, t);
      break;
    case WAL_PEER_TID_OP_DEL_BITMAP: {
      cmnos_rmutex_lock(&p->lock);
      for (wal_peer_tid** head : {&p->active_head, &p->pending_head}) {
        wal_peer_tid** tail = head == &p->active_head ? &p->active_tail : &p->pending_tail;
        for (wal_peer_tid* c = *head; c;) {
          wal_peer_tid* next = c->next;
          if (bitmap & (1u << wal_peer_tid_num(c))) {
            list_unlink(head, tail, c);
            tid_release(p, c);
          }
          c = next;
        }
      }
      const uint32_t done = ((p->tx_thread_flags & kTxDoneMask) + 1) & kTxDoneMask;
      p->tx_thread_flags = (p->tx_thread_flags & ~kTxDoneMask) | done;
      const bool last = done == 2;
      if (last) A_ASSERT(!p->active_head);
      cmnos_rmutex_unlock(&p->lock);
      if (last && p->upper) post(p->pdev->pause_thread, WAL_PEER_THREAD_MSG_DELETE_CONF, 0, p, nullptr);
      else if (last) wal_peer_delete_conf_msg_hdlr(p);
      break;
    }
    default:
      A_ASSERT_FAIL();
  }
}

// Thread message 9 on "WLAN BE": the peer's data TIDs go.
void wal_peer_delete_msg_hdlr(void*, uint32_t, uint64_t, void* pp, void*) {
  auto* p = static_cast<wal_peer*>(pp);
  A_ASSERT(p && (p->peer_flags & WAL_PEER_F_DELETING) && p->pdev);
  if (threads_running()) A_ASSERT(cmnos_thread_self_id() == WLAN_THREAD_BE);
  wal_vdev* v = p->vdev;
  if (v->bss_peer == p && (p->addr_flags & WAL_PEER_ADDR_QPROP_SUSPENDED)) wal_peer_set_param(p, 47, 0);
  raise_pdev(p->pdev, WAL_PDEV_EVT_PEER_DELETED, p, 0, false);
  // Only a peer whose creation the vdev heard of (not the undo of a failed one).
  if (p->vdev_announced) raise_vdev(v, WAL_VDEV_EVT_PEER_DELETED, p);
  // The transmit lookup cache (of this thread) lets go of the peer's TIDs.
  wal_tx_de_cache_invalidate_peer(v, p);
  wal_tx_de_cache_invalidation_check(v, p);
  zn_wal_peer_free_tid_by_bitmap(p, WAL_PEER_TIDS_BE_MASK);
}

// Thread message 10 on "WLAN BE": one data TID is flushed.
void wal_peer_tid_flush_msg_hdlr(void*, uint32_t, uint64_t, void* pp, void* tp) {
  if (threads_running()) A_ASSERT(cmnos_thread_self_id() == WLAN_THREAD_BE);
  auto* p = static_cast<wal_peer*>(pp);
  auto* t = static_cast<wal_peer_tid*>(tp);
  // Again on the cache's own thread: no entry names the context once its
  // flush starts (its delete bit keeps the cache from taking it again).
  if (p) wal_tx_de_cache_invalidate_tid(p->vdev, p, t);
  // The TID's originator agreement ends with it.
  if (p && t) wal_ba_clear_tid_state(p, wal_peer_tid_num(t));
  flush_tid(p, t);
}

// The address of the peer's main entry: the peer's own, or the vdev's for
// a peer that took its entry under the vdev's address.
void main_entry_mac(const wal_peer* p, uint8_t* mac) {
  zn_wal_ast_get_mac_addr(ast_of(p->pdev), p->main_ast, mac);
}

// Undoes a partial creation: everything taken so far goes back.
void undo_alloc(wal_peer* p, wal_sw_peer_key* k2) {
  wal_peer_pools* pools = pools_of(p->pdev);
  if (k2) _pool_free(pools->peer_keys, k2);
  if (p->main_ast != WAL_AST_INDEX_NONE) {
    uint8_t mac[6];
    main_entry_mac(p, mac);
    zn_wal_peer_free_ast_entry(p->pdev, p, mac, 0, 0, 1, 0);
  }
  if (p->key) _pool_free(pools->peer_keys, p->key);
  if (p->sec_key) _pool_free(pools->peer_keys, p->sec_key);
  wal_tx_flush_peer_free(p->flush_state);
  wal_txbf_peer_deinit(p);
  cmnos_rmutex_destroy(&p->lock);
  _pool_free(pools->peers, p);
}
}  // namespace

namespace {
constexpr uint32_t kPeerBytes = 728, kPeerStatsBytes = 2512, kTidBytes = 248,
                   kNotifierBytes = 24;
constexpr uint32_t kPoolFlags = 9, kPeerKeyFlags = 16401;
// The target's node sizes, or this machine's larger records (pointers are wider here).
constexpr uint32_t node(uint32_t target, size_t here) { return here > target ? (uint32_t)here : target; }
pool_ctxt* pool_of(uint32_t size, uint32_t count, uint32_t flags) {
  return count ? pool_init_proxy_base(size, count, flags) : nullptr;
}
}  // namespace

wal_peer_pools* zn_wal_peer_pools_init(const wal_attach_cfg* cfg) {
  auto* p = static_cast<wal_peer_pools*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wal_peer_pools)));
  p->peers = pool_of(node(kPeerBytes, sizeof(wal_peer)), cfg->max_peers, kPoolFlags);
  p->peer_stats = pool_of(kPeerStatsBytes, cfg->max_peers, kPoolFlags);
  p->peer_keys = pool_of(sizeof(wal_sw_peer_key), cfg->max_peer_keys, kPeerKeyFlags);
  p->tids = pool_of(node(kTidBytes, sizeof(wal_peer_tid)), cfg->max_tids, kPoolFlags);
  p->notifiers = pool_of(node(kNotifierBytes, sizeof(wal_data_event_notif)), cfg->max_data_notifiers, kPoolFlags);
  return p;
}

uint64_t zn_wal_peer_pools_bytes(const wal_attach_cfg* cfg) {
  return sizeof(wal_peer_pools) + pool_init_bytes(node(kPeerBytes, sizeof(wal_peer)), cfg->max_peers) +
         pool_init_bytes(kPeerStatsBytes, cfg->max_peers) +
         pool_init_bytes(sizeof(wal_sw_peer_key), cfg->max_peer_keys) +
         pool_init_bytes(node(kTidBytes, sizeof(wal_peer_tid)), cfg->max_tids) +
         pool_init_bytes(node(kNotifierBytes, sizeof(wal_data_event_notif)), cfg->max_data_notifiers);
}

wal_soc_index_table* zn_wal_soc_index_table_init(uint32_t count_a, uint32_t count_b, uint8_t mode) {
  // Indices are u16 with 0xffff as the end mark: larger counts cannot be linked.
  A_ASSERT(count_a < WAL_SOC_INDEX_NONE && count_b < WAL_SOC_INDEX_NONE);
  auto* t = static_cast<wal_soc_index_table*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wal_soc_index_table)));
  memset(t, 0, sizeof *t);
  t->count_a = count_a;
  t->count_b = count_b;
  t->mode = mode;
  if (count_a) {
    t->slots = static_cast<wal_soc_index_slot*>(
        cmnos_allocram_base(CMNOS_ARENA_GENERAL, count_a * (uint32_t)sizeof(wal_soc_index_slot)));
    memset(t->slots, 0, count_a * sizeof(wal_soc_index_slot));
    for (uint32_t i = 0; i < count_a; ++i) t->slots[i].link = WAL_SOC_INDEX_NONE;
  }
  t->free_head = count_b ? 0 : WAL_SOC_INDEX_NONE;
  if (count_b) {
    t->free_list = static_cast<wal_soc_index_entry*>(
        cmnos_allocram_base(CMNOS_ARENA_GENERAL, count_b * (uint32_t)sizeof(wal_soc_index_entry)));
    for (uint32_t i = 0; i < count_b; ++i) {
      t->free_list[i].prev = i ? (uint16_t)(i - 1) : WAL_SOC_INDEX_NONE;
      t->free_list[i].next = i + 1 < count_b ? (uint16_t)(i + 1) : WAL_SOC_INDEX_NONE;
    }
  }
  return t;
}

void wal_peer_thread_register(void) {
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WAL_PEER_MSG_DELETE, wal_peer_delete_msg_hdlr);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WAL_PEER_MSG_TID_FLUSH, wal_peer_tid_flush_msg_hdlr);
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WAL_PEER_MSG_TID_LIST_OP, wal_peer_tid_list_op_msg_hdlr);
}

// ---- TID contexts ------------------------------------------------------------------

void wal_peer_tid_set_queue_props(wal_peer_tid* t, uint32_t tid, wal_peer* p, uint32_t mode) {
  // The flag word is shared with the flush completion on another thread
  // (atomic there): set bits atomically here too.
  if (tid > WAL_TID_NON_QOS) {
    __atomic_fetch_or(&t->flags, (uint32_t)WAL_TID_F_NO_QPROP, __ATOMIC_RELAXED);
    return;
  }
  if (mode == 1 || mode == 2) {
    uint32_t v = tid == WAL_TID_NON_QOS ? 10 : 12;
    if (p->frame_type & (1u << 14)) v += wal_key_get_sec_hdr_len(p->key);
    t->queue_prop = (uint16_t)v;
  } else {
    t->queue_prop = 0;
    __atomic_fetch_or(&t->flags, (uint32_t)WAL_TID_F_NO_QPROP, __ATOMIC_RELAXED);
  }
}

int zn_wal_peer_alloc_tid(wal_peer* p, uint32_t tid, wal_peer_tid** out, uint32_t budget_flag) {
  A_ASSERT(p && out && tid < WAL_MAX_TIDS);
  // (A context whose delete is under way is not handed out: 7 below.)
  wal_peer_tid* existing = wal_peer_get_tid_ctxt(p, tid);
  if (wal_peer_tid* t = (__atomic_load_n(&p->tid_delete_bitmap, __ATOMIC_RELAXED) & (1u << tid)) ? nullptr : existing) {
    *out = t;
    return WAL_PEER_OK;
  }
  // Refuse when the TID budget is used up.
  wal_tid_budget& b = p->pdev->tid_budget[budget_flag ? 0 : 1];
  if (__atomic_load_n(&b.used, __ATOMIC_RELAXED) >= b.limit) return WAL_PEER_NO_MEMORY;
  // Refuse while the TID or the peer is being deleted.
  cmnos_rmutex_lock(&p->lock);
  const bool busy = (__atomic_load_n(&p->tid_delete_bitmap, __ATOMIC_RELAXED) & (1u << tid)) || (p->peer_flags & WAL_PEER_F_DELETING);
  cmnos_rmutex_unlock(&p->lock);
  if (busy) return WAL_PEER_BUSY;
  // Allocate the TID under the pdev's lock.
  cmnos_rmutex_lock(&p->pdev->lock[0]);
  auto* t = static_cast<wal_peer_tid*>(_pool_alloc(pools_of(p->pdev)->tids));
  cmnos_rmutex_unlock(&p->pdev->lock[0]);
  if (!t) return WAL_PEER_NO_MEMORY;
  memset(t, 0, sizeof *t);
  t->peer = p;
  t->init_255 = kTidInit255;
  t->list_flags = WAL_TID_LIST_WAITING;
  t->flush_state = wal_tx_flush_tid_init(t);
  uint32_t cls = tid_class(tid);
  const uint32_t vt = p->vdev->type;
  if (tid == WAL_TID_NON_QOS && (p->peer_flags & WAL_PEER_F_BSS) &&
      (vt == WAL_VDEV_TYPE_AP || vt == WAL_VDEV_TYPE_IBSS || vt == WAL_VDEV_TYPE_NDI)) {
    t->flags |= WAL_TID_F_SPECIAL_NON_QOS;
    cls = 1;
  }
  t->tid_word = (uint16_t)(tid | (cls << kTidClassShift));
  t->data_queue = (uint8_t)(tid <= WAL_TID_NON_QOS || tid == WAL_TID_23);
  cmnos_rmutex_init(&t->lock);
  tx_send_tid_init(t);
  wal_peer_tid_set_queue_props(t, tid, p, p->vdev->qprop_mode);
  // Link the TID on the peer's pending list.
  cmnos_rmutex_lock(&p->lock);
  t->next = p->pending_head;
  p->pending_head = t;
  if (!p->pending_tail) p->pending_tail = t;
  const uint32_t ev = __atomic_load_n(&p->data_event_mask, __ATOMIC_RELAXED) |
                      __atomic_load_n(&p->vdev->data_event_mask, __ATOMIC_RELAXED);
  if (ev & 0x4) t->list_flags |= WAL_TID_LIST_EV4;
  if (ev & 0x8) t->list_flags |= WAL_TID_LIST_EV8;
  // A video TID of a pdev with video-over-wireless descriptors gets a
  // descriptor bin of its own while fewer than eight exist.
  if (cls == kVideoClass && !(t->flags & WAL_TID_F_VIDEO_BIN)) {
    A_ASSERT(!(t->flags & WAL_TID_F_VIDEO_11));
    t->video_bin = tx_dm_vow_bin_alloc(p->pdev);
    if (t->video_bin != 0) t->flags |= WAL_TID_F_VIDEO_BIN;
  }
  // Counted before the transmit thread can see it.
  A_ASSERT(t->queued == 0);
  if (budget_flag) t->flags |= WAL_TID_F_BUDGET0;
  __atomic_fetch_add(&b.used, 1, __ATOMIC_RELAXED);
  cmnos_rmutex_unlock(&p->lock);
  *out = t;
  post_tid_op(WAL_PEER_TID_OP_ADD, p, t, 0);
  wal_connection_pause_attach_tid(t);
  if (tid != 0 && tid != WAL_TID_MGMT) raise_data(p, WAL_PEER_DATA_EV_TID_CREATED, tid);
  return WAL_PEER_OK;
}

int wal_peer_tid_delete(wal_peer* p, uint32_t tid) {
  A_ASSERT(p && tid < WAL_MAX_TIDS);
  WLAN_MSG(MSG_LEGACY_MED, "peer %u: TID %u deleted", p->peer_id, tid);
  cmnos_rmutex_lock(&p->lock);
  wal_peer_tid* t = list_find(p->active_head, tid);
  if (!t) t = list_find(p->pending_head, tid);
  if (!t || (__atomic_load_n(&p->tid_delete_bitmap, __ATOMIC_RELAXED) & (1u << tid))) {
    cmnos_rmutex_unlock(&p->lock);
    return WAL_PEER_OK;
  }
  __atomic_fetch_or(&p->tid_delete_bitmap, 1u << tid, __ATOMIC_RELAXED);
  cmnos_rmutex_unlock(&p->lock);
  // The transmit lookup cache lets go of the context before it goes.
  wal_tx_de_cache_invalidate_tid(p->vdev, p, t);
  if (WAL_PEER_TIDS_BE_MASK & (1u << tid))
    post(WLAN_THREAD_BE, WAL_PEER_MSG_TID_FLUSH, 0, p, t);
  else
    flush_tid(p, t);
  return WAL_PEER_OK;
}

void wal_peer_tid_sched_cmd_done(wal_peer_tid* t) {
  A_ASSERT(t);
  WLAN_MSG(MSG_LEGACY_LOW, "TID %u: scheduler command done", wal_peer_tid_num(t));
  // The TID's frames left the hardware queue: its filter bit goes.
  if (t->flags & WAL_TID_F_HW_FILTER) {
    zn_wal_peer_set_hw_filter(t, 0);
    t->flags &= ~WAL_TID_F_HW_FILTER;
  }
  if (wal_peer_tid_word(t) & WAL_TID_WORD_NOT_UNPAUSED) wal_connection_pause_tidq_hwq_empty(t);
  if (!t->peer) return;
  raise_data(t->peer, WAL_PEER_DATA_EV_TID_DRAINED, wal_peer_tid_num(t));
  if (t->queued == 0) raise_data(t->peer, WAL_PEER_DATA_EV_TID_EMPTY, wal_peer_tid_num(t));
}

// ---- creation ----------------------------------------------------------------------
namespace {
int create_tids(wal_peer* p, const uint32_t* tids, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    wal_peer_tid* t = nullptr;
    const int r = zn_wal_peer_alloc_tid(p, tids[i], &t, 1);
    if (r != WAL_PEER_OK) {
      WLAN_MSG(MSG_LEGACY_ERROR, "peer %u: TID %u not created (%d)", p->peer_id, tids[i], r);
      return WAL_PEER_NO_MEMORY;
    }
  }
  return WAL_PEER_OK;
}
// Fails a creation after the peer joined the vdev: the regular free undoes
// it, and its end returns the memory without telling the upper MAC, which
// never learnt of the peer.
int fail_created(wal_peer* p, int status) {
  WLAN_MSG(MSG_LEGACY_ERROR, "peer on vdev %u: creation failed (%d), undone", p->vdev->vdev_id, status);
  p->upper = nullptr;
  wal_peer_free(p);
  return status;
}
void set_slots(wal_peer* p, const uint8_t* a0, const uint8_t* a1, const uint8_t* a2) {
  zn_wal_peer_set_addr(p, 0, a0, p->mac_addr, 0, 0, 1);
  zn_wal_peer_set_addr(p, 1, a1, p->mac_addr, 0, 0, 1);
  zn_wal_peer_set_addr(p, 2, a2, p->mac_addr, 0, 0, 1);
}
}  // namespace

int wal_peer_alloc(wal_vdev* v, wal_peer** out, const uint8_t* mac, const uint8_t* second, void* upper, uint32_t t,
                   wal_pdev* pdev) {
  if (!v || !out || !mac) return WAL_PEER_BAD_ARG;
  if (!pdev) pdev = v->pdev;
  wal_peer_pools* pools = pools_of(pdev);
  if (!pools || !pools->peers) return WAL_PEER_NO_MEMORY;
  // Allocate the peer.
  auto* p = static_cast<wal_peer*>(_pool_alloc(pools->peers));
  if (!p) return WAL_PEER_NO_MEMORY;
  // Zero it and fill in its vdev and owner.
  memset(p, 0, sizeof *p);
  p->state = 1;
  p->vdev = v;
  p->upper = upper;
  p->pdev = pdev;
  p->peer_tag = (uintptr_t)p;
  cmnos_rmutex_init(&p->lock);
  wal_txbf_peer_init(p);
  p->peer_state = kPeerStateInit;
  memcpy(p->mac_addr, mac, 6);
  p->type = (uint8_t)t;
  p->non_data_rc = 0xff;
  const uint64_t now = now_us();
  p->activity.mgmt_ctrl = now;
  p->activity.kind[0] = p->activity.kind[1] = (uint32_t)now;
  for (auto& row : p->activity.per_ac)
    for (uint64_t& s : row) s = now;
  p->activity.further[0] = p->activity.further[1] = now;
  // Free a WDS entry of the address and allocate the key.
  wal_ast_free_wds_addr(pdev, mac);
  p->key = key_alloc(pdev, p);
  if (!p->key) {
    wal_txbf_peer_deinit(p);
    cmnos_rmutex_destroy(&p->lock);
    _pool_free(pools->peers, p);
    return WAL_PEER_NO_MEMORY;
  }
  p->main_ast = WAL_AST_INDEX_NONE;
  p->sec_ast = WAL_AST_INDEX_NONE;
  // The address-search entries of the peer.
  const bool own = v->flags & (WAL_VDEV_F_OWN_ADDR_A | WAL_VDEV_F_OWN_ADDR_B);
  uint32_t st = WAL_AST_STATUS_OK;
  if (t == WAL_PEER_TYPE_SELF) {
    if (own) st = wal_ast_add_peer_entry(pdev, v->mac_addr, p->key, &p->main_ast, 0, 0, 1);
    else p->key->owner = nullptr;
    if (v->pdev && pdev->pdev_id < WAL_MAX_MACS) v->self_peer[pdev->pdev_id] = p;
  } else if ((t != WAL_PEER_TYPE_TEMP && t != WAL_PEER_TYPE_BSS) || !own) {
    st = wal_ast_add_peer_entry(pdev, mac, p->key, &p->main_ast, 0, 0, 0);
  } else {
    if (pdev->pdev_id < WAL_MAX_MACS && v->self_peer[pdev->pdev_id]) wal_peer_disassoc(v->self_peer[pdev->pdev_id]);
    st = wal_ast_add_peer_entry(pdev, v->mac_addr, p->key, &p->main_ast, 0, 0, 1);
  }
  // The table is the SoC's: an address that has its entry already (the
  // same address on the other MAC, or on another vdev) keeps it, and this
  // peer takes none of its own.
  if (st == WAL_AST_STATUS_EXISTS) {
    WLAN_MSG(MSG_LEGACY_MED, "peer on vdev %u: the address has its search entry already", v->vdev_id);
    p->main_ast = WAL_AST_INDEX_NONE;
    st = WAL_AST_STATUS_OK;
  }
  if (st != WAL_AST_STATUS_OK) {
    WLAN_MSG(MSG_LEGACY_ERROR, "peer on vdev %u: address search entry refused (%u)", v->vdev_id, st);
    if (t == WAL_PEER_TYPE_SELF && pdev->pdev_id < WAL_MAX_MACS) v->self_peer[pdev->pdev_id] = nullptr;
    p->main_ast = WAL_AST_INDEX_NONE;
    undo_alloc(p, nullptr);
    return (int)st;
  }
  // The statistics block.
  p->stats = pools->peer_stats ? _pool_alloc(pools->peer_stats) : nullptr;
  A_ASSERT(p->stats);
  memset(p->stats, 0, WAL_PEER_STATS_BLOCK_BYTES);
  // Linked once initialised: the pause threads walk the list (wal_peer.h).
  wal_peer_list_store(v->peer_tail ? &v->peer_tail->next : &v->peer_head, p);
  v->peer_tail = p;
  // Transmit flags by peer type.
  const uint32_t vt = v->type;
  const bool temp_or_bss = t == WAL_PEER_TYPE_TEMP || t == WAL_PEER_TYPE_BSS;
  if (t == WAL_PEER_TYPE_TEMP) {
    p->tx_thread_flags |= kTxTempPeer;
    v->temp_peer = p;
  } else if (t == WAL_PEER_TYPE_BSS) {
    __atomic_fetch_or(&p->peer_flags, WAL_PEER_F_BSS, __ATOMIC_RELAXED);
    p->is_bss_peer = 1;
  }
  if (t == WAL_PEER_TYPE_2) {
    __atomic_fetch_or(&p->peer_flags, WAL_PEER_F_23, __ATOMIC_RELAXED);
  } else if (t != WAL_PEER_TYPE_BSS && t != WAL_PEER_TYPE_SELF && !temp_or_bss) {
    if (vt == WAL_VDEV_TYPE_IBSS || vt == WAL_VDEV_TYPE_NDI) {
      wal_sw_peer_key* k2 = key_alloc(pdev, p);
      if (!k2) return fail_created(p, WAL_PEER_NO_MEMORY);
      const uint32_t s2 = wal_ast_add_peer_entry(pdev, mac, k2, &p->sec_ast, 1, 0, 0);
      if (s2 == WAL_AST_STATUS_EXISTS) {
        // As for the main entry: the address's secondary entry (its peer
        // on the other MAC) stays that peer's.
        _pool_free(pools->peer_keys, k2);
        p->sec_ast = WAL_AST_INDEX_NONE;
      } else if (s2 != WAL_AST_STATUS_OK) {
        _pool_free(pools->peer_keys, k2);
        return fail_created(p, WAL_PEER_NO_MEMORY);
      } else {
        p->sec_key = k2;
        __atomic_fetch_or(&p->peer_flags, WAL_PEER_F_SEC_MAIN, __ATOMIC_RELAXED);
      }
    }
    __atomic_fetch_or(&p->peer_flags, WAL_PEER_F_22, __ATOMIC_RELAXED);
  }
  if (t == WAL_PEER_TYPE_SELF) {
    __atomic_fetch_or(&p->peer_flags, WAL_PEER_F_SELF, __ATOMIC_RELAXED);
    static constexpr uint32_t kSelfTids[] = {WAL_TID_19};
    static constexpr uint32_t kNanTids[] = {WAL_TID_21, WAL_TID_22, WAL_TID_MGMT};
    static constexpr uint32_t kNdiTids[] = {WAL_TID_MGMT, 0};
    if (create_tids(p, kSelfTids, 1) != WAL_PEER_OK ||
        (vt == WAL_VDEV_TYPE_NAN && create_tids(p, kNanTids, 3) != WAL_PEER_OK) ||
        (vt == WAL_VDEV_TYPE_NDI && create_tids(p, kNdiTids, 2) != WAL_PEER_OK))
      return fail_created(p, WAL_PEER_NO_MEMORY);
  }
  if (t == WAL_PEER_TYPE_BSS) {
    if (v->bss_peer && v->bss_peer != p) {
      __atomic_fetch_and(&v->bss_peer->peer_flags, ~WAL_PEER_F_BSS, __ATOMIC_RELAXED);
      v->bss_peer->is_bss_peer = 0;
    }
    v->bss_peer = p;
  }
  if (temp_or_bss) {
    wal_sw_peer_key* k2 = key_alloc(pdev, p);
    if (!k2) {
      WLAN_MSG(MSG_LEGACY_ERROR, "peer on vdev %u: no second key", v->vdev_id);
      return fail_created(p, WAL_PEER_NO_MEMORY);
    }
    if (vt == WAL_VDEV_TYPE_AP || vt == WAL_VDEV_TYPE_IBSS || vt == WAL_VDEV_TYPE_NDI) {
      const uint32_t s2 = wal_ast_add_peer_entry(pdev, mac, k2, &p->sec_ast, 1, 0, 0);
      // A full table fails the creation like the other failures do.
      if (s2 != WAL_AST_STATUS_OK && s2 != WAL_AST_STATUS_EXISTS) {
        WLAN_MSG(MSG_LEGACY_ERROR, "peer on vdev %u: secondary entry refused (%u)", v->vdev_id, s2);
        _pool_free(pools->peer_keys, k2);
        return fail_created(p, WAL_PEER_FAILED);
      }
      __atomic_fetch_or(&p->peer_flags, WAL_PEER_F_SEC_MAIN, __ATOMIC_RELAXED);
      // The second key becomes the peer's key; the first stays with the main entry.
      p->sec_key = p->key;
      p->key = k2;
    } else if ((vt == WAL_VDEV_TYPE_STA || vt == WAL_VDEV_TYPE_NAN) && !(v->flags & WAL_VDEV_F_OWN_ADDR_A)) {
      // As for the main entry, one the address has already (another
      // station vdev on the same BSS) stays that peer's.
      const uint32_t s2 = wal_ast_add_peer_entry(pdev, mac, k2, &p->sec_ast, 1, 0, 0);
      if (s2 != WAL_AST_STATUS_OK && s2 != WAL_AST_STATUS_EXISTS) {
        _pool_free(pools->peer_keys, k2);
        return fail_created(p, WAL_PEER_NO_MEMORY);
      }
      __atomic_fetch_or(&p->peer_flags, WAL_PEER_F_SEC_MAIN, __ATOMIC_RELAXED);
      p->sec_key = k2;
    } else {
      _pool_free(pools->peer_keys, k2);
    }
    __atomic_fetch_and(&p->peer_flags, ~WAL_PEER_F_22, __ATOMIC_RELAXED);
  }
  // The flush state and the station's management TIDs.
  if (!p->flush_state) p->flush_state = wal_tx_flush_peer_init(p);
  if (vt == WAL_VDEV_TYPE_STA) {
    static constexpr uint32_t kMgmt[] = {WAL_TID_MGMT};
    static constexpr uint32_t k23[] = {WAL_TID_23};
    static constexpr uint32_t k0[] = {0};
    if (create_tids(p, kMgmt, 1) != WAL_PEER_OK ||
        ((p->peer_flags & WAL_PEER_F_23) && create_tids(p, k23, 1) != WAL_PEER_OK) ||
        create_tids(p, k0, 1) != WAL_PEER_OK)
      return fail_created(p, WAL_PEER_NO_MEMORY);
    if (!(p->peer_flags & WAL_PEER_F_23)) {
      // A QoS peer of a station: its admission-control context.
      wal_wmm_params_peer_handle_alloc(p);
      p->param_word |= kParamQos;
    }
  } else if (vt == WAL_VDEV_TYPE_AP || vt == WAL_VDEV_TYPE_IBSS || vt == WAL_VDEV_TYPE_NDI) {
    static constexpr uint32_t kTempTids[] = {WAL_TID_MGMT, WAL_TID_18, WAL_TID_NON_QOS, WAL_TID_19, WAL_TID_20};
    static constexpr uint32_t kOtherTids[] = {WAL_TID_MGMT, 0, WAL_TID_23};
    const int r = temp_or_bss ? create_tids(p, kTempTids, 5) : create_tids(p, kOtherTids, 3);
    if (r != WAL_PEER_OK) return fail_created(p, WAL_PEER_NO_MEMORY);
  }
  // Frame type and class, second address, access-point settings.
  p->frame_type = kFrameTypeInit;
  p->frame_class = t == WAL_PEER_TYPE_4 ? 10 : 42;
  if (second) zn_wal_peer_set_addr(p, 0, second, mac, 0, 0, 1);
  if (vt == WAL_VDEV_TYPE_AP) {
    p->frame_class |= 5;
    p->frame_type |= kFrameTypeBit9;
    if (temp_or_bss) {
      set_slots(p, mac, kBcast, mac);
      p->addr_flags |= WAL_PEER_ADDR_AUTHORIZED;
    } else {
      __atomic_fetch_and(&p->peer_flags, ~WAL_PEER_F_AUTH_STATE, __ATOMIC_RELAXED);
      if (t != WAL_PEER_TYPE_SELF) {
        // The upper MAC may add a station before the access point's BSS
        // peer exists: the vdev's own address stands in for it then.
        const uint8_t* bss = v->bss_peer ? v->bss_peer->mac_addr : v->mac_addr;
        set_slots(p, bss, mac, bss);
      }
    }
  } else if (vt == WAL_VDEV_TYPE_STA || vt == WAL_VDEV_TYPE_NAN) {
    p->frame_class |= 21;
    if (t != WAL_PEER_TYPE_2) p->frame_type |= kFrameTypeBit8;
    if (temp_or_bss) {
      set_slots(p, mac, mac, v->mac_addr);
      if (vt == WAL_VDEV_TYPE_STA) memcpy(v->bssid, mac, 6);
    } else if (t == WAL_PEER_TYPE_2) {
      set_slots(p, second ? second : nullptr, mac, v->mac_addr);
    } else if (v->flags & WAL_VDEV_F_OWN_ADDR_A) {
      set_slots(p, v->bssid, v->mac_addr, mac);
    } else {
      __atomic_fetch_and(&p->peer_flags, ~WAL_PEER_F_AUTH_STATE, __ATOMIC_RELAXED);
    }
  } else if (vt == WAL_VDEV_TYPE_IBSS || vt == WAL_VDEV_TYPE_NDI) {
    if (vt == WAL_VDEV_TYPE_NDI) p->frame_class |= 5;
    if (temp_or_bss) {
      p->addr_flags |= WAL_PEER_ADDR_AUTHORIZED;
    } else {
      __atomic_fetch_and(&p->peer_flags, ~WAL_PEER_F_AUTH_STATE, __ATOMIC_RELAXED);
      if (t != WAL_PEER_TYPE_SELF) set_slots(p, v->bssid, mac, v->mac_addr);
    }
  }
  // Publish the key.
  A_ASSERT(p->key);
  if (pdev->state_bits & (1u << 3)) p->key->hw[12] |= WAL_KEY_W12_PDEV_FLAG;
  zn_wal_sw_peer_key_publish(p->key);
  // The peer id of the host data path.
  wal_peer_id_assign(p);
  // The caller holds the peer before the creation event reaches its
  // handlers (on the upper MAC's thread they run at once).
  *out = p;
  raise_pdev(pdev, WAL_PDEV_EVT_PEER_CREATED, p, 0, false);
  if (!(p->peer_flags & WAL_PEER_F_SELF) && p->main_ast != WAL_AST_INDEX_NONE)
    raise_pdev(pdev, WAL_PDEV_EVT_PEER_AST, p, p->main_ast, true);
  // No event for a secondary entry that stayed another peer's.
  if ((p->peer_flags & WAL_PEER_F_SEC_MAIN) && p->sec_ast != WAL_AST_INDEX_NONE)
    raise_pdev(pdev, WAL_PDEV_EVT_PEER_AST, p, p->sec_ast, true);
  p->vdev_announced = 1;
  for (uint32_t tid : {0u, (uint32_t)WAL_TID_MGMT, (uint32_t)WAL_TID_19}) raise_data(p, WAL_PEER_DATA_EV_TID_CREATED, tid);
  raise_vdev(v, WAL_VDEV_EVT_PEER_CREATED, p);
  report(DATA_RX_EV_PEER_MAP, p);
  return WAL_PEER_OK;
}

// ---- deletion ----------------------------------------------------------------------

void wal_peer_free(wal_peer* p) {
  A_ASSERT(p && p->vdev && !(p->peer_flags & WAL_PEER_F_DELETING));
  __atomic_fetch_or(&p->peer_flags, WAL_PEER_F_DELETING, __ATOMIC_RELAXED);
  p->delete_pending = 1;
  wal_txbf_peer_deinit(p);
  report(DATA_RX_EV_PEER_UNMAP, p);
  // The addresses learnt behind the peer go now, on the thread that owns
  // their aging; the disassociation at the confirmation finds none left
  // (the host's adds behind a peer being deleted are refused).
  wal_ast_free_peer_wds_entries(p->pdev, p);
  // Every address search entry of the peer is invalidated.
  A_ASSERT(!(p->peer_flags & WAL_PEER_F_DISASSOC) || p->main_ast == WAL_AST_INDEX_NONE);
  if (p->main_ast != WAL_AST_INDEX_NONE) {
    uint8_t mac[6];
    main_entry_mac(p, mac);
    zn_wal_peer_free_ast_entry(p->pdev, p, mac, 0, 0, 1, 1);
    raise_pdev(p->pdev, WAL_PDEV_EVT_PEER_AST_INVALIDATED, p, p->main_ast, true);
    free_entry_keys_ast(p, 1);
  }
  vdev_unlink_peer(p);
  post(WLAN_THREAD_BE, WAL_PEER_MSG_DELETE, 0, p, nullptr);
  zn_wal_peer_notifs_remove(p);
  zn_wal_peer_free_tid_by_bitmap(p, WAL_PEER_TIDS_RT_MASK);
}

void wal_peer_delete_conf_msg_hdlr(wal_peer* p) {
  A_ASSERT(p && (p->peer_flags & WAL_PEER_F_DELETING) && p->pdev && p->vdev);
  wal_vdev* v = p->vdev;
  wal_pdev* pdev = p->pdev;
  wal_peer_pools* pools = pools_of(pdev);
  A_ASSERT(!p->active_head && !p->pending_head);
  cmnos_rmutex_destroy(&p->lock);
  wal_sw_peer_key* main_key = nullptr;
  if (p->main_ast != WAL_AST_INDEX_NONE) {
    auto* k = static_cast<wal_sw_peer_key*>(zn_wal_ast_get_sw_peer_key(ast_of(pdev), p->main_ast));
    if (k && k->owner == p) main_key = k;
  }
  wal_peer_disassoc(p);
  if (v->bss_peer == p) v->bss_peer = nullptr;
  if (v->temp_peer == p) v->temp_peer = nullptr;
  // Every key object of the peer goes back to the pool once: its two keys,
  // the main entry's (the peer's key may have moved to another entry's by
  // its key index) and those the key installs allocated.
  wal_sw_peer_key* keys[3 + WAL_PEER_ENTRY_KEYS] = {p->key, p->sec_key, main_key};
  for (uint32_t i = 0; i < WAL_PEER_ENTRY_KEYS; ++i) keys[3 + i] = p->entry_keys[i];
  for (uint32_t i = 0; i < 3 + WAL_PEER_ENTRY_KEYS; ++i) {
    bool seen = !keys[i];
    for (uint32_t j = 0; j < i && !seen; ++j) seen = keys[j] == keys[i];
    if (!seen) _pool_free(pools->peer_keys, keys[i]);
  }
  p->key = p->sec_key = nullptr;
  if (pdev->pdev_id < WAL_MAX_MACS && v->self_peer[pdev->pdev_id] == p) v->self_peer[pdev->pdev_id] = nullptr;
  wal_peer_id_release(p);
  if (p->stats) _pool_free(pools->peer_stats, p->stats);
  wal_wmm_params_peer_handle_free(p);
  wal_tx_flush_peer_free(p->flush_state);
  memset(p, 0, sizeof *p);
  _pool_free(pools->peers, p);
}

void wal_peer_disassoc(wal_peer* p) {
  A_ASSERT(p);
  __atomic_fetch_or(&p->peer_flags, WAL_PEER_F_DISASSOC, __ATOMIC_RELAXED);
  p->addr_flags &= ~WAL_PEER_ADDR_AUTHORIZED;
  if (p->main_ast == WAL_AST_INDEX_NONE) return;
  uint8_t mac[6];
  zn_wal_ast_get_mac_addr(ast_of(p->pdev), p->main_ast, mac);
  static constexpr uint8_t kZero[6] = {};
  A_ASSERT(memcmp(mac, kZero, 6) != 0);
  // The addresses learnt behind the peer lead to its keys: they go first.
  wal_ast_free_peer_wds_entries(p->pdev, p);
  // The keys stay with the peer until the confirmation returns them.
  zn_wal_peer_free_ast_entry(p->pdev, p, mac, 0, 0, 1, 0);
  free_entry_keys_ast(p, 0);
  // The secondary entry (flag 1) is a row of its own and leads to one of
  // the peer's keys: it goes too, unless it is another peer's.
  if (p->sec_ast != WAL_AST_INDEX_NONE) {
    wal_ast_table* t = ast_of(p->pdev);
    const void* k = zn_wal_ast_get_sw_peer_key(t, p->sec_ast);
    if (k && (k == p->key || k == p->sec_key)) {
      zn_wal_ast_get_mac_addr(t, p->sec_ast, mac);
      zn_wal_peer_free_ast_entry(p->pdev, p, mac, 0, 1, 1, 0);
    }
  }
  p->main_ast = WAL_AST_INDEX_NONE;
  p->sec_ast = WAL_AST_INDEX_NONE;
}

void wal_peer_mark_temp_peer_as_bss_peer(wal_peer* p) {
  A_ASSERT(p && p->vdev && p->vdev->temp_peer == p);
  wal_vdev* v = p->vdev;
  if (p->main_ast != WAL_AST_INDEX_NONE) zn_wal_ast_get_mac_addr(ast_of(p->pdev), p->main_ast, v->bssid);
  __atomic_fetch_or(&p->peer_flags, WAL_PEER_F_BSS, __ATOMIC_RELAXED);
  p->is_bss_peer = 1;
  v->bss_peer = p;
  v->temp_peer = nullptr;
  p->tx_thread_flags &= ~kTxTempPeer;
}

// ---- PTK rekey ---------------------------------------------------------------------
namespace { constexpr uint16_t kRtRekey = WAL_PEER_RT_PTK_REKEY; }

void wal_peer_ptk_rekey_conn_block_cb(wal_peer* p) {
  A_ASSERT(p && (p->rt_flags & kRtRekey));
  if (p->peer_flags & WAL_PEER_F_DELETING) return;
  wal_peer_ptk_rekey_flush_cb(p);
}

void wal_peer_ptk_rekey_block_cb(const wal_pause_rsp* rsp) {
  wal_peer* p = rsp ? static_cast<wal_peer*>(rsp->target) : nullptr;
  if (!p || !(p->rt_flags & kRtRekey) || (p->peer_flags & WAL_PEER_F_DELETING)) return;
  wal_peer_ptk_rekey_conn_block_cb(p);
  // The new key is in place with fresh PNs: the peer may send again.
  wal_connection_block_disable(p, WAL_PEER_PTK_REKEY_MODULE, WAL_PEER_PTK_REKEY_TIDS, nullptr, nullptr);
}

void wal_peer_ptk_rekey_flush_cb(wal_peer* p) {
  if (p->peer_flags & WAL_PEER_F_DELETING) return;
  // The new key starts the PN windows of the blocked TIDs afresh.
  cmnos_rmutex_lock(&p->lock);
  for (wal_peer_tid* t = p->active_head; t; t = t->next)
    if (t->tx_block_bitmap && !(__atomic_load_n(&p->tid_delete_bitmap, __ATOMIC_RELAXED) & (1u << wal_peer_tid_num(t)))) tx_send_reset_tid_pn(t);
  cmnos_rmutex_unlock(&p->lock);
  if (p->addr_flags & (1u << 12)) {
    p->ppn_lo = p->pn_start;
    p->ppn_hi = 0;
  } else {
    p->ppn_lo = 1;
    p->ppn_hi = 0;
  }
  p->rt_flags &= (uint16_t)~kRtRekey;
}

void wal_peer_pm_state_update(wal_peer* peer, uint32_t sleeping) {
  if (!peer || sleeping > 1) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_peer_pm_state_update: refused (peer %u, state %u)", peer ? 1u : 0u, sleeping);
    return;
  }
  if (peer->mac_sleep_state == sleeping) return;
  peer->mac_sleep_state = (uint8_t)sleeping;
  WLAN_MSG(MSG_LEGACY_MED, "wal_peer_pm_state_update: peer %u MAC asleep %u", peer->peer_id, sleeping);
}

// ---- multicast groups ----------------------------------------------------------

namespace {
// A group: its 16-byte address and the head of its member list. Member
// nodes are linked by 1-based index (0 ends a list); the free list holds the
// nodes no group uses.
struct wal_mcast_node {
  uint16_t ast_index;
  uint16_t next;
};
struct wal_mcast_table {
  uint8_t group[WAL_MCAST_GROUPS][16];
  uint16_t head[WAL_MCAST_GROUPS];
  wal_mcast_node node[WAL_MCAST_NODES];
  uint16_t free_head;
  uint8_t ready;
};
WLAN_BSS wal_mcast_table g_wal_mcast;

wal_mcast_table& mcast_table() {
  wal_mcast_table& t = g_wal_mcast;
  if (!t.ready) {
    for (uint32_t i = 0; i < WAL_MCAST_NODES; ++i) t.node[i].next = (uint16_t)(i + 2 <= WAL_MCAST_NODES ? i + 2 : 0);
    t.free_head = 1;
    t.ready = 1;
  }
  return t;
}
// The group's entry (one with members), or -1.
int mcast_find(const wal_mcast_table& t, const uint8_t* group16) {
  for (uint32_t g = 0; g < WAL_MCAST_GROUPS; ++g)
    if (t.head[g] && memcmp(t.group[g], group16, 16) == 0) return (int)g;
  return -1;
}
void mcast_free_list(wal_mcast_table& t, uint32_t g) {
  while (uint16_t n = t.head[g]) {
    t.head[g] = t.node[n - 1].next;
    t.node[n - 1].next = t.free_head;
    t.free_head = n;
  }
}
}  // namespace

void wal_peer_mcast_group(uint32_t flags, uint32_t ast_index, const uint8_t* group16) {
  if (!group16) return;
  static_assert(WAL_MCAST_GROUPS > 0 && WAL_MCAST_NODES > 0, "the group table needs an entry");
  wal_mcast_table& t = mcast_table();
  int g = mcast_find(t, group16);
  if (flags & WAL_MCAST_LEAVE) {
    if (g < 0) return;
    if (flags & WAL_MCAST_NO_AST) {
      mcast_free_list(t, (uint32_t)g);
      return;
    }
    for (uint16_t* link = &t.head[g]; *link; link = &t.node[*link - 1].next) {
      const uint16_t n = *link;
      if (t.node[n - 1].ast_index != ast_index) continue;
      *link = t.node[n - 1].next;
      t.node[n - 1].next = t.free_head;
      t.free_head = n;
      return;
    }
    return;
  }
  if (g < 0) {
    for (uint32_t e = 0; e < WAL_MCAST_GROUPS && g < 0; ++e)
      if (!t.head[e]) g = (int)e;
    if (g < 0) {
      WLAN_MSG(MSG_LEGACY_ERROR, "mcast group: no free group entry, join ignored");
      return;
    }
    memcpy(t.group[g], group16, 16);
  }
  for (uint16_t n = t.head[g]; n; n = t.node[n - 1].next)
    if (t.node[n - 1].ast_index == ast_index) return;
  const uint16_t n = t.free_head;
  if (!n) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mcast group: no free member entry, join ignored");
    return;
  }
  t.free_head = t.node[n - 1].next;
  t.node[n - 1] = {(uint16_t)ast_index, t.head[g]};
  t.head[g] = n;
}

uint32_t wal_peer_mcast_members(const uint8_t* group16, uint16_t* out, uint32_t max) {
  if (!group16) return 0;
  const wal_mcast_table& t = mcast_table();
  const int g = mcast_find(t, group16);
  if (g < 0) return 0;
  uint32_t count = 0;
  for (uint16_t n = t.head[g]; n; n = t.node[n - 1].next, ++count)
    if (out && count < max) out[count] = t.node[n - 1].ast_index;
  return count;
}
