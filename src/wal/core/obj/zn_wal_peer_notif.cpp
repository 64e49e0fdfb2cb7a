// Peer data-event notifiers.
//
// A module that wants to hear of a peer's data-path events registers a
// notifier on a vdev: for one peer (its tag) or for every peer of the vdev
// (tag 0), with an event mask and a callback. The notifier remembers the
// registering thread, and its callback only ever runs there:
//   raiser: zn_wal_peer_deliver_event(peer, record, bit)
//     `--thread message 4 {peer, bit, payload, callback}--> notifier's thread
//   notifier's thread: zn_wal_peer_data_event_msg_hdlr --> callback(peer, record)
// The vdev keeps the OR of its all-peer masks, each peer the OR of its own.
// Events 0x4 and 0x8 are raised by the transmit path only for TIDs whose
// data-event flags are set, so a mask change that adds or drops one of them
// walks the TIDs concerned.
//
// Locking: the vdev's recursive notifier mutex guards its list; deliveries
// are serialised by the SoC's event-delivery mutex and release both mutexes
// around each message send. An unregistration while a delivery walks the
// list only marks the record; the walk's end frees it.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_timer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"

CMNOS_ASSERT_FILE("zn_wal_peer_notif");

namespace {
constexpr uint32_t kAllTids = 0xffffffffu;
constexpr uint32_t kTidFlagShift = 2;       // event 0x4 -> TID flag bit 0, 0x8 -> bit 1
constexpr uint32_t kTxDoneOncePending = 1u << 3;  // wal_peer::tx_thread_flags
constexpr uint16_t kRtDebug = 1u << 2;      // wal_peer::rt_flags

// The message body of a delivery: the peer, the bit, the payload, then the
// callback right behind the payload.
constexpr uint32_t kMsgHead = sizeof(wal_peer*) + sizeof(uint32_t);
uint32_t msg_bytes(uint32_t payload) { return kMsgHead + payload + (uint32_t)sizeof(wal_peer_data_event_fn); }

bool threads_running() { return cmnos_thread_started_count() != 0 && cmnos_thread_self() != nullptr; }

pool_ctxt* pool_of(const wal_vdev* v) {
  const wal_pdev* pdev = v ? v->pdev : nullptr;
  const auto* pools = pdev ? static_cast<const wal_peer_pools*>(pdev->peer_pools) : nullptr;
  return pools ? pools->notifiers : nullptr;
}

// The flag word also changes on the command thread (the authorisation
// state): read as one word.
WLAN_BSS uint32_t zn_wal_peer_events_dropped;

bool deleting(const wal_peer* p) { return (__atomic_load_n(&p->peer_flags, __ATOMIC_RELAXED) & WAL_PEER_F_DELETING) != 0; }

wal_data_event_notif* find_locked(wal_vdev* v, uintptr_t tag, wal_peer_data_event_fn cb) {
  for (wal_data_event_notif* n = v->notif_head; n; n = n->next)
    if (n->cb == cb && n->peer_tag == tag && n->vdev == v) return n;
  return nullptr;
}

void unlink_locked(wal_vdev* v, wal_data_event_notif* n) {
  wal_data_event_notif* prev = nullptr;
  for (wal_data_event_notif* r = v->notif_head; r; prev = r, r = r->next) {
    if (r != n) continue;
    if (prev)
      prev->next = r->next;
    else
      v->notif_head = r->next;
    if (v->notif_tail == r) v->notif_tail = prev;
    r->next = nullptr;
    return;
  }
}

void free_locked(wal_vdev* v, wal_data_event_notif* n) {
  unlink_locked(v, n);
  if (pool_ctxt* pool = pool_of(v)) _pool_free(pool, n);
}

void purge_marked_locked(wal_vdev* v) {
  for (wal_data_event_notif* n = v->notif_head; n;) {
    wal_data_event_notif* next = n->next;
    if (n->remove_pending) free_locked(v, n);
    n = next;
  }
}

uint32_t or_masks_locked(const wal_vdev* v, uintptr_t tag) {
  uint32_t m = 0;
  for (const wal_data_event_notif* n = v->notif_head; n; n = n->next)
    if (n->peer_tag == tag && !n->remove_pending) m |= n->mask;
  return m;
}

// Calls applier(object, bit set in `now`, all TIDs, bit) for each changed
// bit, lowest first.
typedef void (*applier_fn)(void* obj, uint32_t set, uint32_t tid_mask, uint32_t bit);
void zn_wal_update_data_events(uint32_t now, uint32_t changed, applier_fn apply, void* obj) {
  for (uint32_t bit = 1; changed; bit <<= 1) {
    if (!(changed & bit)) continue;
    A_ASSERT(bit & WAL_PEER_DATA_EV_TID_FLAG_BITS);
    apply(obj, (now & bit) != 0, kAllTids, bit);
    changed &= ~bit;
  }
}

void peer_applier(void* obj, uint32_t set, uint32_t tid_mask, uint32_t bit) {
  auto* p = static_cast<wal_peer*>(obj);
  if (set || !(p->vdev->data_event_mask & bit)) zn_wal_peer_set_data_notif_tid_flags(p, set, tid_mask, bit);
}

void vdev_applier(void* obj, uint32_t set, uint32_t tid_mask, uint32_t bit) {
  auto* v = static_cast<wal_vdev*>(obj);
  for (wal_peer* p = v->peer_head; p; p = p->next)
    if (set || !((p->data_event_mask | v->data_event_mask) & bit))
      zn_wal_peer_set_data_notif_tid_flags(p, set, tid_mask, bit);
}

void recompute_locked(wal_vdev* v, wal_peer* p) {
  if (!p) {
    const uint32_t old = v->data_event_mask, now = or_masks_locked(v, 0);
    // Atomic: the receive passes test the masks before building an event.
    __atomic_store_n(&v->data_event_mask, now, __ATOMIC_RELAXED);
    zn_wal_update_data_events(now, (old ^ now) & WAL_PEER_DATA_EV_TID_FLAG_BITS, vdev_applier, v);
    return;
  }
  const uint32_t old = p->data_event_mask, now = or_masks_locked(v, p->peer_tag);
  __atomic_store_n(&p->data_event_mask, now, __ATOMIC_RELAXED);
  zn_wal_update_data_events(now, (old ^ now) & WAL_PEER_DATA_EV_TID_FLAG_BITS, peer_applier, p);
}

uint32_t do_register(wal_peer* p, wal_vdev* v, wal_peer_data_event_fn cb, uint32_t mask, uint32_t thread) {
  if (!p && !v) return WAL_PEER_BAD_ARG;
  if (!v) v = p->vdev;
  const uintptr_t tag = p ? p->peer_tag : 0;
  cmnos_rmutex_lock(&v->notif_lock);
  if (wal_data_event_notif* n = find_locked(v, tag, cb)) {
    // A record marked for removal left the masks: taking it back counts as a change.
    const bool was_marked = n->remove_pending != 0;
    n->remove_pending = 0;
    if (n->mask != mask || was_marked) {
      n->mask = mask;
      recompute_locked(v, p);
    }
    cmnos_rmutex_unlock(&v->notif_lock);
    return WAL_PEER_OK;
  }
  pool_ctxt* pool = pool_of(v);
  auto* n = pool ? static_cast<wal_data_event_notif*>(_pool_alloc(pool)) : nullptr;
  if (!n) {
    cmnos_rmutex_unlock(&v->notif_lock);
    WLAN_MSG(MSG_LEGACY_ERROR, "vdev %u: no data-event notifier record left", v->vdev_id);
    return WAL_PEER_NO_MEMORY;
  }
  *n = {};
  n->cb = cb;
  n->mask = mask;
  n->thread = (uint16_t)thread;
  n->peer_tag = tag;
  n->vdev = v;
  if (v->notif_tail)
    v->notif_tail->next = n;
  else
    v->notif_head = n;
  v->notif_tail = n;
  recompute_locked(v, p);
  cmnos_rmutex_unlock(&v->notif_lock);
  return WAL_PEER_OK;
}
}  // namespace

