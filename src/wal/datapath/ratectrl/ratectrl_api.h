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

#include "wal/datapath/ratectrl/wal_rc.h"

struct wal_peer;

// ---- records ----------------------------------------------------------------------------
enum : uint32_t {
  RC_MODES = 7,                 // legacy, HT20, HT40, VHT20, VHT40, VHT80, VHT160
  RC_BWS = 4,                   // 20, 40, 80, 160 MHz
  RC_NSS = 2,
  RC_RATES = 124,
  RC_LEGACY_RATES = 12,
  RC_HT_PER_NSS = 8,
  RC_VHT_PER_NSS = 10,
  RC_PHY_MODE_MAX = 15,
  RC_NONE = 255,                // no rate index, probe or limit
  RC_INTERVAL_RESET = 100,      // ms: probe interval after a reset
  RC_INIT_OK = 0,
  RC_INIT_NO_MEMORY = 2,
  RC_PEER_TYPE_HIDDEN = 0x81,   // peer types without rate state: 0x81 and 3, and
  RC_PEER_TYPE_3 = 3,           // type 1 (the vdev's own peer) on vdev types 2 and 6
  RC_PEER_TYPE_OWN = 1,
  RC_VDEV_TYPE_AP = 2,
  RC_VDEV_TYPE_NDI = 6,
};

// The learning state of a peer on one channel.
struct rc_state {
  uint8_t bw_probe_mask;                    // bit k: a probe of bandwidth k pending
  uint8_t prot_failed;                      // an RTS exchange failed
  uint8_t rts_bl_state;                     // 0 RTS and VHT RTS, 1 legacy RTS only, 2 none
  uint32_t rts_leg_fail, rts_vht_fail;
  uint8_t disallow_count;
  uint32_t last_disallow_ms;
  uint8_t per[RC_RATES];                    // percent by rate index
  uint8_t probe_rix[RC_BWS];                // 255 none
  int8_t probe_credit[RC_BWS];
  uint8_t last_probe_rix;
  uint8_t fail_count[RC_BWS][RC_NSS];
  uint8_t rate_max[RC_BWS][RC_NSS];         // highest rate index allowed
  uint32_t probe_ts[RC_BWS][RC_NSS];        // ms: the next probe at ts + interval
  uint16_t probe_interval[RC_BWS][RC_NSS];  // ms
  uint8_t best_rate[RC_BWS];
};
// The peer's valid rates: mask per mode, count per mode and stream, and the
// lists by ascending kb/s.
struct rc_valid_rates {
  uint32_t mask[RC_MODES];
  uint8_t count[RC_MODES][RC_NSS];
  uint8_t legacy[RC_LEGACY_RATES];
  uint8_t ht20[RC_NSS][RC_HT_PER_NSS];
  uint8_t ht40[RC_NSS][RC_HT_PER_NSS];
  uint8_t vht20[RC_NSS][RC_VHT_PER_NSS];
  uint8_t vht40[RC_NSS][RC_VHT_PER_NSS];
  uint8_t vht80[RC_NSS][RC_VHT_PER_NSS];
  uint8_t vht160[RC_NSS][RC_VHT_PER_NSS];
};
// Rate state of one node.
struct rc_peer_state {
  rc_state state;
  // Beamforming probe.
  uint64_t bf_sm;                           // the machine's instance word
  uint8_t bf_probe_per;
  uint8_t bf_probe_rix[RC_BWS];
  uint32_t bf_bw;
  uint16_t bf_probe_interval;               // ms
  uint32_t bf_last_probe_ms;
  uint8_t bf_flags;
  uint8_t sgi;                              // bit 0 HT20/VHT20, 1 HT40/VHT40, 2 VHT80, 3 VHT160
  rc_valid_rates valid;
  uint32_t max_ht_mcs, max_vht_mcs;         // 255 no limit
  // Green transmit by bandwidth.
  uint32_t gtx_packets[RC_BWS];
  uint8_t gtx_ref_per[RC_BWS];
  uint8_t gtx_cck_floor[RC_BWS];
  uint8_t gtx_rpower_per[RC_BWS];
};

