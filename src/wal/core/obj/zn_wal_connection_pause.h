// Transmit pause and block of peers (per TID), vdevs and pdevs, and the
// per-TID pause state machine that carries the holds out.
//
// Every module owns one bit (1 << its pause id, module_id_to_pause_id); a
// TID, vdev or pdev is released only when every module that holds it has
// let go. Requests travel as thread message 18 to the pdev's pause thread
// (or run at once when posted from it), wait in the pending queue of their
// peer, vdev or pdev until the TIDs concerned have drained to `paused` or
// `blocked`, and are then answered with thread message 19 on the
// requester's thread, where the completion callback runs.
#pragma once
#include <stdint.h>

#include "os/sm_engine.h"

struct wal_pdev;
struct wal_vdev;
struct wal_peer;
struct wal_peer_tid;
struct wal_attach_cfg;
struct wal_pdev_event;
struct pool_ctxt;

enum : uint32_t {
  WAL_PAUSE_MSG_REQ = 18,
  WAL_PAUSE_MSG_RSP = 19,
  VDEV_PAUSE_MODULE = 32,           // the hold a vdev request places on each of its peers
  PDEV_PAUSE_MODULE = 33,           // the hold a pdev request places on each of its vdevs
  WAL_PAUSE_PS_MODULE = 2,          // power-save prerequisites (kind 7)
  WAL_PAUSE_MODULE_DATA_TIDS = 42,  // a vdev hold of this module covers TIDs 0 to 15 only
  WAL_PAUSE_ALL_TIDS = 0xffffffff,
  WAL_PAUSE_ALL_TIDS_APPLIED = 0xbfffffff,
  WAL_PAUSE_TID_APPLY_MASK = 0xdf93ffff,   // never TIDs 18, 19, 21, 22, 29
  WAL_PAUSE_DATA_TIDS = 0xffff,
  WAL_PAUSE_REQ_NODES_BASE = 50,
  WAL_PAUSE_STUCK_MS = 10000,
  WAL_PAUSE_SM_ID = 19,
  WAL_PAUSE_SM_MAX_DATA = 8,
  WAL_PAUSE_SM_NODES = 64,
  WAL_PAUSE_DBGLOG_MODULE = 19,
  WAL_PAUSE_TRACE_LOG_ID = 48,
  WAL_PAUSE_OBJ_NONE = 0xff,
  WAL_PEER_DATA_EV_SEND_N_DONE = 0x10,
};

// Request kinds (word 0 of message 18).
enum : uint32_t {
  WAL_PAUSE_REQ_PEER_PAUSE = 0,
  WAL_PAUSE_REQ_PEER_BLOCK = 1,
  WAL_PAUSE_REQ_VDEV_PAUSE = 2,
  WAL_PAUSE_REQ_VDEV_UNPAUSE = 3,
  WAL_PAUSE_REQ_PDEV_PAUSE = 4,
  WAL_PAUSE_REQ_PDEV_UNPAUSE = 5,
  WAL_PAUSE_REQ_SEND_FRAMES = 6,
  WAL_PAUSE_REQ_PS_PREREQS = 7,
  WAL_PAUSE_REQ_VDEV_RESET = 8,
  WAL_PAUSE_REQ_ATTACH_TID = 9,
  WAL_PAUSE_REQ_VDEV_CREATE = 10,
  WAL_PAUSE_REQ_HWQ_EMPTY = 11,
  WAL_PAUSE_REQ_PEER_RESET = 12,
  WAL_PAUSE_REQ_VDEV_CHECK = 13,
  WAL_PAUSE_REQ_PDEV_CHECK = 14,
  WAL_PAUSE_REQ_KINDS = 15,
  WAL_PAUSE_RSP_KINDS = 6,          // only kinds 0 to 5 are answered
};

// TID pause machine: states and events (numbers fixed).
enum : uint8_t {
  WAL_PAUSE_ST_UNPAUSED = 0,
  WAL_PAUSE_ST_PAUSE_DRAIN = 1,
  WAL_PAUSE_ST_PAUSE_FLUSH = 2,
  WAL_PAUSE_ST_PAUSED = 3,
  WAL_PAUSE_ST_PAUSE_SEND_N = 4,
  WAL_PAUSE_ST_BLOCKED = 5,
  WAL_PAUSE_STATES = 6,
};
enum : uint16_t {
  WAL_PAUSE_EV_PAUSE = 0,
  WAL_PAUSE_EV_PAUSE_FLUSH = 1,
  WAL_PAUSE_EV_UNPAUSE = 2,
  WAL_PAUSE_EV_BLOCK = 3,
  WAL_PAUSE_EV_BLOCK_FLUSH = 4,
  WAL_PAUSE_EV_UNBLOCK = 5,
  WAL_PAUSE_EV_HWQ_EMPTY = 6,
  WAL_PAUSE_EV_SEND_N = 7,
};
// Peer pause status (wal_peer::tx_pause_status) and flag byte bits.
enum : uint8_t {
  WAL_PEER_PAUSE_ST_PAUSED = 1u << 0,    // every TID paused or blocked
  WAL_PEER_PAUSE_ST_BLOCKED = 1u << 1,   // every TID blocked
  WAL_PEER_PAUSE_F_SEND_N = 1u << 1,     // some TID is in pause_send_n
};
// TID word bit 9 (not unpaused), scheduler flag bits the machine reads.
enum : uint32_t {
  WAL_TID_WORD_NOT_UNPAUSED = 1u << 9,
  WAL_TID_WORD_QUEUE_SHIFT = 5,
  WAL_TID_WORD_QUEUE_MASK = 0xfu << 5,
  WAL_TID_SCHED_ON_LIST = 1u << 0,
  WAL_TID_SCHED_HELD = 1u << 1,
  WAL_TID_SCHED_SEND_N_Q7 = 1u << 6,
  WAL_TID_SEND_FLAGS_ACTIVE = 0x8000,
};

