// The lower-MAC peer sequences (zn_wal_peer.cpp, zn_wal_peer_param.cpp):
// attach, detach, parameters and the PTK rekey steps, over the peer records
// of wal/core/obj/wal_peer.h; with the beamforming-peer count and the
// multicast groups the folder's interim defines for now.
#pragma once
#include <stdint.h>

#include "wal/core/obj/wal_peer.h"

// Creates the lower-MAC peer of `upper` (type WAL_PEER_TYPE_*) under `vdev`
// on `pdev` (null: the vdev's); `second` is the second address or null.
// 0 with *out set; 2 without memory or when a further entry failed; 8 when
// the address search table is full; else the status of the first entry.
int wal_peer_alloc(wal_vdev* vdev, wal_peer** out, const uint8_t* mac, const uint8_t* second, void* upper,
                   uint32_t type, wal_pdev* pdev);
// Starts deletion: the TIDs are flushed on "WLAN BE" and the freeing
// thread, removed on the transmit thread, and thread message 11 (ptr1 =
// the peer) follows once both transmit-thread removals are done.
void wal_peer_free(wal_peer* peer);
// The MAC went to sleep (1) or woke (0): the bss peer's search entries take
// the state. A null peer or another value is refused (logged).
void wal_peer_pm_state_update(wal_peer* peer, uint32_t sleeping);
// The lower MAC's side of the confirmation: the memory goes back.
void wal_peer_delete_conf_msg_hdlr(wal_peer* peer);
// The peer module's thread messages (9, 10, 37); from the WAL init.
void wal_peer_thread_register(void);
void wal_peer_disassoc(wal_peer* peer);
// 0 (also for an existing context, returned), 2 budget or pool exhausted,
// 7 TID or peer being deleted.
int zn_wal_peer_alloc_tid(wal_peer* peer, uint32_t tid, wal_peer_tid** out, uint32_t budget_flag);
int wal_peer_tid_delete(wal_peer* peer, uint32_t tid);
void wal_peer_tid_set_queue_props(wal_peer_tid* ctx, uint32_t tid, wal_peer* peer, uint32_t mode);
void wal_peer_tid_sched_cmd_done(wal_peer_tid* ctx);
// PTK rekey: the connection block is in place; flush and reset the PNs.
void wal_peer_ptk_rekey_conn_block_cb(wal_peer* peer);
// The transmit block a pairwise rekey asks for (module 19 on TIDs 0-15,
// 16 and 19), and its completion: with the rekey pending on a peer that is
// not being deleted, the PNs start afresh and the block is released.
enum : uint32_t { WAL_PEER_PTK_REKEY_MODULE = 19, WAL_PEER_PTK_REKEY_TIDS = 0xBFFFF };
struct wal_pause_rsp;
void wal_peer_ptk_rekey_block_cb(const wal_pause_rsp* rsp);
// A key object of the pdev's key pool for `peer` (cipher none, the vdev's
// key-search mode); null when the pool is empty. The free returns it.
wal_sw_peer_key* zn_wal_sw_peer_key_alloc(wal_pdev* pdev, wal_peer* peer);
void zn_wal_sw_peer_key_free(wal_pdev* pdev, wal_sw_peer_key* key);
void wal_peer_ptk_rekey_flush_cb(wal_peer* peer);
// Peer parameter `id`: 0; 1 for ids 18 and 53 without the main entry or
// key; 3 when id 25 is refused (off "WLAN BE", a key with cipher none, or
// the removal of a key with a cipher). Ids above 71 are ignored. Ids 22
// and 25 carry pointers (the records, the key), hence the pointer-wide value.
int wal_peer_set_param(wal_peer* peer, uint32_t id, uintptr_t value);
// 0 with *out set; 3 for a null peer (out 0) or an id above 70; 3 for the
// statistics ids without a block; 1 for id 53 without a key; ids the getter
// does not read leave *out untouched.
int wal_peer_get_param(const wal_peer* peer, uint32_t id, uint32_t* out);
// Applies id 25 with the current key when the peer is authorised.
void wal_peer_update_key_param(wal_peer* peer);
// Thread-message form of the setter: val = id, ptr1 = peer, ptr2 = value.
void wal_peer_set_param_msg_hdlr(void* arg, uint32_t msg_id, uint64_t val, void* peer, void* value);
void wal_peer_mark_temp_peer_as_bss_peer(wal_peer* peer);
// The pdev counts a beamforming peer (its flags set), once per peer.
void wal_pdev_txbf_peer_add(wal_pdev* pdev, wal_peer* peer);
// Joins or leaves the 16-byte group with the member's entry index
// (WAL_MCAST_LEAVE leaves; a leave with WAL_MCAST_NO_AST empties the group).
void wal_peer_mcast_group(uint32_t flags, uint32_t ast_index, const uint8_t* group16);
// The group table: WAL_MCAST_GROUPS groups share WAL_MCAST_NODES member
// entries. How many members the group has (0 for an unknown group); their
// entry indexes, at most `max`, go to `out` when it is not null.
enum : uint32_t { WAL_MCAST_GROUPS = 16, WAL_MCAST_NODES = 64 };
uint32_t wal_peer_mcast_members(const uint8_t* group16, uint16_t* out, uint32_t max);