uint32_t zn_wal_peer_data_event_payload_bytes(uint32_t bit) {
  switch (bit) {
    case 0x200000: case 0x400000: case 0x4000000:
      return 0;
    case 0x1: case 0x2: case 0x4: case 0x8: case 0x10: case 0x40000: case 0x80000: case 0x100000: case 0x800000:
      return 4;
    case 0x80: case 0x200: case 0x800: case 0x2000: case 0x4000: case 0x10000: case 0x1000000:
      return 8;
    case 0x100:
      return 12;
    case 0x2000000:
      return 24;
    case 0x20000: case 0x10000000: case 0x20000000:
      return 28;
    case 0x40:
      return 68;
    case 0x1000:
      return 112;
    default:
      return WAL_PEER_DATA_EV_MAX_PAYLOAD;
  }
}

void zn_wal_vdev_notif_init(wal_vdev* v) {
  v->notif_head = v->notif_tail = nullptr;
  v->notif_deliveries = 0;
  cmnos_rmutex_init(&v->notif_lock);
}

uint32_t wal_register_data_event_notif(wal_peer* p, wal_vdev* v, wal_peer_data_event_fn cb, uint32_t mask) {
  // Delivery sends to the registering thread: a caller outside the WLAN
  // threads has none to be sent to, so it is refused here instead of the
  // delivery finding the record unusable.
  const int32_t self = cmnos_thread_self_id();
  if (self < 0 || (uint32_t)self > WAL_PEER_NOTIF_MAX_THREAD) {
    WLAN_MSG(MSG_LEGACY_ERROR, "data-event notifier refused: the caller has no WLAN thread");
    return WAL_PEER_BAD_ARG;
  }
  return do_register(p, v, cb, mask, (uint32_t)self);
}