// Rate-control state of a vdev.
struct rate_vdev_ctxt {
  const void* rate_table;
  uint32_t eff_mask[RC_MODES];              // effective masks by mode
  uint32_t cfg_mask[RC_MODES];              // configured by the host
  uint32_t sgi_ht_mcs, sgi_vht_mcs;         // MCS sent with a short guard interval
  uint32_t ht_limit[RC_NSS], vht_limit[RC_NSS];
  uint32_t ht_limit2[RC_NSS], vht_limit2[RC_NSS];  // narrowed by the coexistence request
  void* vdev;
  uint8_t sgi_per_limit;
  uint8_t max_nss;
  uint8_t mgmt_rix, alt_rix, rts_rix;
  uint8_t rts_counts[4];                    // PPDUs and failures at the management, then the alternate rix
  uint8_t subtype, type;
  uint32_t third;
  // Green transmit.
  uint32_t gtx_mask[4];                     // legacy, HT, VHT20-80, VHT160
  uint64_t user_gtx_mask;
  uint8_t gtx_per_threshold, gtx_per_margin, gtx_tpc_step, gtx_tpc_min, gtx_tpc_min_11b, gtx_bw_mask;
};

// A peer's rate node on one channel. The home node links the second one.
struct rate_node {
  rc_peer_state* rc;                        // null: the peer keeps no rate state
  void* peer;
  uint32_t flags;                           // capability flags: bit 12 HT, 13 40 MHz, 25 VHT, 26 80 MHz, 30 160 MHz
  uint8_t ss_mask;
  uint8_t nss;
  uint8_t nss160;                           // 0: as nss
  uint8_t phy_mode;                         // 0-15
  uint16_t ht_mcs;                          // a bitmap byte per stream
  uint16_t vht_mcs_map;                     // two bits per stream
  uint16_t legacy_set;                      // 12 bits in rate-table order
  uint8_t vht_limits;                       // low nibble: VHT MCS below it only
  uint16_t ht_cap;
  uint32_t vht_cap;
  uint8_t bf_setup;
  int8_t fixed_rix;                         // -1 none
  uint8_t fixed_flag;
  uint16_t chan_mhz;
  uint16_t node_mhz;                        // 0: not bound to a channel
  rate_node* home;                          // the peer's home node (itself for the home node)
  rate_node* second;                        // the home node's second node, or null
  uint8_t no_cck;                           // raised when no CCK rate is usable: legacy scans ignore rateMax
  // What the request handler keeps of its requests.
  uint8_t active_nss;
  uint8_t nss_limit;
  uint32_t fixed_value;
  uint8_t mode;
  uint32_t updates;                         // node updates
  uint32_t last_reason;
};

// The peer rate parameters the association builds (28 bytes).
struct rate_peer_params {
  uint32_t peer_flags;
  uint8_t ss_mask;
  uint8_t nss;
  uint8_t nss160;
  uint8_t phy_mode;
  uint16_t ht_mcs;
  uint16_t vht_mcs_map;
  uint16_t legacy_set;
  uint8_t vht_limits;
  uint8_t pad0;
  uint16_t ht_cap;
  uint16_t pad1;
  uint32_t vht_cap;
  uint16_t pad2;
  uint16_t mhz;
};
static_assert(sizeof(rate_peer_params) == 28, "the peer rate parameters are 28 bytes");

// ---- life cycle -------------------------------------------------------------------------
// Device set-up at WMI init: the pools for `vdevs` vdevs and `peers` peers
// (`reserved` of them keep no rate state). 0, or 2 without memory.
int RATE_PdevInit(void* device, uint32_t vdevs, uint32_t peers, uint32_t reserved);
// The device's rate-control memory is set up.
bool RATE_PdevReady();
// The vdev's rate state (`ctx` reused when set); its type, subtype and third byte.
rate_vdev_ctxt* RATE_VdevInit(void* vdev, rate_vdev_ctxt* ctx, uint32_t type, uint32_t subtype, uint32_t third);
void RATE_vdev_ctxt_free(rate_vdev_ctxt* ctx);
// True for a peer that keeps no rate state.
bool rc_peer_has_no_node(uint32_t peer_type, uint32_t vdev_type);
// The peer's home node, made its current node (`cur` reused when set); null
// for a peer without rate state.
rate_node* RATE_NodeInit(void* peer, rate_node* cur, uint32_t peer_type, uint32_t vdev_type);
void rc_peer_state_init(rate_node* node, void* peer, rate_vdev_ctxt* vctx);
// Frees the peer's nodes (`cur` its current node); *cur becomes null.
void RATE_peer_ctxt_free(void* peer, rate_node** cur);
rate_node* RATE_NodeFindByFreq(rate_node* cur, uint16_t mhz);
// The node bound to `mhz`, binding an unbound one or making the second node.
rate_node* RATE_NodeInit_OffChan(rate_node* cur, uint16_t mhz);
void RATE_NodeDeinit_OffChan(rate_node* cur, uint16_t mhz);
uint32_t RATE_NodeGetRateNodeIdx(const rate_node* cur, const rate_node* node);
// Makes the node bound to `mhz` current (*cur) and swaps the WAL peer's
// schedules so that the saved slot holds the schedule of the other node.
void RATE_NodeSwap(rate_node** cur, wal_peer* wal, uint16_t mhz);
void RATE_CopyPeerRateInfo(const rate_node* cur, uint8_t out[RC_BWS * RC_NSS]);
rc_state* rc_mode_to_rc_state(uint32_t mode, rc_peer_state* ps);
// Copies the association's parameters into the node; -1 when refused (a
// PHY mode above 15), stream fields bounded to what rate control handles.
int rc_node_copy_params(rate_node* node, const rate_peer_params* p);

