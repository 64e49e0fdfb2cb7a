// Operations of the other WAL modules that the SoC and pdev attaches call:
// peer and TID pools and the SoC index table, the address search table,
// classification, transmit pause and flush, TDLS, the history rings and the
// hardware glue, hardware tracing and the baseband watchdog, the per-MAC
// transmit path, error recovery, peer data-event notifiers, rate control
// and the pdev temperature timer. Each module declares its own here until
// it has a header.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "os/pool_mgr_api.h"
#include "wal/core/wal_phy_dev.h"
#include "wal/core/wal_cce.h"
#include "wal/core/wal_concurrency.h"
#include "wal/core/wal_timer.h"
#include "wal/core/zn_wal_ast.h"
#include "wal/core/zn_wal_connection_pause.h"

// Peer module (pools of peers, statistics blocks, TID contexts, peer keys
// and data-event notifiers in one 52-byte block) and the SoC index table.
struct wal_peer_pools {
  pool_ctxt* peers;
  pool_ctxt* peer_stats;
  pool_ctxt* peer_keys;
  pool_ctxt* tids;
  pool_ctxt* notifiers;
};
wal_peer_pools* zn_wal_peer_pools_init(const wal_attach_cfg* cfg);
// The SoC index table (its users lie in the data path): `count_a` slots of
// 24 bytes whose u16 link (bytes 16-17) starts at 0xffff, and a doubly
// linked free list of `count_b` u16 indices (0xffff ends it; head 0).
constexpr uint16_t WAL_SOC_INDEX_NONE = 0xffff;
struct wal_soc_index_slot {
  uint8_t data[16];
  uint16_t link;
  uint8_t rsvd[6];
};
static_assert(sizeof(wal_soc_index_slot) == 24, "an index slot is 24 bytes");
struct wal_soc_index_entry {
  uint16_t prev, next;
};
struct wal_soc_index_table {
  uint32_t count_a, count_b;
  uint8_t mode;
  uint16_t free_head;
  wal_soc_index_slot* slots;
  wal_soc_index_entry* free_list;
};
wal_soc_index_table* zn_wal_soc_index_table_init(uint32_t count_a, uint32_t count_b, uint8_t mode);
// The TDLS pool block is wal_tdls.h, the classification engine wal_cce.h,
// the transmit pause zn_wal_connection_pause.h.
// The SoC hardware glue and the MAC fatal errors (wal_phy_dev_err_hw.h),
// hardware tracing and the baseband watchdog (wal_bb_wdog.h).
#include "wal/core/wal_bb_wdog.h"
#include "wal/core/wal_phy_dev_err_hw.h"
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
// MAC mode of the pdev for a vdev type starting (-1: reselect without one).
// The vdev's TSF and BSS slots (wal_vdev tsf_id, hw_slot): wal_concurrency.h.
void wal_pdev_set_mac_mode(wal_pdev* pdev, int32_t type);
// The BSS slot's BSSID and association id (the MAC's receive unit held
// while they change).
void wal_set_bss_associd(wal_pdev* pdev, uint32_t bss_slot, const uint8_t* bssid, uint32_t aid);
// The receive path's multicast hash filter: reset, and programmed from a
// vdev's 64-bit hash bitmap.
void wal_rx_reset_mcast_filter_mac_addr_hash(wal_vdev* vdev);
void wal_rx_set_mcast_filter_mac_addr_hash(wal_vdev* vdev, uint64_t hash);
enum : uint32_t {
  WAL_RX_RING_COMP_LIST = 11,   // ten components and the 0xff end
  WAL_RX_MONITOR_RING = 2,      // the ring monitor mode widens
};
// Monitor-mode reception of the pdev: ring 2 receives every component and
// the receive filter takes bit 0x10 (a type-3 vdev's start).
void wal_rx_setup_monitor_mode(wal_pdev* pdev);
// The component programming the receive path keeps for one of its rings:
// the packet-select bits 0-7 and the 0xff-ended component list (what a
// monitor vdev's stop gives ring 2 back). Null for a ring it has none of.
struct wal_rx_ring_comp {
  uint8_t select;
  uint8_t list[WAL_RX_RING_COMP_LIST];
};
const wal_rx_ring_comp* wal_rx_ring_get_components(wal_pdev* pdev, uint32_t ring);
// Group `group` (32 vdev ids each) of the pdev's beacon bitmap: the vdevs
// whose beacon the beacon relay reports.
uint32_t wal_pdev_vdev_beacon_bitmap(wal_pdev* pdev, uint32_t group);
// Rate control: the vdev's rate-control defaults (the vdev attach).
void wal_rc_init_vdev_rc_params(wal_vdev* vdev);
// Rate control of a pdev.
void wal_rc_pdev_init_chainmask(wal_pdev* pdev);
// The pdev temperature timer's callback and power-state handler: wal_timer.h.
