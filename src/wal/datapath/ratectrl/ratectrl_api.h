// Rate control of the lower-MAC data path.
#pragma once
#include <stdint.h>
#include <stddef.h>
enum : uint32_t {
  TX_RATE_REC_BYTES = 124,
  TX_RATE_REC_CLEARED = 112,        // bytes cleared at each sub-sequence start
  TX_RATE_SERIES = 2,
  TX_RATE_BWS = 4,
};

// The device-level rate-control set-up at WMI init; 0, or a non-zero status.
int RATE_PdevInit(void* device);
struct wal_pdev;
// Dynamic bandwidth of a MAC's lower-MAC device: 1 on, 0 off.
void wal_rc_enable_dyn_bw(wal_pdev* pdev, uint32_t enable);
struct wal_peer;
struct wal_vdev;
// Rate control of a pdev at its attach.
void wal_rc_pdev_init_chainmask(wal_pdev* pdev);
// Rate control's chain masks of the pdev (band bits, band word).
void wal_rc_set_pdev_chainmask(wal_pdev* pdev, uint32_t bands, uint32_t band_word);
// Transmit chains for a rate (local frames and host frames).
uint32_t wal_rc_get_tx_chainmask(wal_pdev* pdev, uint32_t rate);
uint32_t wal_rc_get_pdev_tx_chainmask_4_rc(wal_pdev* pdev, uint32_t rate);
// The peer's rate for frames other than data.
void wal_rc_peer_set_non_data_rc(wal_peer* peer, uint8_t rate);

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

// ---- the vdev's rate-control mode (vdev parameter 44) --------------------------------
// The rate-control state of a lower-MAC vdev that wal_rc_vdev_set_mode
// writes: the mode byte, the vdev's mode word and the two mode-derived
// limit words (the peer assoc rewrites the second).
struct wal_rc_vdev_mode {
  uint32_t mode_byte;
  uint32_t mode_word;
  uint32_t limit[2];
};
// The record of lower-MAC vdev `wal_vdev` (made on first use); null when
// the vdev is null or no record is left.
wal_rc_vdev_mode* wal_rc_vdev_mode_of(void* wal_vdev);
// The software-retry threshold for block-ack TIDs of lower-MAC pdev `pdev`
// (the value the limit words derive from).
uint32_t wal_rc_pdev_ba_sw_retry_threshold(void* pdev);
// The interim threshold every pdev reports (interim).
extern uint32_t interim_wal_rc_ba_sw_retries;

// ---- rate control's settings of an upper-MAC vdev ---------------------------------------
struct wlan_vdev;
void wlan_rc_set_max_nss(wlan_vdev* vdev, uint8_t nss);
void wal_rc_vdev_set_mode(wlan_vdev* vdev, uint8_t mode);
void RATE_SetVdevMgmtRate(wlan_vdev* vdev, uint32_t rate);
void wlan_rc_set_class_value(wlan_vdev* vdev, uint32_t cls, uint32_t value);
void wlan_rc_vdev_param(wlan_vdev* vdev, uint32_t a, uint32_t b);

// ---- the per-user rate record of a transmit sequence ------------------------------------------
// Filled by the rate query at each sub-sequence start; the PPDU builder
// and the MAC layer read it. Its first 112 bytes are cleared at the start.
enum : uint32_t {
  TX_RATE_F_SOUNDING = 1u << 0,     // the user needs a steering-matrix update
  TX_RATE_F_SINGLE_PPDU = 1u << 1,  // rate control asks for a single PPDU
  TX_RATE_F_NOT_AGGR = 1u << 2,     // the user is not aggregated
  TX_RATE_F_NSTS_MASK = 3u << 3,    // stream allocation asked for
  TX_RATE_F_BF = 1u << 5,           // the user is beamformed
  TX_RATE_F_AGGR = 1u << 6,         // the user's aggregation bit
  TX_RATE_SERIES_NONE = 255,
  TX_RATE_LEGACY_MAX = 11,          // rate indexes above are HT or VHT
};
struct tx_send_rate_rec {
  uint16_t rate_word[TX_RATE_SERIES][TX_RATE_BWS];
  uint8_t rate_rix[TX_RATE_SERIES][TX_RATE_BWS];
  int8_t power[TX_RATE_SERIES][TX_RATE_BWS];
  uint8_t nss[TX_RATE_SERIES][TX_RATE_BWS];        // spatial streams, 1 based (0: unused)
  uint8_t chain_mask[TX_RATE_SERIES][TX_RATE_BWS];
  uint8_t tries[TX_RATE_SERIES][TX_RATE_BWS];
  uint8_t retry_byte[TX_RATE_SERIES][3];          // the three retry bytes of a series
  uint8_t rate_nibble[TX_RATE_SERIES];            // low nibble of the rate byte, bit 4 set
  uint8_t bw_mask[TX_RATE_SERIES];
  uint8_t max_bw[TX_RATE_SERIES];
  uint8_t n_series;
  uint8_t bw_class;                              // 0 to 3: 20, 40, 80, 160 MHz
  uint8_t max_rix;                               // highest rate index of the series
  uint8_t spare0;
  uint32_t flags;                                // TX_RATE_F_*
  uint32_t cv_handle;                            // steering matrix of the user (0: none)
  uint8_t cleared_rest[TX_RATE_REC_CLEARED - 80];
  uint8_t series_idx;                            // TX_RATE_SERIES_NONE at the start
  uint8_t retry_count;                           // tries of the user
  uint8_t series_sel;                            // rate-series selector of the PPDU build
  uint8_t spare1;
  uint32_t kept[2];
};
static_assert(sizeof(tx_send_rate_rec) == TX_RATE_REC_BYTES &&
                  offsetof(tx_send_rate_rec, series_idx) == TX_RATE_REC_CLEARED,
              "the rate record is 124 bytes, its first 112 cleared at each start");

struct wal_peer_tid;
// The rate query of a PPDU of `tid`: fills the user's rate record, stores
// the rate table in *table_slot and the result flags; the low byte of the
// result is the chosen rate index (255: none).
uint32_t wal_rc_query_rate_info(wal_pdev* pdev, tx_send_rate_rec* rate, const void** table_slot, wal_peer_tid* tid,
                                uint32_t query, uint32_t* result_flags, uint32_t stream_budget);
// The bandwidth class (0 to 3) of a user's rate record for a sequence.
uint32_t wal_rc_query_seq_bandwidth(wal_pdev* pdev, const tx_send_rate_rec* rate);
// The steering matrix of the user for bandwidth flag `bw_flag` (1, 2, 4, 8)
// and stream bits: 1 and the handle in *cv when a valid one exists, else 0.
uint32_t zn_wal_txbf_query_cv(wal_pdev* pdev, wal_peer* peer, uint32_t bw_flag, uint32_t *cv);

// The largest PPDU in bytes at rate index `rix` of `rate_table` (null: the
// MAC's table) for `duration_us`.
uint32_t wal_rc_get_max_ppdu_len(wal_pdev* pdev, const void* rate_table, uint32_t rix, uint32_t duration_us);
