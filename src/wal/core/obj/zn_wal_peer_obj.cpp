// The lower-MAC peer record: the host data path's peer ids, the lookup of
// a TID context, the pending counts of the TIDs, the activity timestamps
// and the peer's address. Creation and deletion are zn_wal_peer.cpp.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "os/wlan_thread.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_ast.h"

CMNOS_ASSERT_FILE("wal_peer_obj");

namespace {
wal_ast_table* ast_of(const wal_pdev* p) { return static_cast<wal_ast_table*>(p->ast); }
uint64_t now_us() { return cmnos_get_time_us64(); }
wal_peer_tid* list_find(wal_peer_tid* head, uint32_t tid) {
  for (wal_peer_tid* t = head; t; t = t->next)
    if (wal_peer_tid_num(t) == tid) return t;
  return nullptr;
}
}  // namespace

// ---- peer ids of the host data path (index + 1), with their peers ----------------------
namespace {
constexpr uint32_t kMaxPeerIds = 256;
WLAN_BSS wal_peer* g_wal_peer_ids[kMaxPeerIds];
}  // namespace

uint16_t wal_peer_id_assign(wal_peer* p) {
  for (uint32_t i = 0; i < kMaxPeerIds; ++i)
    if (!g_wal_peer_ids[i]) {
      // The pause threads look peers up by id (wal_peer_get_by_id) while
      // this thread creates them: the id first, then the table entry
      // (release; the lookup's load is acquire).
      __atomic_store_n(&p->peer_id, (uint16_t)(i + 1), __ATOMIC_RELAXED);
      __atomic_store_n(&g_wal_peer_ids[i], p, __ATOMIC_RELEASE);
      return (uint16_t)(i + 1);
    }
  return 0;
}

void wal_peer_id_release(wal_peer* p) {
  if (p->peer_id && p->peer_id <= kMaxPeerIds) __atomic_store_n(&g_wal_peer_ids[p->peer_id - 1], nullptr, __ATOMIC_RELEASE);
}

uint32_t wal_peer_live_count(void) {
  uint32_t n = 0;
  for (const wal_peer* p : g_wal_peer_ids) n += p != nullptr;
  return n;
}

uint32_t wal_peer_pdev_thread(const wal_peer* p) {
  return p && p->pdev ? p->pdev->pause_thread : (uint32_t)WLAN_THREAD_TAC0;
}

wal_peer* wal_peer_get_by_id(uint32_t id) {
  return id && id <= kMaxPeerIds ? __atomic_load_n(&g_wal_peer_ids[id - 1], __ATOMIC_ACQUIRE) : nullptr;
}

wal_vdev* wal_peer_get_vdev(const wal_peer* p) {
  A_ASSERT(p);
  return p->vdev;
}

wal_peer_tid* wal_peer_get_tid_ctxt(wal_peer* p, uint32_t tid) {
  if (!p || tid >= WAL_MAX_TIDS || (__atomic_load_n(&p->peer_flags, __ATOMIC_RELAXED) & WAL_PEER_F_DELETING)) return nullptr;
  cmnos_rmutex_lock(&p->lock);
  wal_peer_tid* t = list_find(p->active_head, tid);
  if (!t && !(__atomic_load_n(&p->tid_delete_bitmap, __ATOMIC_RELAXED) & (1u << tid))) t = list_find(p->pending_head, tid);
  cmnos_rmutex_unlock(&p->lock);
  return t;
}

uint32_t wal_peer_tid_test_flag4(wal_peer* p, uint32_t tid) {
  const wal_peer_tid* t = wal_peer_get_tid_ctxt(p, tid);
  return t ? (t->flags & WAL_TID_F_PS) : 0;
}

// ---- pending counts --------------------------------------------------------------
namespace {
uint32_t sum_by_mask(wal_peer* p, uint32_t mask, uint32_t kind) {
  uint32_t sum = 0;
  cmnos_rmutex_lock(&p->lock);
  // The counts change under each TID's lock on the transmit threads (the
  // peer lock is taken first, as everywhere).
  for (wal_peer_tid* t = p->active_head; t; t = t->next) {
    if (!(mask & (1u << wal_peer_tid_num(t)))) continue;
    cmnos_rmutex_lock(&t->lock);
    sum += kind ? t->cnt8 : t->queued;
    cmnos_rmutex_unlock(&t->lock);
  }
  cmnos_rmutex_unlock(&p->lock);
  return sum;
}
}  // namespace
uint32_t wal_peer_tid_get_queued(wal_peer* p, uint32_t tid) {
  const wal_peer_tid* t = wal_peer_get_tid_ctxt(p, tid);
  return t ? t->queued : 0;
}
int16_t wal_peer_tid_get_queued_signed(wal_peer* p, uint32_t tid) {
  const wal_peer_tid* t = wal_peer_get_tid_ctxt(p, tid);
  return t ? (int16_t)t->queued : 0;
}
uint32_t wal_peer_tid_get_cnt8(wal_peer* p, uint32_t tid) {
  const wal_peer_tid* t = wal_peer_get_tid_ctxt(p, tid);
  return t ? t->cnt8 : 0;
}
uint32_t wal_peer_tid_sum_queued(wal_peer* p) { return sum_by_mask(p, 0xffffffff, 0); }
uint32_t wal_peer_tid_sum_queued_by_mask(wal_peer* p, uint32_t mask) { return sum_by_mask(p, mask, 0); }
uint32_t wal_peer_tid_sum_cnt8(wal_peer* p) { return sum_by_mask(p, 0xffffffff, 1); }
uint32_t wal_peer_tid_sum_cnt8_by_mask(wal_peer* p, uint32_t mask) { return sum_by_mask(p, mask, 1); }
uint32_t wal_peer_tid_mask_with_pending(wal_peer* p, uint32_t mask, uint32_t kind) {
  uint32_t out = 0;
  cmnos_rmutex_lock(&p->lock);
  for (const wal_peer_tid* t = p->active_head; t; t = t->next)
    if ((mask & (1u << wal_peer_tid_num(t))) && (kind ? t->cnt8 : t->queued)) out |= 1u << wal_peer_tid_num(t);
  cmnos_rmutex_unlock(&p->lock);
  return out;
}
uint32_t wal_peer_list_sum_pending(wal_peer* first, uint32_t kind) {
  uint32_t sum = 0;
  for (wal_peer* p = first; p; p = p->next) sum += sum_by_mask(p, 0xffffffff, kind);
  return sum;
}