// ---- selection ------------------------------------------------------------------------
// A candidate rate of a bandwidth and its value / 102400.
struct rc_candidate {
  uint8_t rix;
  uint16_t value;
};
// The best rate of a bandwidth: the chosen rate index and the candidates,
// highest value first (one per stream count that found a rate).
struct rc_best_rate {
  uint8_t rix;
  uint8_t count;
  rc_candidate cand[RC_NSS];
};
// Stream index (0, 1) of a rate index; MCS within its stream.
uint32_t rc_get_nss_idx_from_rix(uint32_t rix);
uint32_t rc_mcs_of_rix(uint32_t rix);
// The rate index from `start` to 11 in `mask` with the lowest kb/s (ties:
// the lower index); 255 when none.
uint8_t rc_lowest_legacy_rix(uint32_t start, uint32_t mask, const void* table);
// The valid list of (mode 0-6, stream 0-1); null for the legacy mode's stream 1.
const uint8_t* rc_get_valid_rates(const rc_valid_rates* valid, uint32_t mode, uint32_t stream);
// The usable mask of mode `m` (bit b: first rate of the mode + b), with the
// pdev's maximum stream count.
uint32_t rc_get_peer_valid_rc_mask(const rate_vdev_ctxt* vc, const rate_node* node, uint32_t pdev_max_nss, uint32_t m);
// The lowest usable rate of mode `m`; the peer's lowest legacy rate when
// the mode has none.
uint8_t rcGetLowestValidTxMcsForBW(const rate_vdev_ctxt* vc, const rate_node* node, uint32_t pdev_max_nss, uint32_t m);
// The peer's lowest legacy rate (usable legacy mask, else its legacy rate
// set, else the vdev's management rate).
uint8_t rc_peer_lowest_legacy(const rate_vdev_ctxt* vc, const rate_node* node);
// The best rate of mode `m` by (100 - PER) x expected throughput.
rc_best_rate GetBestRate(const rate_vdev_ctxt* vc, const rate_node* node, uint32_t pdev_max_nss, uint32_t m);
// The RTS rate for a data rate of `data_kbps` (255: none), from the vdev's
// four RTS counters every 16 PPDUs.
uint8_t rc_select_rts_rix(rate_vdev_ctxt* vc, uint32_t data_kbps);

// Builds the peer's rate schedule from its learned state (one entry per
// bandwidth, narrowest first) and writes it into the WAL peer; `now` in ms.
struct wal_vdev;
void rcRateFind(wal_pdev* pdev, wal_vdev* wal_vdev, wal_peer* wal_peer, rate_vdev_ctxt* vc, rate_node* node, uint32_t now);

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
// Rebuilds the node from the parameters (null: the node's own) for `reason`.
void RATE_NodeUpdate(void* peer, void* vdev, rate_node* node, const rate_peer_params* params, uint32_t reason);
// The group-cast rates of the vdev after a peer change.
void RATE_GroupCastUpdate(void* vdev, void* peer, uint32_t zero);
// The lowest basic rate common to the vdev and the node (255 none).
uint8_t rc_get_lowest_basic_rate(void* vdev, const rate_node* node);
// Posts the request as thread message 73 to thread `thread` (the pdev's
// transmit thread, which owns rate control); run in place without threads.
void RATE_SendCtrlMsg(uint32_t thread, const rate_ctrl_req* req);
// What the interim per-peer rate control saw.
struct interim_rate_peer_state {
  uint32_t updates, last_reason;
  uint32_t groupcast_updates;
  uint32_t requests_posted;
  uint8_t lowest_basic_rate;   // knob: what rc_get_lowest_basic_rate answers (255 none)
};
extern interim_rate_peer_state interim_rate_peer;

// ---- rate control's settings of an upper-MAC vdev ---------------------------------------
struct wlan_vdev;
void wlan_rc_set_max_nss(wlan_vdev* vdev, uint8_t nss);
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

// The largest PPDU in bytes at rate index `rix` of `rate_table` (null: the
// MAC's table) for `duration_us`.
uint32_t wal_rc_get_max_ppdu_len(wal_pdev* pdev, const void* rate_table, uint32_t rix, uint32_t duration_us);
