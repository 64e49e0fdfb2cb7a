// The lower-MAC peer as the upper MAC's peer table and peer commands reach
// it: its allocation under a vdev (which gives it a peer id and reports that
// id to the host data path as a peer map), its parameters and the fields
// the peer assoc writes, the two-step free (the lower MAC confirms with
// thread message 11 on the thread of the peer's pdev) and the multicast
// group table. The address search table is zn_wal_ast.h.
#pragma once
#include <stdint.h>

struct wal_pdev;
struct wal_vdev;

enum : uint32_t {
  WAL_PEER_PARAMS = 72,              // parameter ids 0 to 71
  WAL_PEER_THREAD_MSG_DELETE_CONF = 11,
  WAL_AST_INDEX_NONE = 0xffff,
  WAL_AST_STATUS_OK = 0,
  WAL_AST_STATUS_NOT_FOUND = 1,
  WAL_AST_STATUS_EXISTS = 7,
  WAL_AST_STATUS_FULL = 8,
};
// Lower-MAC peer parameters the upper MAC sets (their meaning is the lower MAC's).
enum : uint32_t {
  WAL_PEER_PARAM_BSS_PARAM0 = 0, WAL_PEER_PARAM_MPDU_DENSITY = 1, WAL_PEER_PARAM_AUTH = 8,
  WAL_PEER_PARAM_10 = 10, WAL_PEER_PARAM_MIMO_PS = 12, WAL_PEER_PARAM_23 = 23, WAL_PEER_PARAM_24 = 24,
  WAL_PEER_PARAM_AGGR = 27, WAL_PEER_PARAM_28 = 28, WAL_PEER_PARAM_AID = 32, WAL_PEER_PARAM_NSS = 34,
  WAL_PEER_PARAM_BFEE_STS = 39, WAL_PEER_PARAM_BW40 = 40, WAL_PEER_PARAM_BW80 = 41, WAL_PEER_PARAM_BW160 = 42,
  WAL_PEER_PARAM_47 = 47, WAL_PEER_PARAM_52 = 52, WAL_PEER_PARAM_TX_RATE = 54, WAL_PEER_PARAM_SU_BFEE = 58,
  WAL_PEER_PARAM_MU_BFEE = 59, WAL_PEER_PARAM_63 = 63, WAL_PEER_PARAM_FLAG27 = 70, WAL_PEER_PARAM_71 = 71,
};

// The lower-MAC peer record (the fields the upper MAC reads or writes).
struct wal_peer {
  uint16_t peer_id;
  uint8_t mac_addr[6];
  uint8_t type;
  uint8_t delete_pending;            // set by wal_peer_free until the confirmation
  uint8_t ps_bits;                   // power-save state (bits set: in power save)
  uint8_t is_bss_peer;
  wal_vdev* vdev;
  wal_pdev* pdev;
  void* upper;                       // the upper-MAC peer row
  uint32_t params[WAL_PEER_PARAMS];
  uint8_t non_data_rc;               // non-data rate (255: none)
  uint8_t bf_flags;                  // bit 0 SU bfee, 1 SU bfer, 2 MU bfer, 3 MU bfee
  uint8_t ampdu_exp;
  uint16_t cap_flags;                // bit 12 VHT single stream 0xfffc, bit 13 11g BSS
  uint16_t max_frame_len;
  uint16_t partial_aid;
  uint16_t counter;                  // reported in the peer-info event
  uint32_t flag_word;                // bit 21 HT only, bit 28 beamforming counted
  uint32_t rate_word;                // bit 3 set after the assoc's node update
};

// Creates the lower-MAC peer of `upper` (type `type`) under `vdev` on
// `pdev`; `bss_mac` names the vdev's BSS peer for a station peer (null
// otherwise). 0 with *out set, else non-zero (nothing created).
int wal_peer_alloc(wal_vdev* vdev, wal_peer** out, const uint8_t* mac, const uint8_t* bss_mac, void* upper,
                   uint32_t type, wal_pdev* pdev);
// Starts the free: the peer is marked, its id is unmapped, and thread
// message 11 (ptr1 = the peer) follows on the thread of its pdev.
void wal_peer_free(wal_peer* peer);
// The lower MAC's side of the confirmation: the record goes back.
void wal_peer_delete_conf_msg_hdlr(wal_peer* peer);
// The thread that owns the peer's pdev (its transmit thread).
uint32_t wal_peer_pdev_thread(const wal_peer* peer);
// Parameter `id` (below WAL_PEER_PARAMS); 0, or non-zero for an id beyond.
int wal_peer_set_param(wal_peer* peer, uint32_t id, uint32_t value);
uint32_t wal_peer_get_param(const wal_peer* peer, uint32_t id);
void wal_rc_peer_set_non_data_rc(wal_peer* peer, uint8_t rate);
void wal_peer_flush_tids(wal_peer* peer, uint32_t tid_mask, uint32_t reason);
void wal_peer_mark_temp_peer_as_bss_peer(wal_peer* peer);
// Beamformee group id and user position of the vdev.
void wal_txbfee_set_gid_userpos(wal_vdev* vdev, uint8_t gid, uint8_t userpos);
// The pdev counts a beamforming peer (its flags set), once per peer.
void wal_pdev_txbf_peer_add(wal_pdev* pdev, wal_peer* peer);
// The pdev's transmit and receive chain masks.
void wal_pdev_get_chainmasks(wal_pdev* pdev, uint32_t* tx, uint32_t* rx);
// CCK rates allowed or not (mask of the rates, source of the request).
void wal_rc_pdev_enable_disable_cck_allowed(wal_pdev* pdev, uint32_t enable, uint32_t mask, uint32_t source);

// ---- multicast groups --------------------------------------------------------------
enum : uint32_t { WAL_MCAST_LEAVE = 0x1, WAL_MCAST_NO_AST = 0x2 };
// Joins or leaves the 16-byte group with the member's entry index.
void wal_peer_mcast_group(uint32_t flags, uint32_t ast_index, const uint8_t* group16);
