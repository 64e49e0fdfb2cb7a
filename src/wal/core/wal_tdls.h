// The lower-MAC side of TDLS: a per-vdev context (stations only) with four
// parameters and a coexistence callback, the vdev flag bits the transmit
// and receive paths test, the TDLS messages (thread message 42) to the
// pdev's control thread, and per TDLS peer the wait for the answer to a
// peer traffic indication (PTI) with its dialog token and response timer.
#pragma once
#include <stdint.h>

#include "os/pool_mgr_api.h"
#include "wal/core/obj/wal_timer.h"

struct wal_vdev;
struct wal_peer;

enum : uint32_t {
  WAL_TDLS_MSG = 42,
  WAL_TDLS_CTX_BYTES = 40,
  // Vdev flag bits.
  WAL_VDEV_F_TDLS = 0x200,
  WAL_VDEV_F_TDLS_OPT1 = 0x800,
  WAL_VDEV_F_TDLS_OPT2 = 0x1000,
  WAL_VDEV_F_TDLS_OPT0 = 0x2000,
  WAL_VDEV_F_TDLS_STATE = 0x80000,
  WAL_VDEV_F_TDLS_ATTACH_CLEAR = 0x3a00,
  // Vdev parameters.
  WAL_TDLS_PARAM_ENABLE = 0, WAL_TDLS_PARAM_MODULE = 1, WAL_TDLS_PARAM_OPTIONS = 2, WAL_TDLS_PARAM_PTI_TIMEOUT = 3,
  // The longest PTI response time-out in seconds that the timer holds in microseconds.
  WAL_TDLS_PTI_TIMEOUT_MAX_S = 0xffffffffu / 1000000,
  // Results.
  WAL_TDLS_OK = 0, WAL_TDLS_NO_CTX = 2, WAL_TDLS_BAD_PARAM = 3,
  // Peer state word.
  WAL_TDLS_PEER_ACTIVE = 0x1, WAL_TDLS_PEER_PTI_WAIT = 0x2, WAL_TDLS_PEER_TOKEN_SHIFT = 4,
  WAL_TDLS_PEER_TOKEN_MASK = 0xff0,
  // Message types.
  WAL_TDLS_MSG_VDEV = 1, WAL_TDLS_MSG_PEER = 3, WAL_TDLS_MSG_PEER_TRAFFIC = 4, WAL_TDLS_MSG_PEER_VALUE = 8,
  // Kinds of received frame information the answer check knows.
  WAL_TDLS_RX_DATA = 64, WAL_TDLS_RX_NULL = 0x40000000, WAL_TDLS_RX_ACTION = 0x2000000,
  WAL_TDLS_RX_DATA_STATUS_BYTE = 21, WAL_TDLS_RX_NULL_FLAG_BYTE = 7, WAL_TDLS_RX_STATUS_BIT = 0x10,
  WAL_TDLS_ACTION_PTI_RESP = 9, WAL_TDLS_ACTION_SETUP_CONFIRM = 4,
};

// The pool block of the SoC.
struct wal_tdls_soc_ctx {
  pool_ctxt* pool;
};
typedef void (*wal_tdls_coex_cb)(wal_vdev* vdev, uint32_t value, void* ctx);
struct wal_tdls_vdev_ctx {
  wal_vdev* vdev;
  uint32_t enable;                        // parameter 0
  uint32_t module_value;                  // parameter 1
  uint32_t options;                       // parameter 2
  uint32_t pti_timeout_s;                 // parameter 3
  wal_tdls_coex_cb coex_cb;
  void* coex_ctx;
};
// The TDLS module's peer context (set into wal_peer::tdls by that module).
typedef int (*wal_tdls_send_pti_fn)(wal_peer* peer, uint8_t token);
struct wal_tdls_peer_ctx {
  uint32_t state;                         // WAL_TDLS_PEER_*
  wal_timer pti_timer;
  wal_tdls_send_pti_fn send_pti;
  wal_peer* peer;
};
// Thread message 42: the type, then its payload.
struct wal_tdls_msg_vdev {
  uint32_t type;
  wal_peer* peer;
  uint32_t value;
};
struct wal_tdls_msg_peer {
  uint32_t type;
  wal_peer* peer;
  uint8_t value;
};
struct wal_tdls_msg_traffic {
  uint32_t type;
  wal_vdev* vdev;
};
// What the receive path knows of a frame: the record (its kind in word 0)
// and, for an action frame, the action body; each with its length.
struct wal_tdls_rx_info {
  const uint8_t* rec;
  uint32_t rec_len;
  const uint8_t* action;
  uint32_t action_len;
};

// The pool of `count` contexts (none for 0); a pool that cannot be made asserts.
wal_tdls_soc_ctx* wal_tdls_psoc_init(uint32_t count, uint32_t limit);
// 0 (also for a non-station or without pool) or 2 when no context is left.
uint32_t wal_tdls_vattach(wal_vdev* vdev);
void wal_tdls_vdetach(wal_vdev* vdev);
// 0, or 3 for an unknown id, an enable above 1 or a PTI time-out the
// response timer cannot hold (above WAL_TDLS_PTI_TIMEOUT_MAX_S).
uint32_t wal_tdls_set_vdev_state(wal_vdev* vdev, uint32_t param, uint32_t value);
void wal_tdls_get_vdev_param(wal_vdev* vdev, uint32_t param, uint32_t* value);
void wal_tdls_set_coex_cb(wal_vdev* vdev, wal_tdls_coex_cb cb, void* ctx);
void wal_tdls_coex_cb_invoke(wal_vdev* vdev, uint32_t value);
void tdls_post_message_rtthread(uint32_t thread, const void* msg, uint32_t len);
void wal_tdls_post_vdev_msg(wal_peer* peer, uint32_t value);
void wal_tdls_post_peer_msg(wal_tdls_peer_ctx* ctx);
void wal_tdls_post_peer_traffic_msg(wal_vdev* vdev);
wal_tdls_peer_ctx* wal_tdls_get_peer_ctxt(wal_peer* peer);
void wal_tdls_peer_send_pti(wal_peer* peer);
// 0 when the frame answers the PTI wait (which ends), -1 otherwise. A
// record or action body too short for the bytes a kind is judged by does
// not answer (logged).
int wal_tdls_peer_pti_resp_check(wal_peer* peer, const wal_tdls_rx_info* info);
// The buffer station's received-data notifier of a TDLS peer (data events
// 64 and 0x40000000, registered when the buffer-station role starts): the
// event record {u32 kind, payload} goes to the PTI answer check, judged by
// the bytes the kind's payload holds. Nothing for a null peer or record.
void wal_ps_tdls_rx_notify(wal_peer* peer, const uint32_t* record);