uint32_t wal_register_data_event_notif_with_param(wal_peer* p, wal_vdev* v, wal_peer_data_event_fn cb, uint32_t mask,
                                                  uint32_t thread) {
  if (thread > WAL_PEER_NOTIF_MAX_THREAD) {
    WLAN_MSG(MSG_LEGACY_ERROR, "data-event notifier refused: thread %u is no WLAN thread", thread);
    return WAL_PEER_BAD_ARG;
  }
  return do_register(p, v, cb, mask, thread);
}

uint32_t wal_unregister_data_event_notif(wal_peer* p, wal_vdev* v, wal_peer_data_event_fn cb) {
  if (!p && !v) return WAL_PEER_BAD_ARG;
  if (!v) v = p->vdev;
  cmnos_rmutex_lock(&v->notif_lock);
  wal_data_event_notif* n = find_locked(v, p ? p->peer_tag : 0, cb);
  if (!n) {
    cmnos_rmutex_unlock(&v->notif_lock);
    return WAL_PEER_BAD_ARG;
  }
  if (v->notif_deliveries)
    n->remove_pending = 1;
  else
    free_locked(v, n);
  recompute_locked(v, p);
  cmnos_rmutex_unlock(&v->notif_lock);
  return WAL_PEER_OK;
}

wal_data_event_notif* wal_data_event_notif_find(wal_vdev* v, wal_peer* p, wal_peer_data_event_fn cb) {
  if (!v) return nullptr;
  cmnos_rmutex_lock(&v->notif_lock);
  wal_data_event_notif* n = find_locked(v, p ? p->peer_tag : 0, cb);
  cmnos_rmutex_unlock(&v->notif_lock);
  return n;
}

void wal_vdev_update_data_event_mask(wal_vdev* v) {
  cmnos_rmutex_lock(&v->notif_lock);
  recompute_locked(v, nullptr);
  cmnos_rmutex_unlock(&v->notif_lock);
}

void wal_peer_update_data_event_mask(wal_peer* p) {
  wal_vdev* v = p->vdev;
  cmnos_rmutex_lock(&v->notif_lock);
  recompute_locked(v, p);
  cmnos_rmutex_unlock(&v->notif_lock);
}