struct wal_pause_rsp;
// A completion callback: runs on the requester's thread with the response.
typedef void (*wal_pause_cb_fn)(const wal_pause_rsp* rsp);

// Thread message 18 (an in-memory message between threads; the words of
// every kind in one record, unused ones zero).
struct wal_pause_req {
  uint32_t kind;
  uint32_t requester;       // thread index of the requester
  wal_pause_cb_fn cb;       // kinds 0-5, 7 (the power-save callback)
  void* arg;                // callback argument
  void* target;             // kinds 8-14: the vdev, TID context, peer or pdev
  void* obj;                // kinds 0-7: peer, vdev or pdev
  uint32_t w6;              // module id; kind 6 TID number; kind 7 power-save state
  uint32_t w7;              // flush flag; kinds 3, 5 block flag; kind 6 count; kind 7 sequence
  uint32_t w8;              // kinds 0, 1 pause/block mask; 2, 4 block flag; 6 send argument; 7 TID mask
  uint32_t w9;              // kinds 0, 1 unpause/unblock mask
  wal_pause_cb_fn ps_cb;    // kind 7: the caller's callback
  void* ps_arg;
};

// Thread message 19.
struct wal_pause_rsp {
  uint32_t kind;
  wal_pause_cb_fn cb;
  void* arg;
  void* w4;                 // request word 4
  void* target;             // the peer, vdev or pdev
  uint32_t module;
  uint32_t w6;              // kinds 0, 1: the mask; 2-5: the block flag
  uint32_t w7;              // kinds 0, 1: the unmask
};

struct wal_pause_pending_node;
struct wal_pause_pending_queue {
  wal_pause_pending_node* first;
  wal_pause_pending_node** last_link;   // &first when empty
};
struct wal_pause_pending_node {
  wal_pause_pending_node* next;
  wal_pause_req req;
  uint32_t queued;
};
// The SoC's two pools (request nodes, queue heads).
struct wal_pause_pools {
  pool_ctxt* nodes;
  pool_ctxt* queues;
  uint32_t node_count;
  uint32_t queue_count;
};

// Debug counters of the module.
struct wal_tx_pause_stats {
  uint32_t peer_pause_calls;      // wal_connection_pause_enable / _base calls
  uint32_t peer_unpause_calls;    // wal_connection_pause_disable calls
  uint32_t posted[WAL_PAUSE_REQ_KINDS];
  uint32_t handled[WAL_PAUSE_REQ_KINDS];
  uint32_t completed;             // queued requests completed (answered or logged)
  uint32_t dropped;               // queued requests dropped by a reset or a deletion
  uint32_t responses;             // responses delivered to callbacks
  uint32_t bad_kinds;             // messages of an unknown kind
};
extern wal_tx_pause_stats g_wal_tx_pause_stats;

// ---- the TID pause machine (zn_wal_connection_pause_sm.cpp) ---------------------------
// The machine's states (constant table) and the pdev's machine object.
extern const sm_desc wal_tx_pause_sm_desc;

// ---- the TID pause queries (zn_wal_connection_pause_obj.cpp) --------------------------
// Current or target state (the state being entered counts during a transition).
uint8_t wal_tid_pause_state(const wal_peer_tid* tid);
bool wal_tid_is_paused_or_blocked(const wal_peer_tid* tid);
// TID-list tests over a peer's active TID list (1 / 0 for an empty list).
uint32_t wal_tid_list_is_paused(const wal_peer_tid* list);
uint32_t wal_tid_list_is_blocked(const wal_peer_tid* list);
uint32_t wal_tid_list_state_mask(const wal_peer_tid* list, uint32_t mask, uint32_t mode);
uint32_t wal_tid_list_state3_mask(const wal_peer_tid* list, uint32_t mask);
uint32_t wal_tid_list_state5_mask(const wal_peer_tid* list, uint32_t mask);
uint32_t wal_tid_list_mask(const wal_peer_tid* list);
// Every peer of the list has status bit 1 (blocked) or bit 0 (paused); 1 for none.
uint32_t wal_peers_all_blocked(const wal_peer* first);
uint32_t wal_peers_all_paused(const wal_peer* first);

// ---- the transmit scheduler and filter calls the machine makes -----------------------
// (The transmit scheduler calls and the peer power-save state: wal_tx_api.h.)
// The peer's hardware transmit filter for the TID's queue class.
void zn_wal_peer_set_hw_filter(wal_peer_tid* tid, uint32_t set);

// The partial power-save record of a pdev (one per MAC): its flag bits and
// the last wake interval handed down.
struct wal_pdev_pps_rec {
  uint16_t flags;
  uint32_t interval;
};
extern wal_pdev_pps_rec g_wal_pdev_pps[2];
enum : uint16_t { WAL_PDEV_PPS_WAKE_FLAGS = 0x60c };
