// Rate control of the lower-MAC data path.
#pragma once
#include <stdint.h>

// The device-level rate-control set-up at WMI init; 0, or a non-zero status.
int RATE_PdevInit(void* device);
#include "wal/datapath/ratectrl/wal_rc.h"

// ---- per-peer rate control (the peer table and the peer commands) --------------------
// The rate-control node of a peer: what the request handler reads and writes.
struct rate_node {
  uint32_t flags;              // bits 10, 13, 25, 26, 30 as the peer's flag word
  uint8_t nss;                 // stream count
  uint8_t ss_mask;             // stream mask
  uint8_t active_nss;
  uint8_t nss_limit;
  uint32_t fixed_value;
  uint8_t fixed_set;
  uint8_t mode;
  uint32_t updates;            // RATE_NodeUpdate calls on the node
  uint32_t last_reason;
  void* rate_table;            // the pdev's rate table, attached by the first update
};
// The rate-control parameters of a peer assoc (rate control's layout).
struct rate_peer_params {
  uint32_t peer_flags;
  uint8_t ss_mask[2];          // both chains
  uint8_t nss;
  uint8_t phy_mode;
  uint32_t ht_caps;
  uint32_t vht_caps;
  uint32_t legacy_bitmap;      // over the pdev's 12-entry rate table
  uint32_t ht_bitmap;          // MCS indexes
  uint16_t vht_rate_set;
  uint8_t vht_byte;
};
// Rate-control request codes.
enum : uint32_t {
  RATE_REQ_ASSOC = 0, RATE_REQ_UPDATE = 1, RATE_REQ_BW = 2, RATE_REQ_NSS = 3, RATE_REQ_CHAINMASK = 4,
  RATE_REQ_FIXED = 5, RATE_REQ_MODE = 6, RATE_REQ_UPDATE8 = 8, RATE_REQ_SWAP = 9, RATE_REQ_CCK = 11,
  RATE_REQ_MIN_MCS = 13,
  RATE_THREAD_MSG_CTRL = 73,
};
// The request {code, peer, value}; code 0 is followed by the assoc's parameters.
struct rate_ctrl_req {
  uint32_t code;
  void* peer;
  uint32_t value;
  void* pdev;                  // codes 11 and 13: the lower-MAC pdev
  uint32_t enable, mask;       // code 11
  rate_peer_params params;     // code 0
};
// Creates the peer's node (null when none can be had); frees the peer's rate context.
rate_node* RATE_NodeInit(void* peer);
void RATE_peer_ctxt_free(void* peer, rate_node* node);
// Rebuilds the node from the parameters (null: the node's own) for `reason`.
void RATE_NodeUpdate(void* peer, void* vdev, rate_node* node, const rate_peer_params* params, uint32_t reason);
// The group-cast rates of the vdev after a peer change.
void RATE_GroupCastUpdate(void* vdev, void* peer, uint32_t zero);
// The lowest basic rate common to the vdev and the node (255 none).
uint8_t rc_get_lowest_basic_rate(void* vdev, const rate_node* node);
// Posts the request as thread message 73 to thread `thread` (the pdev's
// transmit thread, which owns rate control); run in place without threads.
void RATE_SendCtrlMsg(uint32_t thread, const rate_ctrl_req* req);
// Passes a 16-bit value to rate control (code 9).
void RATE_NodeSwap(uint16_t mhz);
// What the interim per-peer rate control saw.
struct interim_rate_peer_state {
  uint32_t nodes_live, node_inits, node_frees;
  uint32_t updates, last_reason;
  uint32_t groupcast_updates;
  uint32_t requests_posted;
  uint32_t swaps;
  uint8_t lowest_basic_rate;   // knob: what rc_get_lowest_basic_rate answers (255 none)
};
extern interim_rate_peer_state interim_rate_peer;

// ---- rate control's settings of an upper-MAC vdev ---------------------------------------
struct wlan_vdev;
void wlan_rc_set_max_nss(wlan_vdev* vdev, uint8_t nss);
void RATE_SetVdevMgmtRate(wlan_vdev* vdev, uint32_t rate);
void wlan_rc_set_class_value(wlan_vdev* vdev, uint32_t cls, uint32_t value);
void wlan_rc_vdev_param(wlan_vdev* vdev, uint32_t a, uint32_t b);