void zn_wal_peer_set_data_notif_tid_flags(wal_peer* p, uint32_t set, uint32_t tid_mask, uint32_t bits) {
  A_ASSERT((bits & ~WAL_PEER_DATA_EV_TID_FLAG_BITS) == 0);
  const uint8_t flags = (uint8_t)(bits >> kTidFlagShift);
  cmnos_rmutex_lock(&p->lock);
  for (wal_peer_tid* t = p->active_head; t; t = t->next) {
    if (!(tid_mask & (1u << wal_peer_tid_num(t)))) continue;
    if (set)
      t->list_flags |= flags;
    else
      t->list_flags &= (uint8_t)~flags;
  }
  cmnos_rmutex_unlock(&p->lock);
}

void zn_wal_peer_deliver_event(wal_peer* p, uint32_t* record, uint32_t bit) {
  if (!p || !p->vdev || !p->pdev || !p->pdev->soc) return;
  // With no WLAN thread running (a device driven from a test or a fuzz
  // target) nothing would drain the messages: the callbacks run in place.
  const bool in_place = !threads_running();
  wal_vdev* v = p->vdev;
  wal_soc* soc = p->pdev->soc;
  cmnos_rmutex_lock(&soc->event_lock);
  // The masks change under the notifier lock (registration and removal).
  cmnos_rmutex_lock(&v->notif_lock);
  // No listener for the event (or the peer is going): nothing to deliver.
  if (deleting(p) || !((p->data_event_mask | v->data_event_mask) & bit)) {
    if (!deleting(p)) WLAN_MSG(MSG_LEGACY_LOW, "peer %u: data event 0x%x has no listener", p->peer_id, bit);
    cmnos_rmutex_unlock(&v->notif_lock);
    cmnos_rmutex_unlock(&soc->event_lock);
    return;
  }
  // The record's event word and payload size.
  record[0] = bit;
  const uint32_t payload = zn_wal_peer_data_event_payload_bytes(bit);
  ++v->notif_deliveries;
  // Deliver to each listener of the vdev that asked for the event and the peer.
  uint32_t sent = 0;
  for (wal_data_event_notif* n = v->notif_head; n; n = n->next) {
    if (n->remove_pending || !(n->mask & bit) || (n->peer_tag && n->peer_tag != p->peer_tag) || n->vdev != v)
      continue;
    A_ASSERT(n->thread <= WAL_PEER_NOTIF_MAX_THREAD);
    if (in_place) {
      // As for a sent event, the walk's count keeps the record in place
      // while the locks are dropped for the callback.
      const wal_peer_data_event_fn cb = n->cb;
      ++sent;
      cmnos_rmutex_unlock(&v->notif_lock);
      cmnos_rmutex_unlock(&soc->event_lock);
      cb(p, record);
      cmnos_rmutex_lock(&soc->event_lock);
      cmnos_rmutex_lock(&v->notif_lock);
      continue;
    }
    if (bit == WAL_PEER_DATA_EV_TX_DONE_ONCE) {
      if (__atomic_fetch_or(&p->tx_thread_flags, kTxDoneOncePending, __ATOMIC_ACQ_REL) & kTxDoneOncePending) continue;
    }
    cmnos_thread_ctxt* t = wlan_thread_get(n->thread);
    A_ASSERT(t != nullptr);
    // A burst of events (a host installing keys back to back) can fill the
    // notifier thread's ring: the event is dropped and counted rather than
    // stopping the firmware.
    auto* buf = static_cast<uint8_t*>(cmnos_thread_msg_buf_try_alloc(t, WAL_PEER_DATA_EV_MSG, msg_bytes(payload)));
    if (!buf) {
      ++zn_wal_peer_events_dropped;
      if (bit == WAL_PEER_DATA_EV_TX_DONE_ONCE) __atomic_fetch_and(&p->tx_thread_flags, ~kTxDoneOncePending, __ATOMIC_ACQ_REL);
      WLAN_MSG(MSG_LEGACY_ERROR, "peer %u: data event 0x%x dropped, thread %u has no message room", p->peer_id, bit,
               n->thread);
      continue;
    }
    memcpy(buf, &p, sizeof p);
    memcpy(buf + sizeof p, &bit, sizeof bit);
    memcpy(buf + kMsgHead, record + 1, payload);
    memcpy(buf + kMsgHead + payload, &n->cb, sizeof n->cb);
    ++sent;
    cmnos_rmutex_unlock(&v->notif_lock);
    cmnos_rmutex_unlock(&soc->event_lock);
    cmnos_thread_msg_buf_send(t);
    cmnos_rmutex_lock(&soc->event_lock);
    cmnos_rmutex_lock(&v->notif_lock);
  }
  // Marked records leave when the outermost walk ends: an inner delivery
  // (a callback that ran at once and raised again) must not free a record
  // the outer walk still stands on.
  if (--v->notif_deliveries == 0) purge_marked_locked(v);
  if (!sent && (p->rt_flags & kRtDebug))
    WLAN_MSG(MSG_LEGACY_HIGH, "peer %u: data event 0x%x reached no notifier", p->peer_id, bit);
  cmnos_rmutex_unlock(&v->notif_lock);
  cmnos_rmutex_unlock(&soc->event_lock);
}

