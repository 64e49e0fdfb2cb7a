// The peer module's record pools and its data-event notifiers: their
// records, registration and delivery (zn_wal_peer_notif.cpp).
#pragma once
#include <stdint.h>

#include "os/pool_mgr_api.h"

struct wal_vdev;

// Peer module (pools of peers, statistics blocks, TID contexts, peer keys
// and data-event notifiers in one 52-byte block).
struct wal_peer_pools {
  pool_ctxt* peers;
  pool_ctxt* peer_stats;
  pool_ctxt* peer_keys;
  pool_ctxt* tids;
  pool_ctxt* notifiers;
};
// Peer data-event notifiers (zn_wal_peer_notif.cpp): a callback of one peer
// (or, with a null peer, of every peer of the vdev) gets the peer and the
// event record {u32 event bit, payload} on its own thread (message 4).
struct wal_peer;
enum : uint32_t {
  WAL_PEER_DATA_EV_TID_CREATED = 0x2,       // payload {TID}
  WAL_PEER_DATA_EV_TID_DRAINED = 0x4,       // payload {TID}
  WAL_PEER_DATA_EV_TID_EMPTY = 0x8,         // payload {TID}
  WAL_PEER_DATA_EV_PARAM = 0x800,           // payload {id, value}
  WAL_PEER_DATA_EV_KICKOUT = 0x10000,       // payload {reason, ...}
  WAL_PEER_DATA_EV_LOW_ACK = 0x800000,      // payload {low-ack event number}
  WAL_PEER_DATA_EV_TX_DONE_ONCE = 0x20000000,  // delivered once until handled
  WAL_PEER_DATA_EV_TID_FLAG_BITS = 0xc,     // the events with per-TID flags
  WAL_PEER_DATA_EV_MSG = 4,                 // thread message of a delivery
  WAL_PEER_DATA_EV_MAX_PAYLOAD = 116,
  WAL_PEER_DATA_EV_RECORD_WORDS = 1 + WAL_PEER_DATA_EV_MAX_PAYLOAD / 4,
  WAL_PEER_NOTIF_NO_THREAD = 0xffff,
  WAL_PEER_NOTIF_MAX_THREAD = 8,
};
typedef void (*wal_peer_data_event_fn)(wal_peer* peer, const uint32_t* record);
// A notifier record (a node of the pdev's notifier pool).
struct wal_data_event_notif {
  wal_data_event_notif* next;
  wal_peer_data_event_fn cb;
  uint32_t mask;
  uintptr_t peer_tag;        // the peer's tag; 0: every peer of the vdev
  wal_vdev* vdev;
  uint16_t thread;           // the delivering thread (0 to 8)
  uint16_t remove_pending;
};
// 0; 3 when both peer and vdev are null, or the caller runs on no WLAN
// thread (nothing could deliver to it); 2 when no record is free. A null
// vdev means the peer's.
uint32_t wal_register_data_event_notif(wal_peer* peer, wal_vdev* vdev, wal_peer_data_event_fn cb, uint32_t mask);
// As above, the events delivered on `thread`: 3 also for a thread above 8.
uint32_t wal_register_data_event_notif_with_param(wal_peer* peer, wal_vdev* vdev, wal_peer_data_event_fn cb,
                                                  uint32_t mask, uint32_t thread);
// 0; 3 when both are null or no such notifier is registered.
uint32_t wal_unregister_data_event_notif(wal_peer* peer, wal_vdev* vdev, wal_peer_data_event_fn cb);
wal_data_event_notif* wal_data_event_notif_find(wal_vdev* vdev, wal_peer* peer, wal_peer_data_event_fn cb);
void wal_vdev_update_data_event_mask(wal_vdev* vdev);
void wal_peer_update_data_event_mask(wal_peer* peer);
// Delivers peer data event `bit`; `record` holds at least the event's
// payload after its first word (WAL_PEER_DATA_EV_RECORD_WORDS always do).
void zn_wal_peer_deliver_event(wal_peer* peer, uint32_t* record, uint32_t bit);
// Sets (set non-zero) or clears the data-event flags `bits` (within 0xc) of
// the peer's active TIDs in `tid_mask`.
void zn_wal_peer_set_data_notif_tid_flags(wal_peer* peer, uint32_t set, uint32_t tid_mask, uint32_t bits);
// Payload bytes of event `bit`.
uint32_t zn_wal_peer_data_event_payload_bytes(uint32_t bit);
// Handler of thread message 4; registered by zn_wal_peer_notif_thread_register.
void zn_wal_peer_data_event_msg_hdlr(void* arg, void* buf, uint16_t len);
void zn_wal_peer_notif_thread_register(void);
// The vdev's notifier list and its mutex, empty (vdev attach).
void zn_wal_vdev_notif_init(wal_vdev* vdev);
// Removes the peer's own notifiers (the peer free).
void zn_wal_peer_notifs_remove(wal_peer* peer);
// Drops every notifier left on the vdev (the vdev detach).
void wal_vdev_detach_notifiers(wal_vdev* vdev);