void wal_peer_rx_frame_trace_record(wal_peer* p, uint8_t byte) {
  const uint32_t i = (p->rx_trace_idx + 1) % 8;
  p->rx_trace[i] = {byte, 0};   // the debug timestamp switch is off
  p->rx_trace_idx = i;
}

// ---- activity timestamps -----------------------------------------------------------
namespace {
uint64_t more_recent(uint64_t a, uint64_t b, uint64_t now) { return (now - a) <= (now - b) ? a : b; }
// The stamps are written by the data path's threads: read them atomically.
uint64_t ld(const uint32_t& v) { return __atomic_load_n(&v, __ATOMIC_RELAXED); }
uint64_t ld(const uint64_t& v) { return __atomic_load_n(&v, __ATOMIC_RELAXED); }
uint64_t peer_stamp(const wal_peer* p, uint32_t kind, uint64_t now) {
  if (kind < 2) return ld(p->activity.kind[kind]);
  return more_recent(ld(p->activity.kind[0]), ld(p->activity.kind[1]), now);
}
uint64_t peer_stamp_ac(const wal_peer* p, uint32_t kind, uint32_t mask, uint64_t now) {
  uint64_t a = 0, b = 0;
  bool ha = false, hb = false;
  for (uint32_t ac = 0; ac < 4; ++ac) {
    if (!(mask & (1u << ac))) continue;
    const uint64_t first = kind == 3 ? ld(p->activity.per_ac[2][ac]) : ld(p->activity.per_ac[0][ac]);
    const uint64_t second = ld(p->activity.per_ac[1][ac]);
    a = ha ? more_recent(a, first, now) : first;
    b = hb ? more_recent(b, second, now) : second;
    ha = hb = true;
  }
  if (kind == 1) return b;
  if (kind == 0) return a;
  return more_recent(a, b, now);
}
}  // namespace

uint64_t wal_peer_get_activity_timestamp(wal_peer* p, wal_vdev* v, uint32_t kind) {
  A_ASSERT(kind <= 2 && (p || v));
  const uint64_t now = now_us();
  if (p) return peer_stamp(p, kind, now);
  uint64_t best = 0;
  bool have = false;
  for (const wal_peer* c = v->peer_head; c; c = c->next) {
    const uint64_t s = peer_stamp(c, kind, now);
    best = have ? more_recent(best, s, now) : s;
    have = true;
  }
  return best;
}
uint64_t wal_peer_get_activity_timestamp_per_ac(wal_peer* p, wal_vdev* v, uint32_t kind, uint32_t mask) {
  A_ASSERT(kind <= 3 && (p || v));
  const uint64_t now = now_us();
  if (p) return peer_stamp_ac(p, kind, mask, now);
  uint64_t best = 0;
  bool have = false;
  for (const wal_peer* c = v->peer_head; c; c = c->next) {
    const uint64_t s = peer_stamp_ac(c, kind, mask, now);
    best = have ? more_recent(best, s, now) : s;
    have = true;
  }
  return best;
}
uint64_t wal_peer_get_mgmt_ctrl_activity_timestamp(const wal_peer* p) {
  A_ASSERT(p);
  return p->activity.mgmt_ctrl;
}

void wal_peer_get_mac_addr(const wal_peer* p, uint8_t* mac) {
  A_ASSERT(p && mac);
  if (p->peer_flags & WAL_PEER_F_SELF) memcpy(mac, p->vdev->mac_addr, 6);
  else if (p->main_ast != WAL_AST_INDEX_NONE) zn_wal_ast_get_mac_addr(ast_of(p->pdev), p->main_ast, mac);
  else memcpy(mac, p->mac_addr, 6);
}

// ---- frames pending on the vdev's peers ------------------------------------------------
uint32_t wal_vdev_peers_sum_cnt8(wal_peer* first) { return wal_peer_list_sum_pending(first, 1); }
uint32_t wal_vdev_peers_sum_queued(wal_peer* first) { return wal_peer_list_sum_pending(first, 0); }
uint32_t wal_vdev_peers_pending_cnt8_on_pdev(wal_peer* first, wal_pdev* pdev) {
  uint32_t sum = 0;
  for (wal_peer* p = first; p; p = p->next)
    if (p->pdev == pdev) sum += wal_peer_tid_sum_cnt8(p);
  return sum;
}