void zn_wal_peer_data_event_msg_hdlr(void*, void* buf, uint16_t len) {
  wal_peer* p;
  uint32_t bit;
  A_ASSERT(buf && len >= kMsgHead);
  const auto* b = static_cast<const uint8_t*>(buf);
  memcpy(&p, b, sizeof p);
  memcpy(&bit, b + sizeof p, sizeof bit);
  const uint32_t payload = zn_wal_peer_data_event_payload_bytes(bit);
  A_ASSERT(p && len == msg_bytes(payload));
  uint32_t record[WAL_PEER_DATA_EV_RECORD_WORDS] = {};
  record[0] = bit;
  memcpy(record + 1, b + kMsgHead, payload);
  wal_peer_data_event_fn cb;
  memcpy(&cb, b + kMsgHead + payload, sizeof cb);
  if (bit == WAL_PEER_DATA_EV_TX_DONE_ONCE)
    __atomic_fetch_and(&p->tx_thread_flags, ~kTxDoneOncePending, __ATOMIC_ACQ_REL);
  // The masks change under the vdev's notifier lock on other threads (a
  // registration or removal); read them whole, as the receive passes do.
  if (deleting(p) || !p->vdev) return;
  const uint32_t masks = __atomic_load_n(&p->data_event_mask, __ATOMIC_RELAXED) |
                         __atomic_load_n(&p->vdev->data_event_mask, __ATOMIC_RELAXED);
  if (!(masks & bit)) return;
  cb(p, record);
}

void zn_wal_peer_notif_thread_register(void) {
  wlan_thread_msg_handler_register_var_len_buf(WAL_PEER_DATA_EV_MSG, zn_wal_peer_data_event_msg_hdlr);
}

void zn_wal_peer_notifs_remove(wal_peer* p) {
  wal_vdev* v = p->vdev;
  if (!v) return;
  cmnos_rmutex_lock(&v->notif_lock);
  for (wal_data_event_notif* n = v->notif_head; n;) {
    wal_data_event_notif* next = n->next;
    if (n->peer_tag == p->peer_tag) {
      if (v->notif_deliveries)
        n->remove_pending = 1;
      else
        free_locked(v, n);
    }
    n = next;
  }
  recompute_locked(v, p);
  cmnos_rmutex_unlock(&v->notif_lock);
}

void wal_vdev_detach_notifiers(wal_vdev* v) {
  cmnos_rmutex_lock(&v->notif_lock);
  for (wal_data_event_notif* n = v->notif_head; n;) {
    wal_data_event_notif* next = n->next;
    if (v->notif_deliveries)
      n->remove_pending = 1;
    else
      free_locked(v, n);
    n = next;
  }
  v->data_event_mask = 0;
  cmnos_rmutex_unlock(&v->notif_lock);
}

void wal_peer_deliver_kickout_event(wal_peer* p, uint32_t* record) {
  zn_wal_peer_deliver_event(p, record, WAL_PEER_DATA_EV_KICKOUT);
}
